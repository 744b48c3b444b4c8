#include "flow_list/FlowListTableView.h"

#include "flow_list/FlowListScrollBar.h"
#include "flow_list/FlowListTableModel.h"
#include "foundation/utils/EventLoopTurn.h"
#include "foundation/widgets/ResponderChain.h"
#include "foundation/widgets/TableRows.h"

#include <QApplication>
#include <QBackingStore>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace vardun {

FlowListTableView::FlowListTableView(QWidget* parent) : BaseTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalHeader(new BaseTableHeaderView(BaseTableHeaderView::compactHeight, this));
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->installEventFilter(this);
    // Mouse and context-menu events reach the header through its viewport.
    header->viewport()->installEventFilter(this);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setWordWrap(false);
    setAlternatingRowColors(true);
    // The rows' background is painted in paintEvent(), each pixel once: the
    // viewport's own erase of everything, then the alternate rows' fill
    // over half of it, cost a third more filling of a tall window.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBar(new FlowListScrollBar(Qt::Vertical, this));
    deferredPaint_.setSingleShot(true);
    deferredPaint_.setInterval(1);
    deferredPaint_.setTimerType(Qt::PreciseTimer);
    connect(&deferredPaint_, &QTimer::timeout, this, [this] {
        // Rows that can no longer be painted (hidden, resized away) are given up.
        deferredRows_ &= viewport()->rect();
        if (viewport()->isVisible())
            viewport()->update(deferredRows_);
        else
            deferredRows_ = QRegion();
    });
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false); // Sorting is the controller's: the header only asks.
    // After it: turning the view's sorting off hides the header's indicator.
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);

    connect(header, &QHeaderView::sectionClicked, this, &FlowListTableView::headerClicked);
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        // A user's drag is told once, when the button is let go: the
        // settings file is written on every save. The column layout's own
        // sizes come without a button.
        if (!horizontalHeader()->isSectionHidden(logical) && (QGuiApplication::mouseButtons() & Qt::LeftButton))
            resizedColumn_ = horizontalHeader()->visualIndex(logical);
    });
    connect(header, &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        if (!movingColumn_)
            emit columnDidMove(from, to);
    });
}

IndexSet FlowListTableView::selectedRows() const
{
    return selectedRowIndexes(*this);
}

IndexSet FlowListTableView::selectedAndClickedRowIndexes() const
{
    return vardun::selectedAndClickedRowIndexes(*this, clickedRow_);
}

IndexSet FlowListTableView::contextMenuRowIndexes() const
{
    return vardun::contextMenuRowIndexes(*this, clickedRow_);
}

bool FlowListTableView::isContextMenuHighlighted(int row) const
{
    return contextMenuRows_.contains(row) && selectionModel() && selectionModel()->isRowSelected(row, {});
}

void FlowListTableView::setFlowListModel(FlowListTableModel* model)
{
    model_ = model;
    setModel(model);
    forgetPixels();
    if (!model)
        return;
    // The header shows no selection (sections are not highlighted), yet
    // Qt's header asks the view's selection model whether each section's
    // column is selected on every paint, a walk over every row: 90 ms after
    // a Select All of a million rows. It gets a selection of its own,
    // always empty.
    horizontalHeader()->setSelectionModel(new QItemSelectionModel(model, model));
    model->columnLayout().bind(horizontalHeader());
    static_cast<BaseTableHeaderView*>(horizontalHeader())->setColumnLayout(&model->columnLayout());
}

QList<std::shared_ptr<FlowListTableColumn>> FlowListTableView::tableColumns() const
{
    QList<std::shared_ptr<FlowListTableColumn>> columns;
    if (!model_)
        return columns;
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= 0 && logical < model_->columnLayout().count())
            columns.append(std::static_pointer_cast<FlowListTableColumn>(model_->columnLayout().columns()[logical]));
    }
    return columns;
}

int FlowListTableView::columnWithIdentifier(const QString& identifier) const
{
    if (!model_)
        return -1;
    const qsizetype logical = model_->columnLayout().section(identifier);
    return logical < 0 ? -1 : horizontalHeader()->visualIndex(static_cast<int>(logical));
}

void FlowListTableView::addTableColumn(std::shared_ptr<FlowListTableColumn> column)
{
    if (model_)
        model_->appendColumn(std::move(column));
}

