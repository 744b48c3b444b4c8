#include "find/TextFindableTableViewController.h"

#include "foundation/widgets/EventExtensions.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/TableRows.h"
#include "inspector_views/InspectorListTableHeaderView.h"
#include "inspector_views/InspectorTableRowView.h"
#include "platform/UserDefaults.h"
#include "ui_common/Commands.h"
#include "ui_common/NamedViewColors.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <limits>

namespace vardun {

// The rows and cells as the delegate gives them, with the search's
// highlights and the list font.
class TextFindableTableModel final : public QAbstractTableModel {
public:
    explicit TextFindableTableModel(TextFindableTableViewController& controller)
        : QAbstractTableModel(&controller), controller_(controller)
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        auto* delegate = controller_.delegate();
        return parent.isValid() || !delegate ? 0 : std::max(0, delegate->numberOfRows(controller_));
    }

    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(controller_.columnLayout().count());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const int row = index.row();
        const int column = index.column();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return controller_.cellText(row, column).value_or(QString());
        case Qt::FontRole:
            return controller_.listFontOptionsWatcher().font(controller_.isKeyColumn(column) ? QFont::Medium
                                                                                             : QFont::Normal);
        case Qt::TextAlignmentRole: {
            const TableColumn* tableColumn = controller_.columnLayout().column(column);
            const Qt::Alignment horizontal = tableColumn
                                                 ? tableColumn->headerCell().alignment() & Qt::AlignHorizontal_Mask
                                                 : Qt::AlignLeft;
            return QVariant::fromValue(horizontal | Qt::AlignTop);
        }
        case HighlightableTableCellView::highlightedRangesRole:
            if (const QList<TextRange>* ranges = controller_.highlightedRanges(row, column))
                return QVariant::fromValue(*ranges);
            return {};
        case HighlightableTableCellView::focusedRangeRole:
            if (auto range = controller_.focusedRange(row, column))
                return QVariant::fromValue(*range);
            return {};
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        return controller_.columnLayout().headerData(section, role);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Editable only to open the read-only editor in which text is selected.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
    }

    void reset()
    {
        beginResetModel();
        endResetModel();
    }

    void reloadRows(const IndexSet& rows)
    {
        const int rowCount = this->rowCount();
        const int lastColumn = columnCount() - 1;
        if (lastColumn < 0)
            return;
        for (const std::int64_t row : rows) {
            if (row >= 0 && row < rowCount)
                emit dataChanged(index(int(row), 0), index(int(row), lastColumn));
        }
    }

    void reloadAll()
    {
        const int rows = rowCount();
        if (rows > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
    }

private:
    TextFindableTableViewController& controller_;
};

// The cells draw no focus frame around the current cell: rows are selected
// whole and the focused match is the search's.
class FindableTableCellView final : public HighlightableTableCellView {
public:
    using HighlightableTableCellView::HighlightableTableCellView;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell = option;
        cell.state &= ~QStyle::State_HasFocus;
        HighlightableTableCellView::paint(painter, cell, index);
    }
};

TextFindableTableView::TextFindableTableView(QWidget* parent) : BaseTableView(parent)
{
    setShowGrid(false);
    setWordWrap(true);
}

void TextFindableTableView::setBottomContentInset(int inset)
{
    bottomContentInset_ = inset;
    setViewportMargins(0, 0, 0, inset);
}

void TextFindableTableView::keyPressEvent(QKeyEvent* event)
{
    // Qt's own copy would take the current cell's text alone.
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        emit copyRequested();
        return;
    }
    BaseTableView::keyPressEvent(event);
}

TextFindableTableViewController::TextFindableTableViewController(QWidget* parent)
    : TextFindableInspector(parent)
    , tableView_(new TextFindableTableView(this))
    , model_(new TextFindableTableModel(*this))
{
    findBarController()->setFinderClient(this);
}

TextFindableTableViewController::~TextFindableTableViewController()
{
    // The table asks the model, which asks this controller, until it is
    // gone: it goes first, while the controller's members still exist.
    delete tableView_;
    delete model_;
}

