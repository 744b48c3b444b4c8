#include "rules_window/RulesSidebarOutlineView.h"

#include "foundation/widgets/Images.h"
#include "ui_common/NamedViewColors.h"
#include "ui_common/StatusColors.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>

namespace vardun {

RulesSidebarOutlineView::RulesSidebarOutlineView(QWidget* parent) : BaseOutlineView(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setIndentation(14);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setExpandsOnDoubleClick(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setAutoExpandDelay(600);
    setItemDelegate(new RulesSidebarItemDelegate(*this));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    viewport()->setAutoFillBackground(false);
    setRowsRecedeOutsideMainWindow(true);

    addButtonFade_ = new QVariantAnimation(this);
    addButtonFade_->setDuration(150);
    connect(addButtonFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        addButtonOpacity_ = value.toDouble();
        viewport()->update();
    });
}

std::vector<RulesOutlineItemPtr> RulesSidebarOutlineView::itemsAt(const QModelIndexList& rows) const
{
    QModelIndexList sorted = rows;
    std::sort(sorted.begin(), sorted.end(),
              [this](const QModelIndex& a, const QModelIndex& b) { return visualRect(a).top() < visualRect(b).top(); });
    std::vector<RulesOutlineItemPtr> items;
    for (const QModelIndex& index : sorted) {
        if (auto item = itemModel() ? itemModel()->item(index) : nullptr)
            items.push_back(item);
    }
    return items;
}

std::vector<RulesOutlineItemPtr> RulesSidebarOutlineView::selectedOutlineItems() const
{
    return selectionModel() ? itemsAt(selectionModel()->selectedRows()) : std::vector<RulesOutlineItemPtr>();
}

std::vector<RulesOutlineItemPtr> RulesSidebarOutlineView::selectedAndClickedItems() const
{
    if (!clickedIndex_.isValid() || selectionModel()->isRowSelected(clickedIndex_.row(), clickedIndex_.parent()))
        return selectedOutlineItems();
    return itemsAt({QModelIndex(clickedIndex_)});
}

RulesSidebarCategoryPtr RulesSidebarOutlineView::category(const RulesOutlineItem& item) const
{
    if (!itemModel())
        return nullptr;
    for (QModelIndex index = itemModel()->indexOf(item.id).parent(); index.isValid(); index = index.parent()) {
        if (auto category = itemModel()->category(index))
            return category;
    }
    return nullptr;
}

RulesSidebarOutlineView::SavedState RulesSidebarOutlineView::savedState(
    const std::optional<RulesOutlineItemID>& fallbackSelection) const
{
    SavedState state;
    for (const auto& item : selectedOutlineItems())
        state.selectedItems.append(item->id);
    if (state.selectedItems.isEmpty() && fallbackSelection)
        state.selectedItems.append(*fallbackSelection);
    state.scrollPosition = verticalScrollBar()->value();
    return state;
}

QModelIndexList RulesSidebarOutlineView::indexesOf(const QList<RulesOutlineItemID>& ids) const
{
    QModelIndexList rows;
    for (const auto& id : ids) {
        const QModelIndex index = itemModel() ? itemModel()->indexOf(id) : QModelIndex();
        if (index.isValid())
            rows.append(index);
    }
    return rows;
}

int RulesSidebarOutlineView::indentationReduction(const QModelIndex& index)
{
    // Rules sit a little closer to their rule set than the indentation alone
    // would put them.
    const bool rule = index.parent().isValid() && index.parent().parent().isValid();
    return rule ? 5 : 0;
}

QRect RulesSidebarOutlineView::contentRect(const QModelIndex& index) const
{
    QRect rect = visualRect(index);
    rect.setLeft(rect.left() - indentationReduction(index));
    return rect;
}

QRect RulesSidebarOutlineView::addButtonRect(const QRect& rowRect)
{
    return QRect(rowRect.right() - 10 - 16 + 1, rowRect.center().y() - 8 + 1, 16, 16);
}

void RulesSidebarOutlineView::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain && state() != EditingState) {
        if (onReturnKeyPressed)
            onReturnKeyPressed();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && plain && onDeleteKeyPressed) {
        onDeleteKeyPressed();
        event->accept();
        return;
    }
    BaseOutlineView::keyPressEvent(event);
}

void RulesSidebarOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    clickedIndex_ = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : QModelIndex();
    BaseOutlineView::contextMenuEvent(event);
    // No menu opened (the "General Rules" row has none): nothing will clear
    // the row as a menu closes, and later commands would act on it.
    if (!event->isAccepted())
        clickedIndex_ = QPersistentModelIndex();
}

void RulesSidebarOutlineView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()
        && index.data(RulesSidebarItemModel::addButtonRole).toBool()
        && addButtonRect(visualRect(index)).contains(event->position().toPoint())) {
        if (onAddButtonClicked)
            onAddButtonClicked();
        event->accept();
        return;
    }
    BaseOutlineView::mousePressEvent(event);
}

void RulesSidebarOutlineView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    setAddButtonShown(index.isValid() && index.data(RulesSidebarItemModel::addButtonRole).toBool());
    BaseOutlineView::mouseMoveEvent(event);
}

