#include "editor/DummyScrollView.h"

#include "editor/EditorBridge.h"
#include "editor/EditorTypes.h"

#include <QGridLayout>
#include <QScrollBar>

namespace vardun {

DummyScrollView::DummyScrollView(QWidget* parent)
    : QWidget(parent), vertical_(new QScrollBar(Qt::Vertical, this)), horizontal_(new QScrollBar(Qt::Horizontal, this))
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(vertical_, 0, 1);
    grid->addWidget(horizontal_, 1, 0);
    vertical_->hide();
    horizontal_->hide();
    vertical_->setFocusPolicy(Qt::NoFocus);
    horizontal_->setFocusPolicy(Qt::NoFocus);
    connect(vertical_, &QScrollBar::valueChanged, this, [this] { barMoved(); });
    connect(horizontal_, &QScrollBar::valueChanged, this, [this] { barMoved(); });
}

void DummyScrollView::setContentWidget(QWidget* content)
{
    content_ = content;
    static_cast<QGridLayout*>(layout())->addWidget(content, 0, 0);
}

QSize DummyScrollView::contentSize() const
{
    return content_ ? content_->size() : QSize();
}

void DummyScrollView::setDocumentSize(QSize size)
{
    documentSize_ = size.expandedTo(contentSize());
    updateBars();
}

void DummyScrollView::scrollPassively(QPoint origin)
{
    scrollPassively_ = true;
    horizontal_->setValue(origin.x());
    vertical_->setValue(origin.y());
    scrollPassively_ = false;
}

void DummyScrollView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    documentSize_ = documentSize_.expandedTo(contentSize());
    updateBars();
}

void DummyScrollView::updateBars()
{
    const QSize visible = contentSize();
    scrollPassively_ = true;
    vertical_->setRange(0, std::max(0, documentSize_.height() - visible.height()));
    vertical_->setPageStep(std::max(1, visible.height()));
    vertical_->setSingleStep(20);
    horizontal_->setRange(0, std::max(0, documentSize_.width() - visible.width()));
    horizontal_->setPageStep(std::max(1, visible.width()));
    horizontal_->setSingleStep(20);
    scrollPassively_ = false;
    vertical_->setVisible(vertical_->maximum() > 0);
    horizontal_->setVisible(horizontal_->maximum() > 0);
}

void DummyScrollView::barMoved()
{
    if (scrollPassively_ || !delegate_)
        return;
    EditorBridge* bridge = delegate_->editorBridge();
    if (!bridge)
        return;
    try {
        bridge->evaluate(EditorCall::ScrollContent(QPointF(horizontal_->value(), vertical_->value())));
    } catch (...) {
        // The bars stay in step with the page's next report.
        logEditorFailure("scrolling the editor");
    }
}

} // namespace vardun

#include "moc_DummyScrollView.cpp"