void TextFindableTableViewController::loadViewIfNeeded()
{
    if (viewLoaded_)
        return;
    viewLoaded_ = true;

    TextFindableTableViewControllerDelegate* delegate = this->delegate();
    columnLayout_.setColumns(delegate ? delegate->tableColumns(*this) : QList<std::shared_ptr<TableColumn>>());
    auto* header = installInspectorListHeader(*tableView_, model_, &columnLayout_, [this] { return columnsMenu(); });
    tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView_->setEditTriggers(QAbstractItemView::DoubleClicked);
    tableView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableView_, &QWidget::customContextMenuRequested, this, &TextFindableTableViewController::showContextMenu);
    connect(tableView_, &TextFindableTableView::copyRequested, this, [this] { copy(tableView_); });
    connect(header, &QHeaderView::sectionClicked, this, &TextFindableTableViewController::headerClicked);
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        refreshMatches();
        saveLayout();
    });
    connect(header, &QHeaderView::sectionResized, this, [this] { saveLayout(); });

    for (int column = 0; column < columnLayout_.count(); ++column) {
        auto* cellView = new FindableTableCellView(this);
        cellView->followsTextAlignment = true;
        cellViews_.push_back(cellView);
        tableView_->setItemDelegateForColumn(column, cellView);
    }

    tableView_->setAllowsDoubleClickSelection(true);
    tableView_->setResignsCellFirstResponderFollowWindow(true);
    InspectorTableRowView::apply(*tableView_);
    sizeLastColumnToFit();
    layoutSubviews();

    listFontOptionsSubscription_ = listFontOptionsWatcher_.changesPublisher().sink(
        [this](std::monostate) { applyListStyle(); });
    listFontOptionsWatcher_.startObserving();
    applyListStyle();
}

QList<std::shared_ptr<TableColumn>> TextFindableTableViewController::orderedColumns() const
{
    QList<std::shared_ptr<TableColumn>> columns;
    const QHeaderView* header = tableView_->horizontalHeader();
    for (int visual = 0; visual < columnLayout_.count(); ++visual) {
        const int logical = header ? header->logicalIndex(visual) : visual;
        if (logical >= 0 && logical < columnLayout_.count())
            columns.append(columnLayout_.columns().at(logical));
    }
    return columns;
}

int TextFindableTableViewController::visualIndex(int logicalColumn) const
{
    const QHeaderView* header = tableView_->horizontalHeader();
    return header ? header->visualIndex(logicalColumn) : logicalColumn;
}

std::optional<QString> TextFindableTableViewController::cellText(int row, int logicalColumn)
{
    TextFindableTableViewControllerDelegate* delegate = this->delegate();
    const TableColumn* column = columnLayout_.column(logicalColumn);
    if (!delegate || !column)
        return std::nullopt;
    return delegate->text(*this, *column, row);
}

bool TextFindableTableViewController::isKeyColumn(int logicalColumn)
{
    TextFindableTableViewControllerDelegate* delegate = this->delegate();
    const TableColumn* column = columnLayout_.column(logicalColumn);
    if (!delegate || !column)
        return false;
    const std::optional<QString> key = delegate->keyColumnIdentifier(*this);
    return key && *key == column->identifier();
}

const QList<TextRange>* TextFindableTableViewController::highlightedRanges(int row, int logicalColumn) const
{
    return search_.results() ? search_.highlightedRanges(row, visualIndex(logicalColumn)) : nullptr;
}

std::optional<TextRange> TextFindableTableViewController::focusedRange(int row, int logicalColumn) const
{
    const std::optional<FocusLocation>& focus = search_.focus();
    if (!focus || focus->row != row || focus->cell != visualIndex(logicalColumn))
        return std::nullopt;
    return focus->range;
}

QMarginsF TextFindableTableViewController::cellInsets(bool isKey) const
{
    const double c = listStyle_.cellInsetsScale;
    const double vertical = c > 1 ? std::round(4 * c) : 4;
    const double scale = std::max(c, 1.0);
    return QMarginsF(std::round((isKey ? 3 : 4) * scale), vertical, std::round((isKey ? 5 : 4) * scale), vertical);
}

void TextFindableTableViewController::applyListStyle()
{
    listStyle_ = TextFindableTableListStylePolicy::resolvedStyle(int(listFontOptionsWatcher_.tableFontSize().intValue));
    tableView_->setGridStyleMask(listStyle_.gridStyleMask);
    // This view's palette: told of a new one, its table has the old yet.
    const QPalette palette = this->palette();
    TextFindableTableViewControllerDelegate* delegate = this->delegate();
    for (int column = 0; column < int(cellViews_.size()); ++column) {
        FindableTableCellView* cellView = cellViews_[std::size_t(column)];
        const bool isKey = isKeyColumn(column);
        const TableColumn* tableColumn = columnLayout_.column(column);
        cellView->setupConstraintsIfNeeded(cellInsets(isKey));
        cellView->setLabelColor(
            requiredNamedViewColor(isKey ? QStringLiteral("KeyLabel") : QStringLiteral("LabelColor"), palette));
        cellView->wrapsText = delegate && tableColumn && delegate->wrapsText(*this, *tableColumn);
        cellView->truncatesTail = !cellView->wrapsText;
        cellView->formats = SearchHighlightedAttributes::shared().formats();
    }
    reloadAllRows();
    tableView_->verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
}

