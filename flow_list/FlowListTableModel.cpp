#include "flow_list/FlowListTableModel.h"

#include "core/flows/ClientApplication.h"
#include "core/flows/Flow.h"
#include "core/services/IPLocation.h"
#include "foundation/widgets/Images.h"

#include <QApplication>
#include <QStyle>
#include <QDate>
#include <QScopedValueRollback>

#include <algorithm>

namespace vardun {

namespace {

// What a row's flow changes: its cells' texts, images and tints.
const QList<int>& contentRoles()
{
    static const QList<int> roles {Qt::DisplayRole, FlowListTableModel::styledTextRole,
                                   FlowListTableModel::imageNameRole, FlowListTableModel::tintRole};
    return roles;
}

QString textOf(const FlowListCellValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* styled = std::get_if<StyledText>(&value))
        return styled->text();
    if (const auto* duration = std::get_if<FormattedDuration>(&value))
        return duration->description();
    return {};
}

Qt::Alignment cellAlignment(const FlowListTableColumn& column)
{
    // Numbers line up at the right; every other cell as its header.
    const bool number = column.representation() && column.representation()->caseValue() == FlowListColumn::Case::number;
    const Qt::Alignment horizontal = number ? Qt::AlignRight
                                            : column.headerCell().alignment() & Qt::AlignHorizontal_Mask;
    return horizontal | Qt::AlignVCenter;
}

} // namespace

FlowListTableModel::FlowListTableModel(std::shared_ptr<FlowList> flowList, QObject* parent)
    : QAbstractTableModel(parent)
    , flowList_(std::move(flowList))
    , replacedFlows_(CustomScheduler::main(), 65'536, FlowList::replacedFlowsReleaseDelay,
                     FlowList::replacedFlowsHeldAtMost)
{
    growthTimer_.setSingleShot(true);
    growthTimer_.setInterval(0);
    connect(&growthTimer_, &QTimer::timeout, this, [this] {
        if (flowList_->growStep(std::chrono::steady_clock::now() + growthStepBudget))
            growthTimer_.start();
    });
}

void FlowListTableModel::growSoon()
{
    if (!growthTimer_.isActive() && flowList_->needsGrowthStep())
        growthTimer_.start();
}

int FlowListTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : flowList_->count();
}

int FlowListTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columnLayout_.count());
}

FlowListTableColumn* FlowListTableModel::tableColumn(int section) const
{
    return static_cast<FlowListTableColumn*>(columnLayout_.column(section));
}

const FlowListTableModel::CachedCell& FlowListTableModel::cell(const Flow& flow,
                                                               const FlowListTableColumn& column) const
{
    const CellKey key {flow.flowID(), &column};
    const FlowListColumn::Case columnCase = column.representation()->caseValue();
    // A start time shows its date on other days than today.
    const qint64 day = columnCase == FlowListColumn::Case::requestStart ? QDate::currentDate().toJulianDay() : 0;
    if (const CachedCell* cached = cells_.object(key)) {
        if (cached->styleVersion == styleVersion_ && cached->day == day
            && (cached->builtComplete || cached->liveVersion == liveVersion_))
            return *cached;
    }
    auto* built = new CachedCell;
    // Read before the values: a value settling meanwhile is built again.
    built->builtComplete = isColumnValueSettled(flow, columnCase);
    built->day = day;
    FlowListCellValue value = cellValue(flow, *column.representation(), fontOptions_);
    built->text = textOf(value);
    if (auto* styled = std::get_if<StyledText>(&value))
        built->styled = std::move(*styled);
    built->styleVersion = styleVersion_;
    built->liveVersion = liveVersion_;
    ++builtCellCount_;
    cells_.insert(key, built);
    return *built;
}

const QFont& FlowListTableModel::font(const FlowListTableColumn& column) const
{
    auto found = fonts_.constFind(&column);
    if (found != fonts_.constEnd())
        return *found;
    return *fonts_.insert(&column, cellFont(*column.representation(), fontOptions_));
}

QIcon FlowListTableModel::clientIcon(const Flow& flow) const
{
    const ApplicationIcon icon = flow.clientIcon();
    // Rows after rows show the same application: no key made for them.
    if (lastClientIcon_ && lastClientIcon_->first == icon)
        return lastClientIcon_->second;
    const QString key = QString::number(static_cast<int>(icon.kind)) + QLatin1Char(':') + icon.name;
    auto found = icons_.constFind(key);
    if (found != icons_.constEnd()) {
        lastClientIcon_.emplace(icon, *found);
        return *found;
    }
    QIcon made;
    switch (icon.kind) {
    case ApplicationIcon::Kind::named:
        if (auto image = namedImage(icon.name, {}))
            made = image->icon;
        break;
    case ApplicationIcon::Kind::themeIcon:
        made = QIcon::fromTheme(icon.name);
        break;
    case ApplicationIcon::Kind::file:
        made = QIcon(icon.name);
        break;
    }
    if (made.isNull())
        made = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    // A desktop without an icon theme (a bare window manager) has neither:
    // the style's file icon keeps the column's picture in place.
    if (made.isNull())
        made = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    lastClientIcon_.emplace(icon, made);
    return *icons_.insert(key, made);
}