void FlowListTableView::removeTableColumn(const QString& identifier)
{
    if (!model_)
        return;
    const qsizetype logical = model_->columnLayout().section(identifier);
    if (logical >= 0)
        model_->removeColumn(static_cast<int>(logical));
}

void FlowListTableView::moveColumn(int from, int to)
{
    QHeaderView* header = horizontalHeader();
    if (from < 0 || to < 0 || from >= header->count() || to >= header->count() || from == to)
        return;
    movingColumn_ = true;
    header->moveSection(from, to);
    movingColumn_ = false;
}

int FlowListTableView::headerColumnAt(int x) const
{
    const int logical = horizontalHeader()->logicalIndexAt(x);
    return logical < 0 ? -1 : horizontalHeader()->visualIndex(logical);
}

void FlowListTableView::sizeLastColumnToFit()
{
    QHeaderView* header = horizontalHeader();
    const int count = header->count();
    if (!model_ || count == 0)
        return;
    const int last = header->logicalIndex(count - 1);
    const int others = header->length() - header->sectionSize(last);
    const int room = viewport()->width() - others;
    if (room > 0 && header->sectionResizeMode(last) == QHeaderView::Interactive)
        header->resizeSection(last, room); // The column layout holds it within its limits.
}

void FlowListTableView::setSortDescriptor(const std::optional<FlowSortDescriptor>& descriptor)
{
    if (descriptor == sortDescriptor_) {
        showSortIndicator();
        return;
    }
    const std::optional<FlowSortDescriptor> previous = sortDescriptor_;
    sortDescriptor_ = descriptor;
    showSortIndicator();
    emit sortDescriptorChanged(previous);
}

void FlowListTableView::showSortIndicator()
{
    QHeaderView* header = horizontalHeader();
    const qsizetype logical = model_ && sortDescriptor_ ? model_->columnLayout().section(sortDescriptor_->key()) : -1;
    const Qt::SortOrder order = sortDescriptor_ && !sortDescriptor_->ascending() ? Qt::DescendingOrder
                                                                                 : Qt::AscendingOrder;
    const QSignalBlocker blocker(header);
    header->setSortIndicator(static_cast<int>(logical), order);
    header->viewport()->update();
}

void FlowListTableView::headerClicked(int section)
{
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    const FlowListTableColumn* column = model_ ? model_->tableColumn(section) : nullptr;
    if (modifiers & Qt::ControlModifier) {
        // Ctrl-click asks for no order: its owner decides (clears the sort).
        showSortIndicator();
        emit didClickTableColumn(horizontalHeader()->visualIndex(section), modifiers);
        return;
    }
    if (!column || !column->sortDescriptorPrototype() || !column->representation()) {
        showSortIndicator(); // The header flipped its indicator on its own.
        return;
    }
    // The primary column's descriptor reversed, else the column's prototype.
    if (sortDescriptor_ && sortDescriptor_->key() == column->identifier())
        setSortDescriptor(sortDescriptor_->reversed());
    else
        setSortDescriptor(FlowSortDescriptor(*column->representation(), column->sortDescriptorPrototype()->ascending));
    emit didClickTableColumn(horizontalHeader()->visualIndex(section), modifiers);
}

void FlowListTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The clicked row lives only as long as the double click's handling: a
    // row kept from an earlier click would make later commands act on it
    // instead of on the selection.
    clickedRow_ = indexAt(event->position().toPoint()).row();
    BaseTableView::mouseDoubleClickEvent(event);
    clickedRow_ = -1;
}

void FlowListTableView::mousePressEvent(QMouseEvent* event)
{
    // Qt selects the row under a right press; the inspectors would follow it
    // and the ring of the menu's row would never show.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    BaseTableView::mousePressEvent(event);
}

void FlowListTableView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!contextMenu_)
        return;
    clickedRow_ = indexAt(viewport()->mapFromGlobal(event->globalPos())).row();
    QMenu* menu = contextMenu_;
    emit contextMenuAboutToShow(menu);
    contextMenuRows_ = contextMenuRowIndexes();
    viewport()->update();
    menu->exec(event->globalPos());
    contextMenuRows_.clear();
    emit contextMenuDidClose(menu);
    clickedRow_ = -1;
    viewport()->update();
}