void TextFindableTableViewController::changeEvent(QEvent* event)
{
    TextFindableInspector::changeEvent(event);
    // Key and label colours and match formats follow the appearance.
    if (event->type() == QEvent::PaletteChange && viewLoaded_)
        applyListStyle();
}

void TextFindableTableViewController::reloadAllRows()
{
    model_->reloadAll();
}

void TextFindableTableViewController::reloadRows(const IndexSet& rows)
{
    model_->reloadRows(rows);
}

void TextFindableTableViewController::layoutSubviews()
{
    tableView_->setGeometry(rect());
    TextFindableInspector::layoutSubviews();
}

// ---- Sorting and layout -------------------------------------------------------------

std::optional<SortDescriptor> TextFindableTableViewController::firstSortDescriptor() const
{
    if (sortDescriptors_.isEmpty())
        return std::nullopt;
    return sortDescriptors_.constFirst();
}

void TextFindableTableViewController::setSortDescriptors(QList<SortDescriptor> descriptors)
{
    if (descriptors == sortDescriptors_)
        return;
    sortDescriptors_ = std::move(descriptors);
    updateSortIndicator();
    if (TextFindableTableViewControllerDelegate* delegate = this->delegate())
        delegate->sortDescriptorsDidChange(*this);
}

void TextFindableTableViewController::updateSortIndicator()
{
    QHeaderView* header = tableView_->horizontalHeader();
    if (!header)
        return;
    const std::optional<SortDescriptor> first = firstSortDescriptor();
    const int section = first ? int(columnLayout_.section(first->key)) : -1;
    header->setSortIndicator(section, first && !first->ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TextFindableTableViewController::headerClicked(int logicalIndex)
{
    // Ctrl-click clears the sorting.
    const auto* header = qobject_cast<const InspectorListTableHeaderView*>(tableView_->horizontalHeader());
    const Qt::KeyboardModifiers modifiers = header ? header->clickModifiers() : currentModifiers();
    if (modifiers.testFlag(Qt::ControlModifier)) {
        if (!sortDescriptors_.isEmpty())
            setSortDescriptors({});
        else
            updateSortIndicator();
        return;
    }
    const TableColumn* column = columnLayout_.column(logicalIndex);
    if (!column || !column->sortDescriptorPrototype()) {
        updateSortIndicator();
        return;
    }
    SortDescriptor descriptor = *column->sortDescriptorPrototype();
    const std::optional<SortDescriptor> first = firstSortDescriptor();
    if (first && first->key == descriptor.key)
        descriptor.ascending = !first->ascending;
    QList<SortDescriptor> descriptors {descriptor};
    for (const SortDescriptor& other : sortDescriptors_) {
        if (other.key != descriptor.key)
            descriptors.append(other);
    }
    setSortDescriptors(descriptors);
}

void TextFindableTableViewController::clearSorting(QObject*)
{
    if (!sortDescriptors_.isEmpty())
        setSortDescriptors({});
}

QMenu* TextFindableTableViewController::columnsMenu()
{
    TextFindableTableViewControllerDelegate* delegate = this->delegate();
    if (!delegate)
        return nullptr;
    QMenu* menu = nullptr;
    for (int column = 0; column < columnLayout_.count(); ++column) {
        const TableColumn* tableColumn = columnLayout_.column(column);
        if (!tableColumn || !delegate->canHideColumn(*this, *tableColumn))
            continue;
        if (!menu)
            menu = new QMenu;
        QAction* item = addCommandItem(*menu, QStringLiteral("toggleColumn:"), tableColumn->title());
        item->setChecked(!tableView_->isColumnHidden(column));
        connect(item, &QAction::triggered, this, [this, column] { toggleColumnVisibility(column); });
    }
    return menu;
}

void TextFindableTableViewController::toggleColumnVisibility(int logicalIndex)
{
    const TableColumn* column = columnLayout_.column(logicalIndex);
    TextFindableTableViewControllerDelegate* delegate = this->delegate();
    if (!column || !delegate || !delegate->canHideColumn(*this, *column))
        return;
    tableView_->setColumnHidden(logicalIndex, !tableView_->isColumnHidden(logicalIndex));
    const std::optional<SortDescriptor> first = firstSortDescriptor();
    if (first && first->key == column->identifier())
        setSortDescriptors({});
    saveLayout();
}

void TextFindableTableViewController::setAllowsColumnReordering(bool allows)
{
    if (QHeaderView* header = tableView_->horizontalHeader())
        header->setSectionsMovable(allows);
}

void TextFindableTableViewController::setAutosaveName(const QString& name)
{
    autosaveName_ = name;
    QHeaderView* header = tableView_->horizontalHeader();
    if (name.isEmpty() || !header)
        return;
    const std::optional<QVariant> stored = platform::UserDefaults::standard().object(name);
    if (!stored)
        return;
    const QByteArray state = QByteArray::fromBase64(stored->toString().toLatin1());
    const QScopedValueRollback restoring(restoringLayout_, true);
    if (header->restoreState(state)) {
        // Only columns the user may hide stay hidden.
        TextFindableTableViewControllerDelegate* delegate = this->delegate();
        for (int column = 0; column < columnLayout_.count(); ++column) {
            const TableColumn* tableColumn = columnLayout_.column(column);
            if (tableColumn && !(delegate && delegate->canHideColumn(*this, *tableColumn)))
                tableView_->setColumnHidden(column, false);
        }
        updateSortIndicator();
    }
}

void TextFindableTableViewController::saveLayout()
{
    QHeaderView* header = tableView_->horizontalHeader();
    if (restoringLayout_ || autosaveName_.isEmpty() || !header)
        return;
    platform::UserDefaults::standard().set(autosaveName_, QString::fromLatin1(header->saveState().toBase64()));
}

void TextFindableTableViewController::sizeLastColumnToFit()
{
    QHeaderView* header = tableView_->horizontalHeader();
    if (!header)
        return;
    header->setStretchLastSection(true);
    // Qt never stretches the last section below the size it was last given
    // while stretching (its width from the layout): given its column's
    // minimum, it takes the width left, so a narrow pane wraps its values
    // instead of scrolling them sideways.
    for (int visual = header->count() - 1; visual >= 0; --visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical))
            continue;
        const TableColumn* column = columnLayout_.column(logical);
        header->resizeSection(logical, column ? int(std::ceil(column->minWidth())) : header->minimumSectionSize());
        break;
    }
}