QIcon FlowListTableModel::locationFlag(const Flow& flow) const
{
    const auto location = flow.remoteLocation();
    if (!location)
        return {};
    const QString path = location->countryFlag();
    auto found = icons_.constFind(path);
    if (found != icons_.constEnd())
        return *found;
    return *icons_.insert(path, QIcon(path));
}

QVariant FlowListTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= flowList_->count())
        return {};
    const FlowListTableColumn* column = tableColumn(index.column());
    if (!column || !column->representation())
        return {};
    const FlowListColumn& representation = *column->representation();
    const Flow& flow = *flowList_->at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cell(flow, *column).text;
    case styledTextRole:
        if (const auto& styled = cell(flow, *column).styled)
            return QVariant::fromValue(*styled);
        return {};
    case Qt::FontRole:
        return font(*column);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(int(cellAlignment(*column)));
    case cellKindRole:
        return static_cast<int>(representation.cellKind());
    case Qt::DecorationRole:
        if (representation.caseValue() == FlowListColumn::Case::client)
            return clientIcon(flow);
        if (representation.caseValue() == FlowListColumn::Case::location)
            return locationFlag(flow);
        return {};
    case imageNameRole:
        if (representation.caseValue() == FlowListColumn::Case::icon)
            return statusIndicatorImage(flow);
        return {};
    case tintRole:
        if (auto tint = statusIndicatorTintColor(flow, representation))
            return QVariant::fromValue(*tint);
        return {};
    default:
        return {};
    }
}

std::optional<FlowListTableModel::PaintedCell> FlowListTableModel::paintedCell(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= flowList_->count())
        return std::nullopt;
    const FlowListTableColumn* column = tableColumn(index.column());
    if (!column || !column->representation())
        return std::nullopt;
    const FlowListColumn& representation = *column->representation();
    const Flow& flow = *flowList_->at(index.row());
    PaintedCell painted;
    painted.kind = representation.cellKind();
    switch (painted.kind) {
    case FlowListCellKind::statusIndicator: {
        // Read before the image: a flow completing meanwhile is drawn again.
        // A tunnel is complete once closed, but its error (the red icon)
        // is known only once its transaction is complete too.
        const bool settled = flow.isFlowCompleted() && flow.isTransactionCompleted();
        if (representation.caseValue() == FlowListColumn::Case::icon)
            painted.imageName = statusIndicatorImage(flow);
        painted.tint = statusIndicatorTintColor(flow, representation);
        noteDrawn(index.row(), settled);
        return painted;
    }
    case FlowListCellKind::textImage:
        if (representation.caseValue() == FlowListColumn::Case::client)
            painted.icon = clientIcon(flow);
        else if (representation.caseValue() == FlowListColumn::Case::location)
            painted.icon = locationFlag(flow);
        break;
    case FlowListCellKind::number:
    case FlowListCellKind::text:
    case FlowListCellKind::styledText:
        break;
    }
    // Icons follow the flow as the text does (client, location).
    const CachedCell& built = cell(flow, *column);
    noteDrawn(index.row(), built.builtComplete);
    painted.text = &built.text;
    painted.styled = built.styled ? &*built.styled : nullptr;
    painted.font = &font(*column); // after the cell: fonts live apart from the cells
    painted.alignment = cellAlignment(*column);
    return painted;
}

QVariant FlowListTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    return columnLayout_.headerData(section, role);
}

void FlowListTableModel::appendColumn(std::shared_ptr<FlowListTableColumn> column)
{
    const int at = columnCount();
    QList<std::shared_ptr<TableColumn>> columns = columnLayout_.columns();
    columns.append(std::move(column));
    beginInsertColumns({}, at, at);
    forgetDrawnRows();
    columnLayout_.setColumns(std::move(columns));
    endInsertColumns();
    // The new section has its size only once the header counts it.
    columnLayout_.sync();
    fitCellCache();
}

void FlowListTableModel::removeColumn(int section)
{
    if (section < 0 || section >= columnCount())
        return;
    QList<std::shared_ptr<TableColumn>> columns = columnLayout_.columns();
    const std::shared_ptr<TableColumn> removed = columns.takeAt(section);
    beginRemoveColumns({}, section, section);
    forgetDrawnRows();
    columnLayout_.setColumns(std::move(columns));
    endRemoveColumns();
    // Another column may come to live at the same address.
    fonts_.remove(removed.get());
    styleChanged();
    fitCellCache();
}

void FlowListTableModel::setColumns(const QList<std::shared_ptr<FlowListTableColumn>>& columns)
{
    // Columns go and come one by one, so that the header keeps its place
    // and the rows are not reset.
    while (columnCount() > 0)
        removeColumn(columnCount() - 1);
    for (const auto& column : columns)
        appendColumn(column);
}