bool FlowListTableView::eventFilter(QObject* watched, QEvent* event)
{
    const bool header = watched == horizontalHeader() || watched == horizontalHeader()->viewport();
    if (header && event->type() == QEvent::MouseButtonRelease && resizedColumn_ >= 0) {
        const int column = std::exchange(resizedColumn_, -1);
        emit columnDidResize(column);
    }
    if (header && event->type() == QEvent::ContextMenu && headerMenu_) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        const bool fromMouse = menuEvent->reason() == QContextMenuEvent::Mouse;
        emit headerMenuWillOpen(fromMouse ? headerColumnAt(menuEvent->pos().x()) : -1, fromMouse);
        headerMenu_->exec(menuEvent->globalPos());
        return true;
    }
    return BaseTableView::eventFilter(watched, event);
}

bool FlowListTableView::sendAlongChain(const char* selector)
{
    // The first responder after the table that handles the selector.
    return invokeSelector(nextResponderResponds(this, selector), selector, this);
}

void FlowListTableView::keyPressEvent(QKeyEvent* event)
{
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    if (deleteKey && !selectedRows().empty() && sendAlongChain(kDeleteAction))
        return;
    // Qt's own copy would take one cell's text.
    if (event->matches(QKeySequence::Copy) && sendAlongChain(kCopyAction))
        return;
    if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
        // They move up and down the list: the columns stay where the user
        // scrolled them, even when the current cell's column is out of sight.
        const int scrolledAcross = horizontalScrollBar()->value();
        BaseTableView::keyPressEvent(event);
        horizontalScrollBar()->setValue(scrolledAcross);
        return;
    }
    BaseTableView::keyPressEvent(event);
}

QModelIndex FlowListTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (cursorAction != MoveHome && cursorAction != MoveEnd)
        return BaseTableView::moveCursor(cursorAction, modifiers);
    // A table's own Home and End go along the row's cells; with Ctrl to the
    // first or last cell of the table. The row is taken from there, the
    // column kept, so that the arrow keys after it do not scroll sideways.
    const QModelIndex target = BaseTableView::moveCursor(cursorAction, modifiers | Qt::ControlModifier);
    const QModelIndex current = currentIndex();
    if (!target.isValid() || !current.isValid() || isColumnHidden(current.column()))
        return target;
    return model()->index(target.row(), current.column(), rootIndex());
}

QList<QRect> alternateBandsBeyondCells(const QRect& viewport, int cellsRight, int firstRowTop, int rowCount,
                                       int rowHeight)
{
    QList<QRect> bands;
    if (rowHeight <= 0 || viewport.isEmpty())
        return bands;
    int row = std::max(0, (viewport.top() - firstRowTop) / rowHeight);
    for (int top = firstRowTop + row * rowHeight; top <= viewport.bottom(); ++row, top += rowHeight) {
        if (row % 2 == 0)
            continue;
        const int left = row < rowCount ? std::max(cellsRight, viewport.left()) : viewport.left();
        if (left <= viewport.right())
            bands.append(QRect(left, top, viewport.right() - left + 1, rowHeight));
    }
    return bands;
}

void FlowListTableView::setPaintBudget(std::chrono::milliseconds budget)
{
    paintBudget_ = budget;
}

bool FlowListTableView::paintsIntoWindow(QPainter& painter) const
{
    // A grab or a render must come out whole; only the window's own
    // backing store can show blank rows for a turn.
    QBackingStore* store = window() ? window()->backingStore() : nullptr;
    return store && painter.paintEngine() && painter.paintEngine()->paintDevice() == store->paintDevice();
}