void RulesSidebarOutlineView::leaveEvent(QEvent* event)
{
    setAddButtonShown(false);
    BaseOutlineView::leaveEvent(event);
}

void RulesSidebarOutlineView::scrollContentsBy(int dx, int dy)
{
    BaseOutlineView::scrollContentsBy(dx, dy);
    updateAddButtonUnderPointer();
}

void RulesSidebarOutlineView::updateGeometries()
{
    BaseOutlineView::updateGeometries();
    updateAddButtonUnderPointer();
}

void RulesSidebarOutlineView::updateAddButtonUnderPointer()
{
    if (!isVisible())
        return;
    const QPoint global = QCursor::pos();
    const QPoint local = viewport()->mapFromGlobal(global);
    const bool over = viewport()->rect().contains(local) && QApplication::widgetAt(global) == viewport();
    const QModelIndex index = over ? indexAt(local) : QModelIndex();
    setAddButtonShown(index.isValid() && index.data(RulesSidebarItemModel::addButtonRole).toBool());
}

void RulesSidebarOutlineView::setAddButtonShown(bool shown)
{
    if (shown == addButtonShown_)
        return;
    addButtonShown_ = shown;
    addButtonFade_->stop();
    addButtonFade_->setEasingCurve(shown ? QEasingCurve::InQuad : QEasingCurve::OutQuad);
    addButtonFade_->setStartValue(addButtonOpacity_);
    addButtonFade_->setEndValue(shown ? 1.0 : 0.0);
    addButtonFade_->start();
}

void RulesSidebarOutlineView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    // Group rows have no disclosure triangle.
    if (index.data(RulesSidebarItemModel::groupRole).toBool())
        return;
    BaseOutlineView::drawBranches(painter, rect, index);
}

void RulesSidebarOutlineView::startDrag(Qt::DropActions)
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty() || !model())
        return;
    QMimeData* data = model()->mimeData(rows);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (rows.size() == 1)
        drag->setPixmap(rows.front().data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (onDragEnded)
        onDragEnded();
}

RulesSidebarItemDelegate::RulesSidebarItemDelegate(RulesSidebarOutlineView& view)
    : QStyledItemDelegate(&view), view_(view)
{
}

QSize RulesSidebarItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    const bool group = index.data(RulesSidebarItemModel::groupRole).toBool();
    return QSize(base.width(), group ? 28 : std::max(base.height(), 24));
}

void RulesSidebarItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    if (index.data(RulesSidebarItemModel::groupRole).toBool()) {
        painter->save();
        QFont font = option.font;
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        QColor text = option.palette.color(QPalette::WindowText);
        text.setAlphaF(0.55);
        painter->setPen(text);
        const QRect textRect = option.rect.adjusted(6, 4, -30, 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        if (index.data(RulesSidebarItemModel::addButtonRole).toBool() && view_.addButtonOpacity() > 0) {
            const QRect button = RulesSidebarOutlineView::addButtonRect(option.rect);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setOpacity(view_.addButtonOpacity());
            QColor plus = option.palette.color(QPalette::WindowText);
            plus.setAlphaF(0.7);
            painter->setPen(QPen(plus, 1.6, Qt::SolidLine, Qt::RoundCap));
            const QPointF c = QRectF(button).center();
            painter->drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() + 5, c.y()));
            painter->drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 5));
        }
        painter->restore();
        return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    item.rect.setLeft(item.rect.left() - RulesSidebarOutlineView::indentationReduction(index));
    item.decorationSize = QSize(16, 16);
    const bool unsaved = index.data(RulesSidebarItemModel::unsavedRole).toBool();
    const bool issue = index.data(RulesSidebarItemModel::issueRole).toBool();
    // The warning sits left of the unsaved dot.
    const int issueRight = option.rect.right() - (unsaved ? 18 : 4);
    if (unsaved || issue) {
        // The title ends before the marks; the row's background stays whole.
        const int room = item.rect.width() - item.decorationSize.width() - 24 - (unsaved ? 12 : 0) - (issue ? 18 : 0);
        item.text = option.fontMetrics.elidedText(item.text, Qt::ElideRight, std::max(0, room));
    }
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, option.widget);
    if (issue) {
        static const std::optional<Image> warning = symbolImage(QStringLiteral("exclamationmark.triangle.fill"));
        if (warning) {
            const bool selected = option.state & QStyle::State_Selected;
            const QColor color = selected ? option.palette.color(QPalette::HighlightedText)
                                          : statusColor(StatusColor::orange, option.palette);
            const QRect mark(issueRight - 14, option.rect.center().y() - 7, 14, 14);
            tinted(warning->icon, color).paint(painter, mark);
        }
    }
    if (unsaved) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        const bool selected = option.state & QStyle::State_Selected;
        QColor dot = option.palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText);
        dot.setAlphaF(selected ? 0.9 : 0.4);
        painter->setBrush(dot);
        painter->drawEllipse(QRectF(option.rect.right() - 12, option.rect.center().y() - 2.5, 6, 6));
        painter->restore();
    }
}

} // namespace vardun

#include "moc_RulesSidebarOutlineView.cpp"