// ---- Reloading ----------------------------------------------------------------------

QList<int> TextFindableTableViewController::selectedRows() const
{
    QList<int> rows;
    for (const std::int64_t row : selectedRowIndexes(*tableView_))
        rows.append(int(row));
    return rows;
}

void TextFindableTableViewController::selectRows(const QList<int>& rows)
{
    QItemSelectionModel* selection = tableView_->selectionModel();
    if (!selection)
        return;
    QItemSelection items;
    const int lastColumn = model_->columnCount() - 1;
    for (const int row : rows) {
        if (row >= 0 && row < model_->rowCount() && lastColumn >= 0)
            items.select(model_->index(row, 0), model_->index(row, lastColumn));
    }
    selection->select(items, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TextFindableTableViewController::reloadTable(TableReloadMode mode)
{
    loadViewIfNeeded();
    if (mode == TableReloadMode::refreshRows) {
        tableView_->clearSelection();
        reloadAllRows();
        refreshMatches();
        tableView_->verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
        return;
    }
    search_.clear();
    TextFindBarController* bar = findBarController();
    bar->matchingStat.setCount(0);
    bar->matchingStat.position = 0;
    bar->lastValidSearchArgs.reset();
    if (mode == TableReloadMode::scrollToTop) {
        model_->reset();
        tableView_->scrollToTop();
    } else if (tableView_->verticalHeader()->count() == model_->rowCount()) {
        // Every cell anew, rows kept: the selection and scroll position stay.
        reloadAllRows();
        tableView_->verticalHeader()->resizeSections(QHeaderView::ResizeToContents);
    } else {
        // The view's rows no longer match the delegate's: only a reset can
        // tell it, and the scroll position is put back after it.
        const int scroll = tableView_->verticalScrollBar()->value();
        model_->reset();
        tableView_->verticalScrollBar()->setValue(scroll);
    }
    if (model_->rowCount() > 0 && !bar->view()->isHidden() && bar->isBeingSearched)
        bar->showFindBar(false);
}

// ---- Searching ----------------------------------------------------------------------

int TextFindableTableViewController::performSearch(const QString& text, const TextSearchOptions& options)
{
    TextFindableTableViewControllerDelegate* delegate = this->delegate();
    const int rowCount = delegate ? delegate->numberOfRows(*this) : 0;
    const QList<std::shared_ptr<TableColumn>> columns = orderedColumns();
    return search_.search(text, options, rowCount, int(columns.size()),
                          [&](int row, int cell) { return delegate->text(*this, *columns.at(cell), row); });
}
TextSearchResult TextFindableTableViewController::search(const QString& text, const TextSearchOptions& options)
{
    clearMatches();
    const int total = performSearch(text, options);
    if (search_.results()) {
        moveFocus(true);
        revealFocus();
        reloadRows(search_.matchedRows());
    }
    return TextSearchResult {total, focusIndex().value_or(-1)};
}

void TextFindableTableViewController::clearMatches()
{
    const IndexSet rows = search_.matchedRows();
    search_.clear();
    reloadRows(rows);
}

void TextFindableTableViewController::moveFocus(bool forwards)
{
    if (!search_.results())
        return;
    reloadRows(search_.moveFocus(forwards));
}
int TextFindableTableViewController::findNextMatch()
{
    moveFocus(true);
    revealFocus();
    return focusIndex().value_or(-1);
}

int TextFindableTableViewController::findPreviousMatch()
{
    moveFocus(false);
    revealFocus();
    return focusIndex().value_or(-1);
}

void TextFindableTableViewController::revealFocus()
{
    if (!delegate() || !search_.focus())
        return;
    const int row = search_.focus()->row;
    selectRows({row});
    if (row < model_->rowCount())
        tableView_->scrollTo(model_->index(row, 0));
}

void TextFindableTableViewController::refreshMatches()
{
    if (!search_.results() || !search_.args())
        return;
    const TextSearchArgs args = *search_.args();
    performSearch(args.text, args.options);
    moveFocus(true);
    reloadAllRows();
    TextFindBarController* bar = findBarController();
    bar->matchingStat.position = 0;
    bar->updateStatusText();
    bar->updateHintVisibility();
}

void TextFindableTableViewController::reserveSpaceForFindBar()
{
    tableView_->setBottomContentInset(TextFindBarController::barHeight);
}

void TextFindableTableViewController::releaseSpaceForFindBar()
{
    tableView_->setBottomContentInset(0);
}

void TextFindableTableViewController::centerSelection()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    scrollRowToCenter(*tableView_, rows.constFirst(), false);
    selectRows({rows.constFirst()});
}

void TextFindableTableViewController::focusTable()
{
    if (QApplication::focusWidget())
        return;
    tableView_->setFocus(Qt::OtherFocusReason);
}

void TextFindableTableViewController::scrollToBeginningOfDocument(QObject*)
{
    tableView_->scrollToTop();
}

// ---- Copying and menus --------------------------------------------------------------

void TextFindableTableViewController::copy(QObject*)
{
    copySelectedRows();
}

void TextFindableTableViewController::copyRow(QObject*)
{
    copySelectedRows();
}

void TextFindableTableViewController::copySelectedRows()
{
    IndexSet rows = selectedAndClickedRowIndexes(*tableView_, tableView_->clickedRow());
    if (rows.empty()) {
        for (int row = 0; row < model_->rowCount(); ++row)
            rows.insert(row);
    }
    TextFindableTableViewControllerDelegate* delegate = this->delegate();
    const std::optional<QString> text = !rows.empty() && delegate ? delegate->copyText(*this, rows) : std::nullopt;
    if (!text) {
        systemBeep();
        return;
    }
    QApplication::clipboard()->setText(*text);
}

void TextFindableTableViewController::showContextMenu(const QPoint& position)
{
    QMenu menu;
    const QString command = QStringLiteral("copyRow:");
    QAction* copy = menu.addAction(commandTitle(command));
    copy->setProperty(kMenuItemActionProperty, command);
    copy->setEnabled(validateMenuItem(copy));
    connect(copy, &QAction::triggered, this, [this, copy] { copyRow(copy); });
    tableView_->setClickedRow(tableView_->indexAt(position).row());
    menu.exec(tableView_->viewport()->mapToGlobal(position));
    tableView_->setClickedRow(-1);
}

bool TextFindableTableViewController::validateMenuItem(QAction* item)
{
    if (!TextFindableInspector::validateMenuItem(item))
        return false;
    if (!item)
        return true;
    if (sendsCommand(*item, "clearSorting:"))
        return !sortDescriptors_.isEmpty();
    if (sendsCommand(*item, "copy:"))
        return hasSelectedOrClickedRows(*tableView_, tableView_->clickedRow());
    if (sendsCommand(*item, "copyRow:"))
        return model_->rowCount() > 0;
    return true;
}

} // namespace vardun

#include "moc_TextFindableTableViewController.cpp"