void FlowListTableView::paintEvent(QPaintEvent* event)
{
    // What ran before the paint in this turn of the loop (a delivery, a
    // sort's slice) held it too.
    const auto now = std::chrono::steady_clock::now();
    const auto started = std::min(EventLoopTurn::started().value_or(now), now);
    const QRegion region = event->region();
    const int rowHeight = verticalHeader()->defaultSectionSize();
    const int rows = model() ? model()->rowCount() : 0;
    bool intoWindow = false;
    {
        QPainter probe(viewport());
        if (paintsIntoWindow(probe)) {
            intoWindow = true;
            // A new or resized backing store, a viewport moved in it:
            // nothing it holds is known.
            const QBackingStore* store = window()->backingStore();
            const WindowPixels pixels {store,
                                       store->size(),
                                       viewport()->mapTo(window(), QPoint(0, 0)),
                                       viewport()->size(),
                                       viewport()->devicePixelRatioF(),
                                       rowHeight};
            if (pixels != windowPixels_) {
                forgetPixels();
                windowPixels_ = pixels;
            }
            deferredRows_ -= region;
        }
    }
    QRegion kept; // left as it was: rows showing their own cells, until their turn
    if (!intoWindow || rowHeight <= 0 || rows <= 0) {
        paintRows(region, false);
        if (intoWindow) {
            ownRows_ |= region;
            blankRows_ -= region;
        }
    } else {
        // Slices of whole rows, from the end the user is looking at: the
        // bottom when the view sits at its end (the newest rows while it
        // follows them), else the top. A slice of new rows builds every
        // cell: 32 rows of them took up to 100 ms, and the first slice is
        // painted whatever the budget.
        constexpr int kSliceRows = 8;
        const int firstRowTop = rowViewportPosition(0);
        const QRect bounds = region.boundingRect();
        const int first = std::max(0, (bounds.top() - firstRowTop) / rowHeight);
        const int last = (bounds.bottom() - firstRowTop) / rowHeight;
        const QScrollBar* bar = verticalScrollBar();
        const bool fromBottom = bar->maximum() > 0 && bar->value() == bar->maximum();
        const int slices = (last - first) / kSliceRows + 1;
        struct Slice {
            QRegion part;
            int firstRow;
        };
        // Rows that do not show their own cells go first: a refresh of
        // every row each turn must not keep a blank row waiting.
        std::vector<Slice> order;
        std::vector<Slice> stale;
        for (int i = 0; i < slices; ++i) {
            const int slice = fromBottom ? slices - 1 - i : i;
            const int top = firstRowTop + (first + slice * kSliceRows) * rowHeight;
            QRegion part = region & QRect(bounds.left(), top, bounds.width(), kSliceRows * rowHeight);
            if (slice == 0 && top > bounds.top())
                part |= region & QRect(bounds.left(), bounds.top(), bounds.width(), top - bounds.top());
            if (part.isEmpty())
                continue;
            const bool own = (part - ownRows_).isEmpty();
            (own ? stale : order).push_back({std::move(part), first + slice * kSliceRows});
        }
        // Out-of-date rows take turns, each paint going on after the last
        // one's, so that refreshes faster than a page leave none behind.
        auto next = std::find_if(stale.begin(), stale.end(), [&](const Slice& slice) {
            return fromBottom ? slice.firstRow < staleRowsPainted_ : slice.firstRow > staleRowsPainted_;
        });
        std::rotate(stale.begin(), next == stale.end() ? stale.begin() : next, stale.end());
        const size_t firstStale = order.size();
        std::move(stale.begin(), stale.end(), std::back_inserter(order));
        QRegion deferred;
        for (size_t i = 0; i < order.size(); ++i) {
            const Slice& slice = order[i];
            if (i > 0 && std::chrono::steady_clock::now() - started >= paintBudget_) {
                deferred |= slice.part;
                continue;
            }
            // Rings were drawn over blank rows.
            paintRows(slice.part, contextMenuRows_.empty() && (slice.part - blankRows_).isEmpty());
            ownRows_ |= slice.part;
            blankRows_ -= slice.part;
            if (i >= firstStale)
                staleRowsPainted_ = slice.firstRow;
        }
        if (!deferred.isEmpty()) {
            kept = deferred & ownRows_;
            // Rows blank already need no fill again (a fill of a tall
            // window's rows each turn took a seventh of a page's paints).
            if (const QRegion blank = deferred - kept - blankRows_; !blank.isEmpty()) {
                paintBlankRows(blank);
                blankRows_ |= blank;
            }
            deferredRows_ |= deferred & viewport()->rect();
            if (!deferredPaint_.isActive())
                deferredPaint_.start();
        }
    }
    if (deferredRows_.isEmpty())
        staleRowsPainted_ = -1;
    if (contextMenuRows_.empty())
        return;
    QPainter painter(viewport());
    if (!kept.isEmpty())
        painter.setClipRegion(region - kept); // their rings are there already
    for (std::int64_t row : contextMenuRows_)
        drawContextMenuRing(painter, static_cast<int>(row));
}