void FlowListTableModel::appendFlows(std::vector<FlowList::FlowPtr> flows)
{
    if (flows.empty())
        return;
    const int first = flowList_->count();
    beginInsertRows({}, first, first + static_cast<int>(flows.size()) - 1);
    flowList_->append(std::move(flows));
    endInsertRows();
    growSoon();
}

void FlowListTableModel::removeFlowRows(const RowSet& rows)
{
    if (rows.empty())
        return;
    // One run of rows is one removal; scattered rows one reset, which
    // costs no more than the removal itself.
    const bool contiguous = rows.back() - rows.front() + 1 == static_cast<int>(rows.size());
    if (contiguous)
        beginRemoveRows({}, rows.front(), rows.back());
    else
        beginResetModel();
    forgetDrawnRows();
    // A trim's flows usually end with these references: freed a slice a
    // turn, not 100,000 flows in the trim's.
    releaseGradually(flowList_->takeRows(rows), CustomScheduler::main(), removedFlowsReleasedPerTurn);
    if (contiguous)
        endRemoveRows();
    else
        endResetModel();
}

void FlowListTableModel::setOrder(std::vector<int32_t> order)
{
    beginResetModel();
    forgetDrawnRows();
    flowList_->setOrder(std::move(order));
    endResetModel();
}

void FlowListTableModel::setOrderInPlace(std::vector<int32_t> order)
{
    flowList_->setOrder(std::move(order));
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), contentRoles());
}

void FlowListTableModel::removeAllFlows()
{
    beginResetModel();
    // A replace of a million rows would otherwise drop a million
    // references in this turn; once the user stops changing the filter,
    // the passes that filled the list anew are over.
    replacedFlows_.add(flowList_->takeAll());
    cells_.clear();
    forgetDrawnRows();
    endResetModel();
}

void FlowListTableModel::noteDrawn(int row, bool settled) const
{
    const uint64_t serial =
        flowList_->serials()[static_cast<size_t>(flowList_->orderedFlows()[static_cast<size_t>(row)])];
    auto found = drawnRows_.find(row);
    if (found == drawnRows_.end()) {
        // Scrolling through a million rows must not keep a stamp for each.
        if (drawnRows_.size() >= drawnRowsHeldAtMost)
            drawnRows_.clear();
        drawnRows_.insert(row, {serial, styleVersion_, settled});
        return;
    }
    if (found->serial != serial || found->styleVersion != styleVersion_)
        *found = {serial, styleVersion_, settled};
    else
        found->settled = found->settled && settled;
}

void FlowListTableModel::refreshRows(const RowSet& rows)
{
    ++liveVersion_;
    lastRefreshedRowCount_ = 0;
    const int lastColumn = columnCount() - 1;
    if (lastColumn < 0)
        return;
    // Start times gain their date past midnight: every row is drawn again.
    if (const qint64 today = QDate::currentDate().toJulianDay(); today != drawnDay_) {
        drawnRows_.clear();
        drawnDay_ = today;
    }
    RowSet changed;
    changed.reserve(rows.size());
    const auto& serials = flowList_->serials();
    const auto& order = flowList_->orderedFlows();
    for (const int row : rows) {
        if (row < 0 || row >= rowCount())
            continue;
        auto found = drawnRows_.find(row);
        if (found != drawnRows_.end() && found->settled && found->styleVersion == styleVersion_
            && found->serial == serials[static_cast<size_t>(order[static_cast<size_t>(row)])])
            continue;
        // Stamped afresh by the drawing this notice brings.
        if (found != drawnRows_.end())
            drawnRows_.erase(found);
        changed.push_back(row);
    }
    lastRefreshedRowCount_ = static_cast<int>(changed.size());
    const QScopedValueRollback refreshing(refreshingRows_, true);
    // One notice per run of rows.
    for (size_t i = 0; i < changed.size();) {
        size_t end = i + 1;
        while (end < changed.size() && changed[end] == changed[end - 1] + 1)
            ++end;
        emit dataChanged(index(changed[i], 0), index(changed[end - 1], lastColumn), contentRoles());
        i = end;
    }
}

void FlowListTableModel::setFontOptions(const FontOptions& options)
{
    if (options == fontOptions_)
        return;
    fontOptions_ = options;
    fonts_.clear();
    styleChanged();
}

void FlowListTableModel::styleChanged()
{
    ++styleVersion_;
}

void FlowListTableModel::setVisibleRowCount(int rows)
{
    if (rows == visibleRowCount_)
        return;
    visibleRowCount_ = rows;
    fitCellCache();
}

void FlowListTableModel::fitCellCache()
{
    // Two screens: the page shown and the one before it, so that a page
    // back finds its cells too.
    const qint64 needed = 2 * static_cast<qint64>(visibleRowCount_) * columnCount();
    cells_.setMaxCost(static_cast<qsizetype>(std::max<qint64>(cacheCapacity, needed)));
}

} // namespace vardun

#include "moc_FlowListTableModel.cpp"
