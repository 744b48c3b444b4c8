#include "filter_editor/CriteriaListView.h"

#include "filter_editor/CriteriaHeaderView.h"
#include "filter_editor/CriterionRowView.h"
#include "filter_editor/model/FilterEditorModel.h"
#include "foundation/widgets/Colors.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vardun {

namespace {

constexpr int kCriteriaRowHeight = 32;
constexpr int kCriteriaRowGap = 4;

} // namespace

CriteriaListView::CriteriaListView(FilterEditorModel& model, QWidget* parent)
    : QWidget(parent), model_(model), header_(new CriteriaHeaderView(model.rule(), this)), rowsLayout_(new QVBoxLayout)
{
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(0);
    layout->addWidget(header_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(kCriteriaRowGap);
    layout->addLayout(rowsLayout_);
    layout->addStretch(1);
    connect(header_, &CriteriaHeaderView::arrangeRequested, this, [this] {
        model_.arrange();
        reload();
    });
    reload();
}

std::vector<CriterionRowView*> CriteriaListView::rows() const
{
    std::vector<CriterionRowView*> ordered;
    for (int i = 0; i < rowsLayout_->count(); ++i)
        if (auto* row = qobject_cast<CriterionRowView*>(rowsLayout_->itemAt(i)->widget()))
            ordered.push_back(row);
    return ordered;
}

void CriteriaListView::reload()
{
    const auto& criteria = model_.rule()->criteria();
    std::map<const FilterCriterion*, CriterionRowView*> kept;
    for (const auto& criterion : criteria) {
        auto found = rows_.find(criterion.get());
        CriterionRowView* row = nullptr;
        if (found != rows_.end()) {
            row = found->second;
            rows_.erase(found);
        } else {
            row = new CriterionRowView(criterion, this);
            row->setFixedHeight(kCriteriaRowHeight);
            row->installEventFilter(this);
            connect(row, &CriterionRowView::removeRequested, this, &CriteriaListView::remove);
            connect(row, &CriterionRowView::addRequested, this, &CriteriaListView::add);
        }
        kept.emplace(criterion.get(), row);
    }
    for (auto& [criterion, row] : rows_) {
        row->hide();
        row->deleteLater();
    }
    while (rowsLayout_->count() > 0)
        delete rowsLayout_->takeAt(0);
    for (const auto& criterion : criteria) {
        CriterionRowView* row = kept.at(criterion.get());
        rowsLayout_->addWidget(row);
        row->setSingleVisible(model_.isSingleVisible());
        row->show();
    }
    rows_ = std::move(kept);
}

std::optional<size_t> CriteriaListView::indexOf(const CriterionRowView* row) const
{
    const auto& criteria = model_.rule()->criteria();
    for (size_t i = 0; i < criteria.size(); ++i)
        if (criteria[i] == row->criterion())
            return i;
    return std::nullopt;
}

void CriteriaListView::remove(CriterionRowView* row)
{
    if (const auto at = indexOf(row); at && model_.removeCriterion(*at))
        reload();
}

void CriteriaListView::add(CriterionRowView* row, bool duplicate)
{
    const auto at = indexOf(row);
    if (!at)
        return;
    if (const auto added = model_.addCriterion(*at, duplicate)) {
        reload();
        emit rowAdded(rows().at(*added));
    }
}

bool CriteriaListView::dropRow(size_t dragged, size_t proposed, bool onRow)
{
    const auto position = model_.dropPosition(dragged, proposed, onRow);
    if (!position || !model_.moveCriterion(dragged, *position))
        return false;
    reload();
    return true;
}

bool CriteriaListView::eventFilter(QObject* watched, QEvent* event)
{
    auto* row = qobject_cast<CriterionRowView*>(watched);
    if (!row)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            pressedRow_ = row;
            pressPosition_ = press->position().toPoint();
        }
    } else if (event->type() == QEvent::MouseMove && pressedRow_ == row) {
        auto* move = static_cast<QMouseEvent*>(event);
        if ((move->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
            pressedRow_ = nullptr;
            auto* mime = new QMimeData;
            mime->setData(QString::fromLatin1(kCriterionRowMimeType),
                          row->criterion()->id().toString(QUuid::WithoutBraces).toUtf8());
            auto* drag = new QDrag(row);
            drag->setMimeData(mime);
            drag->setPixmap(row->grab());
            drag->setHotSpot(pressPosition_);
            drag->exec(Qt::MoveAction);
            gapLineY_ = -1;
            update();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        pressedRow_ = nullptr;
    }
    return QWidget::eventFilter(watched, event);
}

std::pair<size_t, bool> CriteriaListView::dropTarget(int y) const
{
    const auto ordered = rows();
    for (size_t i = 0; i < ordered.size(); ++i) {
        const QRect frame = ordered[i]->geometry();
        if (y < frame.top())
            return {i, false};
        if (y < frame.bottom())
            return {i, true};
    }
    return {ordered.size(), false};
}

std::optional<size_t> CriteriaListView::draggedRow(const QDropEvent* event) const
{
    const auto* mime = event->mimeData();
    if (!mime || !mime->hasFormat(QString::fromLatin1(kCriterionRowMimeType)))
        return std::nullopt;
    auto* source = qobject_cast<CriterionRowView*>(event->source());
    if (!source || source->parentWidget() != this)
        return std::nullopt;
    return indexOf(source);
}

void CriteriaListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasFormat(QString::fromLatin1(kCriterionRowMimeType)))
        event->acceptProposedAction();
}

void CriteriaListView::dragMoveEvent(QDragMoveEvent* event)
{
    const auto dragged = draggedRow(event);
    if (!dragged) {
        // A row of another editor: offered while hovering, refused on drop.
        event->acceptProposedAction();
        return;
    }
    const auto [proposed, onRow] = dropTarget(event->position().toPoint().y());
    const auto position = model_.dropPosition(*dragged, proposed, onRow);
    if (!position) {
        event->ignore();
        gapLineY_ = -1;
    } else {
        event->acceptProposedAction();
        const auto ordered = rows();
        gapLineY_ = *position < ordered.size() ? ordered[*position]->geometry().top() - kCriteriaRowGap / 2
                                               : ordered.back()->geometry().bottom() + kCriteriaRowGap / 2;
    }
    update();
}

void CriteriaListView::dragLeaveEvent(QDragLeaveEvent*)
{
    gapLineY_ = -1;
    update();
}

void CriteriaListView::dropEvent(QDropEvent* event)
{
    gapLineY_ = -1;
    update();
    const auto dragged = draggedRow(event);
    if (!dragged) {
        event->ignore();
        return;
    }
    const auto [proposed, onRow] = dropTarget(event->position().toPoint().y());
    dropRow(*dragged, proposed, onRow);
    event->acceptProposedAction();
}

void CriteriaListView::paintEvent(QPaintEvent*)
{
    if (gapLineY_ < 0)
        return;
    QPainter painter(this);
    painter.fillRect(QRect(12, gapLineY_ - 1, width() - 24, 2), detailAccentColor(palette()));
}

} // namespace vardun

#include "moc_CriteriaListView.cpp"