bool FlowListTableView::viewportEvent(QEvent* event)
{
    // Hidden, its place in the window is another widget's to paint.
    if (event->type() == QEvent::Hide)
        forgetPixels();
    if (event->type() != QEvent::Resize)
        return BaseTableView::viewportEvent(event);
    // A list that stands at its end stays there when it gets shorter: the
    // window's first layout splits it after the first rows arrived, and the
    // rows that come later are followed only while the last is in view. A
    // list that fits stands at its end too, as an empty one does for the
    // rows that arrive. A selected row that was in view stays in view: a
    // divider dragged does not scroll the user's choice away.
    const QSize before = static_cast<QResizeEvent*>(event)->oldSize();
    const QScrollBar* bar = verticalScrollBar();
    const bool followsEnd = before.isValid() && before.height() > viewport()->height()
                            && bar->value() == bar->maximum();
    const QModelIndex current = currentIndex();
    const bool selected = current.isValid() && selectionModel()->isRowSelected(current.row(), current.parent());
    const int currentTop = selected ? rowViewportPosition(current.row()) : -1;
    const bool currentShown = currentTop >= 0 && currentTop + rowHeight(current.row()) <= before.height();
    const bool handled = BaseTableView::viewportEvent(event);
    if (followsEnd) {
        scrollToBottom();
        if (currentShown)
            scrollTo(current, QAbstractItemView::EnsureVisible);
    }
    return handled;
}

void FlowListTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    BaseTableView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    const int rowHeight = verticalHeader()->defaultSectionSize();
    const QRect rows = QRect(0, -verticalOffset() + topLeft.row() * rowHeight, viewport()->width(),
                             (bottomRight.row() - topLeft.row() + 1) * rowHeight)
                       & viewport()->rect();
    if (model_ && model_->isRefreshingRows()) {
        // Qt's update stops at the last column: the stripe beside it would
        // take a slice's turn of its own when its row waits.
        if (!rows.isEmpty())
            viewport()->update(rows);
    } else {
        // Other changes (a sort in place) give the rows other flows; their
        // stripes stay.
        ownRows_ -= rows;
    }
}

void FlowListTableView::reset()
{
    forgetPixels();
    BaseTableView::reset();
}

void FlowListTableView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    forgetPixels(start); // the rows below move down
    BaseTableView::rowsInserted(parent, start, end);
}

void FlowListTableView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    forgetPixels(start);
    BaseTableView::rowsAboutToBeRemoved(parent, start, end);
}

void FlowListTableView::forgetPixels(int row)
{
    const int top = -verticalOffset() + row * verticalHeader()->defaultSectionSize();
    if (row <= 0 || top <= 0) {
        ownRows_ = QRegion();
        blankRows_ = QRegion();
        return;
    }
    const QRect below(0, top, viewport()->width(), std::max(0, viewport()->height() - top));
    ownRows_ -= below;
    blankRows_ -= below;
}

void FlowListTableView::paintBlankRows(const QRegion& region)
{
    QPainter painter(viewport());
    painter.setClipRegion(region);
    const QBrush base = viewport()->palette().brush(viewport()->backgroundRole());
    const QBrush alternate = palette().brush(QPalette::AlternateBase);
    const QRect area = region.boundingRect();
    const int rowHeight = verticalHeader()->defaultSectionSize();
    const int firstRowTop = rowViewportPosition(0);
    int row = std::max(0, (area.top() - firstRowTop) / rowHeight);
    for (int top = firstRowTop + row * rowHeight; top <= area.bottom(); ++row, top += rowHeight)
        painter.fillRect(QRect(area.left(), top, area.width(), rowHeight),
                         alternatingRowColors() && row % 2 == 1 ? alternate : base);
}

void FlowListTableView::paintRows(const QRegion& region, bool backgroundDrawn)
{
    if (paintCells(region, backgroundDrawn))
        return;
    QHeaderView* header = horizontalHeader();
    const QRect area = region.boundingRect();
    const int rowHeight = verticalHeader()->defaultSectionSize();
    const int rows = model() ? model()->rowCount() : 0;
    const int firstRowTop = rows > 0 ? rowViewportPosition(0) : -verticalOffset();
    const int lastColumn = header->count() > 0 ? header->logicalIndex(header->count() - 1) : -1;
    const int cellsRight = lastColumn >= 0
                               ? header->sectionViewportPosition(lastColumn) + header->sectionSize(lastColumn)
                               : 0;
    {
        QPainter painter(viewport());
        if (region.rectCount() > 1)
            painter.setClipRegion(region);
        // What the viewport's erase painted.
        painter.fillRect(area, viewport()->palette().brush(viewport()->backgroundRole()));
        // Qt stripes only the cells: a window wider than the columns, or
        // longer than the rows, would show plain gaps beside and below them.
        if (alternatingRowColors() && lastColumn >= 0 && rowHeight > 0) {
            const QBrush alternate = palette().brush(QPalette::AlternateBase);
            for (const QRect& band : alternateBandsBeyondCells(area, cellsRight, firstRowTop, rows, rowHeight)) {
                if (region.intersects(band))
                    painter.fillRect(band, alternate);
            }
        }
    }
    QPaintEvent part(region);
    BaseTableView::paintEvent(&part);
}

