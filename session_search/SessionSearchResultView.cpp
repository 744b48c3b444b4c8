#include "session_search/SessionSearchResultView.h"

#include "core/flows/RequestURL.h"
#include "find/TextSearchModel.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/RoundedRectPath.h"
#include "session_search/SessionSearchTexts.h"
#include "session_search/model/SessionSearchManager.h"
#include "ui_common/Commands.h"
#include "ui_common/NamedViewColors.h"

#include <QAction>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vardun {

namespace {

QColor secondaryTextColor(const QPalette& palette)
{
    return palette.color(QPalette::PlaceholderText);
}

// Sizes in pixels at 1x, as the rows' design gives them.
QFont rowFont(qreal size, QFont::Weight weight, bool monospaced)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPixelSize(qRound(size));
    font.setWeight(weight);
    return font;
}

// A count in a capsule at the right end of `rect`; answers the room left
// of it.
QRect drawCountBadge(QPainter& painter, const QRect& rect, const QString& text, const QColor& textColor,
                     const QColor& fill)
{
    QFont font = rowFont(10, QFont::Medium, false);
    font.setStyleHint(QFont::SansSerif);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text) + 12;
    const int height = metrics.height() + 2;
    const QRect badge(rect.right() - width - 6, rect.center().y() - height / 2, width, height);
    painter.fillPath(continuousRoundedRectPath(QRectF(badge), height / 2.0, height / 2.0), fill);
    painter.setFont(font);
    painter.setPen(textColor);
    painter.drawText(badge, Qt::AlignCenter, text);
    return QRect(rect.left(), rect.top(), badge.left() - 6 - rect.left(), rect.height());
}

void drawDisclosure(QPainter& painter, const QRect& rect, bool open, const QColor& color)
{
    const QPointF c(rect.left() + 7, rect.center().y() + 0.5);
    QPainterPath chevron;
    if (open) {
        chevron.moveTo(c + QPointF(-3.5, -1.5));
        chevron.lineTo(c + QPointF(0, 2));
        chevron.lineTo(c + QPointF(3.5, -1.5));
    } else {
        chevron.moveTo(c + QPointF(-1.5, -3.5));
        chevron.lineTo(c + QPointF(2, 0));
        chevron.lineTo(c + QPointF(-1.5, 3.5));
    }
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
}

} // namespace

SessionSearchRowDelegate::SessionSearchRowDelegate(const SessionSearchResultModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model)
{
}

QSize SessionSearchRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto node = model_.item(index);
    const bool header = node
                        && (node->kind == SessionSearchOutlineItem::Kind::host
                            || node->kind == SessionSearchOutlineItem::Kind::path);
    return QSize(option.rect.width(), header ? headerRowHeight : matchRowHeight);
}

void SessionSearchRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    auto node = model_.item(index);
    if (!node)
        return;
    const QPalette& palette = option.palette;
    const bool dark = appearanceOf(palette) == Appearance::dark;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool emphasized = selected && option.state.testFlag(QStyle::State_Active);
    painter->save();
    if (selected)
        painter->fillRect(option.rect,
                          palette.color(emphasized ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
    QRect rect = option.rect.adjusted(2, 0, -2, 0);
    using Kind = SessionSearchOutlineItem::Kind;
    switch (node->kind) {
    case Kind::host: {
        const auto* group = model_.hostGroup(index);
        const QColor accent = palette.color(QPalette::Highlight);
        const QColor text = blended(accent, dark ? 0.5 : 0.3, dark ? Qt::white : Qt::black).value_or(accent);
        QColor fill = accent;
        fill.setAlphaF(dark ? 0.25f : 0.15f);
        drawDisclosure(*painter, rect, option.state.testFlag(QStyle::State_Open), secondaryTextColor(palette));
        rect.setLeft(rect.left() + 16);
        const QRect room = drawCountBadge(*painter, rect, QString::number(group->matchCount()), text, fill);
        painter->setFont(rowFont(12, QFont::Medium, false));
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(room, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(painter->font()).elidedText(group->host, Qt::ElideRight, room.width()));
        break;
    }
    case Kind::path: {
        const auto* flow = model_.flowMatches(index);
        if (!flow)
            break;
        drawDisclosure(*painter, rect, option.state.testFlag(QStyle::State_Open), secondaryTextColor(palette));
        rect.setLeft(rect.left() + 16);
        QColor fill = palette.color(QPalette::Text);
        fill.setAlphaF(0.08f);
        const QRect room = drawCountBadge(*painter, rect, sessionSearchPathBadge(flow->matchCount()),
                                          secondaryTextColor(palette), fill);
        const auto runs = sessionSearchPathRuns(flow->url ? flow->url->pathAndQuery() : QString());
        const QFont font = rowFont(12, QFont::Medium, true);
        const QFontMetrics metrics(font);
        painter->setFont(font);
        const QString shown = metrics.elidedText(runs.path + runs.query, Qt::ElideRight, room.width());
        const QString pathPart = shown.left(runs.path.size());
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(room, Qt::AlignVCenter | Qt::AlignLeft, pathPart);
        if (shown.size() > pathPart.size()) {
            painter->setPen(secondaryTextColor(palette));
            painter->drawText(room.adjusted(metrics.horizontalAdvance(pathPart), 0, 0, 0),
                              Qt::AlignVCenter | Qt::AlignLeft, shown.mid(pathPart.size()));
        }
        break;
    }
    case Kind::match: {
        const auto* flow = model_.flowMatches(index);
        auto found = flow ? flow->match(node->number) : std::nullopt;
        if (!found)
            break;
        rect.setLeft(rect.left() + 4);
        const QString label = sessionSearchScopeLabel(found->first);
        const QFont labelFont = rowFont(10, QFont::Normal, false);
        painter->setFont(labelFont);
        QColor labelColor = palette.color(QPalette::Text);
        labelColor.setAlphaF(0.8f);
        painter->setPen(emphasized ? palette.color(QPalette::HighlightedText) : labelColor);
        const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(label);
        painter->drawText(rect.adjusted(0, 0, -4, 0), Qt::AlignVCenter | Qt::AlignRight, label);
        QRect room = rect.adjusted(0, 0, -(labelWidth + 16), 0);

        const auto runs = sessionSearchMatchRuns(found->second.context, found->second.start, found->second.end);
        const QFont plain = rowFont(12, QFont::Normal, true);
        const QFont strong = rowFont(12, QFont::Medium, true);
        const QColor around = emphasized ? palette.color(QPalette::HighlightedText) : secondaryTextColor(palette);
        int x = room.left();
        auto drawRun = [&](const QString& text, const QFont& font, const QColor& color,
                           std::optional<QColor> background) {
            if (text.isEmpty() || x >= room.right())
                return;
            const QFontMetrics metrics(font);
            const QString shown = metrics.elidedText(text, Qt::ElideRight, room.right() - x);
            const int width = metrics.horizontalAdvance(shown);
            const QRect box(x, room.top() + 3, width, room.height() - 6);
            if (background)
                painter->fillRect(box, *background);
            painter->setFont(font);
            painter->setPen(color);
            painter->drawText(QRect(x, room.top(), width, room.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
            x += width;
        };
        QColor highlight = requiredNamedViewColor("SearchableLabelFocused", palette);
        if (emphasized) // the find highlight of the text views
            highlight = SearchHighlightedAttributes::shared().focusedEmphasizedAttributes().background().color();
        else
            highlight.setAlphaF(dark ? 0.85f : 0.65f);
        drawRun(runs.before, plain, around, std::nullopt);
        drawRun(runs.match, strong, Qt::black, highlight);
        drawRun(runs.after, plain, around, std::nullopt);
        break;
    }
    case Kind::showMore: {
        QFont font = rowFont(11, QFont::Normal, false);
        painter->setFont(font);
        painter->setPen(emphasized ? palette.color(QPalette::HighlightedText) : secondaryTextColor(palette));
        painter->drawText(rect, Qt::AlignCenter, sessionSearchShowMoreText(node->number));
        break;
    }
    }
    painter->restore();
}

namespace {

// The rows draw their own disclosure marks; the outline draws none.
class SessionSearchResultOutlineView final : public BaseOutlineView {
public:
    using BaseOutlineView::BaseOutlineView;

protected:
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
};

} // namespace

SessionSearchResultViewController::SessionSearchResultViewController(QWidget* parent)
    : QWidget(parent), model_(new SessionSearchResultModel(this)), outline_(new SessionSearchResultOutlineView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(outline_);
    outline_->setObjectName(QStringLiteral("sessionSearchResults"));
    outline_->setModel(model_);
    outline_->setItemDelegate(new SessionSearchRowDelegate(*model_, outline_));
    outline_->header()->hide();
    outline_->setRootIsDecorated(false); // the rows draw their own disclosure
    outline_->setIndentation(14);
    outline_->setExpandsOnDoubleClick(false);
    outline_->setAnimated(false);
    outline_->setFrameShape(QFrame::NoFrame);
    outline_->setSelectionMode(QAbstractItemView::SingleSelection);
    outline_->setUniformRowHeights(false);
    outline_->setContextMenuDelegate(this);
    outline_->viewport()->setAutoFillBackground(false);
    connect(outline_, &QTreeView::clicked, this, &SessionSearchResultViewController::outlineViewClicked);
    connect(outline_, &QTreeView::doubleClicked, this, &SessionSearchResultViewController::outlineViewDoubleClicked);
    connect(outline_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &SessionSearchResultViewController::selectionChanged);
    connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SessionSearchResultViewController::selectionChanged);
}

SessionSearchResultViewController::~SessionSearchResultViewController() = default;

void SessionSearchResultViewController::bindResults(SessionSearchManager& manager)
{
    model_->setLetGo(
        [&manager](std::shared_ptr<const SessionSearchFlowMatchesList> results) { manager.letGo(std::move(results)); });
    resultsSubscription_ = manager.resultsSubject()
                               .publisher()
                               .receiveOn(CustomScheduler::main())
                               .sink([this, &manager](const SessionSearchResults& results) {
                                   // A search's results that arrive after a newer one began are dropped.
                                   if (results.generation < manager.generation())
                                       return;
                                   model_->applyResults(results.flows, results.groups);
                               });
}

void SessionSearchResultViewController::setExpanded(const QModelIndex& index, bool expanded, bool recursively)
{
    if (recursively)
        outline_->setExpandedWithDescendants(index, expanded);
    else
        outline_->setExpanded(index, expanded);
}

void SessionSearchResultViewController::outlineViewClicked(const QModelIndex& index)
{
    auto node = model_->item(index);
    if (!node)
        return;
    using Kind = SessionSearchOutlineItem::Kind;
    if (node->kind != Kind::host && node->kind != Kind::path)
        return;
    const bool alt = QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
    setExpanded(index, !outline_->isExpanded(index), alt);
}

void SessionSearchResultViewController::outlineViewDoubleClicked(const QModelIndex& index)
{
    auto node = model_->item(index);
    if (!node || node->kind != SessionSearchOutlineItem::Kind::match)
        return;
    const bool alt = QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
    activate(index, alt ? SessionSearchActivationDestination::newWindow : SessionSearchActivationDestination::session,
             outline_);
}

void SessionSearchResultViewController::activate(const QModelIndex& index,
                                                 SessionSearchActivationDestination destination, QObject* sender)
{
    auto selection = model_->selection(index);
    if (selection && onActivateSelection_)
        onActivateSelection_(*selection, destination, sender);
}

void SessionSearchResultViewController::selectionChanged()
{
    const QModelIndex current = outline_->selectionModel()->currentIndex();
    if (!outline_->selectionModel()->isSelected(current))
        return;
    auto node = model_->item(current);
    if (node && node->kind == SessionSearchOutlineItem::Kind::showMore)
        model_->pageIn(node->id);
}

QMenu* SessionSearchResultViewController::contextMenu(const QModelIndex& index)
{
    auto node = model_->item(index);
    if (!node || node->kind == SessionSearchOutlineItem::Kind::showMore)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPersistentModelIndex row(index);
    const bool expanded = outline_->isExpanded(index);
    auto add = [&](const char* id, std::function<void(QAction*)> act) {
        QAction* action = addCommandItem(*menu, QString::fromLatin1(id));
        connect(action, &QAction::triggered, this, [action, act] { act(action); });
    };
    auto toggle = [this, row](bool expand, bool recursively) {
        if (row.isValid() && outline_->isExpanded(row) != expand)
            setExpanded(row, expand, recursively);
    };
    auto reveal = [this, row](SessionSearchActivationDestination destination) {
        return [this, row, destination](QAction* sender) {
            if (row.isValid())
                activate(row, destination, sender);
        };
    };
    using Kind = SessionSearchOutlineItem::Kind;
    if (node->kind == Kind::host || node->kind == Kind::path) {
        if (expanded)
            add("collapse:", [toggle](QAction*) { toggle(false, false); });
        else
            add("expand:", [toggle](QAction*) { toggle(true, false); });
    }
    if (node->kind == Kind::host) {
        if (expanded)
            add("collapseAll:", [toggle](QAction*) { toggle(false, true); });
        else
            add("expandAll:", [toggle](QAction*) { toggle(true, true); });
        return menu;
    }
    if (node->kind == Kind::path)
        menu->addSeparator();
    add("showInSession:", reveal(SessionSearchActivationDestination::session));
    add("openRequestInNewWindow:", reveal(SessionSearchActivationDestination::newWindow));
    return menu;
}

std::optional<QMenu*> SessionSearchResultViewController::outlineViewContextMenuForItem(BaseOutlineView&,
                                                                                       const QModelIndex& item)
{
    return contextMenu(item);
}

} // namespace vardun

#include "moc_SessionSearchResultView.cpp"
