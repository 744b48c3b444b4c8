#include "ui_common/TableViewBase.h"

#include "foundation/widgets/TableRows.h"
#include "foundation/widgets/Windows.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionHeader>

#include <cmath>

namespace vardun {

namespace {

// Selects all the text a cell's widget shows; false for a widget without text.
bool selectAllText(QWidget* widget)
{
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        line->selectAll();
    else if (auto* text = qobject_cast<QTextEdit*>(widget))
        text->selectAll();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        plain->selectAll();
    else if (auto* label = qobject_cast<QLabel*>(widget);
             label && label->textInteractionFlags() & Qt::TextSelectableByMouse)
        label->setSelection(0, static_cast<int>(label->text().size()));
    else
        return false;
    return true;
}

} // namespace

// ---- BaseTableView ----------------------------------------------------------------

BaseTableView::BaseTableView(QWidget* parent) : QTableView(parent) {}

bool BaseTableView::isTripleClick(const QMouseEvent& event) const
{
    return lastDoubleClick_.isValid() && lastDoubleClick_.elapsed() <= QApplication::doubleClickInterval()
           && (event.position().toPoint() - lastDoubleClickPosition_).manhattanLength()
                  <= QApplication::startDragDistance();
}

void BaseTableView::mousePressEvent(QMouseEvent* event)
{
    if (allowsDoubleClickSelection_ && isTripleClick(*event)) {
        // Further clicks within the interval count on, and are ignored too.
        lastDoubleClick_.restart();
        ignoringClick_ = true;
        event->accept();
        return;
    }
    lastDoubleClick_.invalidate();
    QTableView::mousePressEvent(event);
}

void BaseTableView::mouseReleaseEvent(QMouseEvent* event)
{
    if (std::exchange(ignoringClick_, false)) {
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void BaseTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (!allowsDoubleClickSelection_)
        return;
    lastDoubleClick_.start();
    lastDoubleClickPosition_ = event->position().toPoint();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    // Only a widget that exists already: an open editor or an index widget.
    if (QWidget* widget = indexWidget(index); widget && selectAllText(widget))
        widget->setFocus(Qt::MouseFocusReason);
}

bool BaseTableView::event(QEvent* event)
{
    // Qt tells a window's activation to its top level alone, and passes
    // this one on to the shown widgets inside; it comes before the focus
    // leaves the window. A tab's group tells a tab's widgets as the tab
    // goes behind.
    if (event->type() == QEvent::WindowDeactivate && resignsCellFirstResponderFollowWindow_)
        endEditingOfSelectedRows();
    return QTableView::event(event);
}

void BaseTableView::endEditingOfSelectedRows()
{
    // The window (a tab: the tab) is no longer active, so its focus
    // widget, not the application's, is where an editor would be.
    QWidget* editor = windowOf(this)->focusWidget();
    while (editor && editor->parentWidget() != viewport())
        editor = editor->parentWidget();
    if (!editor)
        return;
    const QModelIndex edited = indexAt(editor->geometry().center());
    if (!edited.isValid() || !selectedRowIndexes(*this).contains(edited.row()))
        return;
    if (indexWidget(edited) == editor && state() == EditingState) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    setFocus(Qt::OtherFocusReason);
}

// ---- BaseTableHeaderCell ------------------------------------------------------------

BaseTableHeaderCell::BaseTableHeaderCell(QString text) : TableHeaderCell(std::move(text))
{
    setElideMode(Qt::ElideRight);
}

QRectF BaseTableHeaderCell::sortIndicatorRect(const QRectF& styleRect) const
{
    return styleRect.translated(drawingSortIndicator_ ? 2 : 8, 0);
}

QRectF BaseTableHeaderCell::titleRect(const QRectF& frame) const
{
    const double spacing = cellSpacing();
    return frame.adjusted(spacing, 0, -spacing, 0);
}

void BaseTableHeaderCell::drawSortIndicator(QPainter& painter, const QStyleOptionHeader& option, const QWidget* header)
{
    drawingSortIndicator_ = true;
    QStyleOptionHeader arrow = option;
    arrow.rect = sortIndicatorRect(option.rect).toAlignedRect();
    (header ? header->style() : QApplication::style())
        ->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &arrow, &painter, header);
    drawingSortIndicator_ = false;
}

void BaseTableHeaderCell::apply(TableColumnLayout& table)
{
    bool replaced = false;
    for (const auto& column : table.columns()) {
        const TableHeaderCell& old = column->headerCell();
        if (dynamic_cast<const BaseTableHeaderCell*>(&old))
            continue;
        auto cell = std::make_unique<BaseTableHeaderCell>(old.text());
        cell->setBordered(old.isBordered());
        cell->setAlignment(old.alignment());
        cell->setElideMode(Qt::ElideRight);
        column->setHeaderCell(std::move(cell));
        replaced = true;
    }
    if (replaced)
        table.sync();
}

// ---- BaseTableHeaderView ------------------------------------------------------------

BaseTableHeaderView::BaseTableHeaderView(std::optional<double> designedHeight, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
    , usesCompactHeight_(designedHeight && std::abs(*designedHeight - compactHeight) < 1.4901161193847656e-8)
{
}

QSize BaseTableHeaderView::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    if (usesCompactHeight_)
        size.setHeight(compactHeight);
    return size;
}

BaseTableHeaderCell* BaseTableHeaderView::headerCell(int section) const
{
    if (columnLayout_) {
        if (TableColumn* column = columnLayout_->column(section)) {
            if (auto* cell = dynamic_cast<BaseTableHeaderCell*>(&column->headerCell()))
                return cell;
        }
    }
    return &plainCell_;
}

void BaseTableHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    painter->save();
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);

    BaseTableHeaderCell* cell = headerCell(logicalIndex);
    QRectF title = cell->titleRect(style()->subElementRect(QStyle::SE_HeaderLabel, &option, this));
    if (option.sortIndicator != QStyleOptionHeader::None) {
        QStyleOptionHeader arrow = option;
        arrow.rect = style()->subElementRect(QStyle::SE_HeaderArrow, &option, this);
        title.setRight(std::min(title.right(), cell->sortIndicatorRect(arrow.rect).left()));
        cell->drawSortIndicator(*painter, arrow, this);
    }
    const QString text = option.fontMetrics.elidedText(option.text, cell->elideMode(), static_cast<int>(title.width()));
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->drawText(title, static_cast<int>((option.textAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter),
                      text);
    cell->drawInterior(*painter, rect, this);
    painter->restore();
}

} // namespace vardun

#include "moc_TableViewBase.cpp"