bool FlowListTableView::paintCells(const QRegion& region, bool backgroundDrawn)
{
    // What QTableView::paintEvent draws, less a copy of the option and the
    // style's look-ups per cell, with each pixel's background filled once:
    // a row's stripe beside its cells and under those the style leaves as
    // they are, the alternate rows' cells one by one just before their
    // text (as the style's row panel fills them), and nothing under rows a
    // later turn paints over their blank stripes. No hover state: the
    // cell painter draws none.
    QAbstractItemModel* items = model();
    const int rowHeight = verticalHeader()->defaultSectionSize();
    const QString styleName = style()->name();
    // Qt's desktop styles fill a row's panel plainly (the selection, or the
    // alternate colour); other styles draw it.
    if (!items || !alternatingRowColors() || showGrid() || isRightToLeft() || dragDropMode() != NoDragDrop
        || verticalHeader()->sectionsHidden() || verticalHeader()->sectionsMoved() || rowHeight <= 0
        || (styleName.compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0
            && styleName.compare(QLatin1String("windows"), Qt::CaseInsensitive) != 0))
        return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The row panel's colours, as the style picks them.
    QPalette::ColorGroup group = isEnabled() ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !option.state.testFlag(QStyle::State_Active))
        group = QPalette::Inactive;
    const QBrush base = viewport()->palette().brush(viewport()->backgroundRole());
    const QBrush alternate = option.palette.brush(group, QPalette::AlternateBase);
    const QBrush highlight = option.palette.brush(group, QPalette::Highlight);
    // Opaque, and the blank rows' stripes the same as the cells': nothing
    // shows through from under the cells.
    if (base.style() != Qt::SolidPattern || !base.isOpaque() || alternate.style() != Qt::SolidPattern
        || !alternate.isOpaque() || highlight.color().alpha() != 255
        || alternate != palette().brush(QPalette::AlternateBase))
        return false;
    QHeaderView* header = horizontalHeader();
    const int rows = items->rowCount(rootIndex());
    const int firstRowTop = rows > 0 ? rowViewportPosition(0) : -verticalOffset();
    const bool selectionFilled = style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, &option, this);
    const QStyle::State state = option.state;
    const QModelIndex current = (hasFocus() || viewport()->hasFocus()) ? currentIndex() : QModelIndex();
    const QItemSelectionModel* selection = selectionModel();

    struct Column {
        int logical;
        int left;
        int width;
    };
    std::vector<Column> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            columns.push_back({logical, header->sectionViewportPosition(logical), header->sectionSize(logical)});
    }
    const int cellsRight = columns.empty() ? 0 : columns.back().left + columns.back().width;

    QPainter painter(viewport());
    // A cell in two of the region's rectangles is painted once.
    const QRect bounds = region.boundingRect();
    const int boundsFirstRow = std::max(0, (bounds.top() - firstRowTop) / rowHeight);
    const int boundsRows = std::max(0, (bounds.bottom() - firstRowTop) / rowHeight - boundsFirstRow + 1);
    std::vector<bool> drawn(region.rectCount() > 1 ? static_cast<size_t>(boundsRows) * columns.size() : 0);
    for (const QRect& area : region) {
        const int firstRow = std::max(0, (area.top() - firstRowTop) / rowHeight);
        const auto firstColumn = std::partition_point(columns.begin(), columns.end(), [&](const Column& column) {
            return column.left + column.width <= area.left();
        });
        for (int row = firstRow, top = firstRowTop + firstRow * rowHeight; top <= area.bottom();
             ++row, top += rowHeight) {
            const bool odd = row % 2 == 1;
            if (row >= rows) {
                if (!backgroundDrawn)
                    painter.fillRect(QRect(area.left(), top, area.width(), rowHeight), odd ? alternate : base);
                continue;
            }
            if (!backgroundDrawn) {
                // Beside the cells, and under an even row's cells, filled first.
                const int stripeLeft = odd ? std::max(area.left(), cellsRight) : area.left();
                if (stripeLeft <= area.right())
                    painter.fillRect(QRect(stripeLeft, top, area.right() - stripeLeft + 1, rowHeight),
                                     odd ? alternate : base);
            }
            for (auto column = firstColumn; column != columns.end() && column->left <= area.right(); ++column) {
                if (!drawn.empty()) {
                    const size_t bit = static_cast<size_t>(row - boundsFirstRow) * columns.size()
                                       + static_cast<size_t>(column - columns.begin());
                    if (drawn[bit])
                        continue;
                    drawn[bit] = true;
                }
                const QModelIndex index = items->index(row, column->logical, rootIndex());
                if (!index.isValid())
                    continue;
                option.rect = QRect(column->left, top, column->width, rowHeight);
                option.features.setFlag(QStyleOptionViewItem::Alternate, odd);
                option.state = state;
                const bool selected = selection && selection->isSelected(index);
                if (selected)
                    option.state |= QStyle::State_Selected;
                if (state.testFlag(QStyle::State_Enabled)) {
                    QPalette::ColorGroup cellGroup = QPalette::Normal;
                    if (!items->flags(index).testFlag(Qt::ItemIsEnabled)) {
                        option.state &= ~QStyle::State_Enabled;
                        cellGroup = QPalette::Disabled;
                    }
                    if (option.palette.currentColorGroup() != cellGroup)
                        option.palette.setCurrentColorGroup(cellGroup);
                }
                if (index == current)
                    option.state |= QStyle::State_HasFocus;
                if (selected && selectionFilled)
                    painter.fillRect(option.rect, highlight);
                else if (odd && !backgroundDrawn)
                    painter.fillRect(option.rect, alternate);
                itemDelegateForIndex(index)->paint(&painter, option, index);
            }
        }
    }
    return true;
}

void FlowListTableView::updateGeometries()
{
    BaseTableView::updateGeometries();
    const int rowHeight = verticalHeader()->defaultSectionSize();
    if (model_ && rowHeight > 0)
        model_->setVisibleRowCount(viewport()->height() / rowHeight + 2); // rows cut at the top and bottom
}

void FlowListTableView::scrollContentsBy(int dx, int dy)
{
    // The viewport's pixels move with the scroll, blank rows included;
    // Qt moves none of a hidden viewport's, or one not updated.
    deferredRows_.translate(dx, dy);
    deferredRows_ &= viewport()->rect();
    if (viewport()->isVisible() && viewport()->updatesEnabled()) {
        ownRows_.translate(dx, dy);
        ownRows_ &= viewport()->rect();
        blankRows_.translate(dx, dy);
        blankRows_ &= viewport()->rect();
    } else {
        forgetPixels();
    }
    BaseTableView::scrollContentsBy(dx, dy);
}

void FlowListTableView::drawContextMenuRing(QPainter& painter, int row)
{
    const QRect visible = viewport()->rect();
    const int top = rowViewportPosition(row);
    const QRect rowRect(visible.left(), top, visible.width(), rowHeight(row));
    if (top < 0 && top + rowRect.height() <= 0)
        return;
    if (!rowRect.intersects(visible))
        return;
    const QItemSelectionModel* selection = selectionModel();
    const auto isSelected = [&](int r) {
        return selection && r >= 0 && r < model()->rowCount() && selection->isRowSelected(r, {});
    };
    QRectF frame = QRectF(rowRect).adjusted(1, 1, -1, -1);
    // Open towards a selected neighbour: the edge goes out of the clip
    // (selected row), half out (focused table) or stays (elsewhere).
    const double e = isSelected(row) ? 2 : (hasFocus() && window()->isActiveWindow() ? 1 : 0);
    if (isSelected(row - 1))
        frame.setTop(frame.top() - e);
    if (isSelected(row + 1))
        frame.setBottom(frame.bottom() + e);
    painter.save();
    painter.setClipRect(rowRect);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    painter.restore();
}

} // namespace vardun

#include "moc_FlowListTableView.cpp"
