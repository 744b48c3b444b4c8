#include "ui_common/EmptyStatePlaceholder.h"

#include <QEvent>
#include <QVBoxLayout>

#include <cmath>

namespace vardun {

namespace {

constexpr int kSideMargin = 12;
// The platform's spacing between a stack's views until a subclass sets one.
constexpr int kDefaultStackSpacing = 8;

} // namespace

double emptyStateBottomInset(double viewHeight, double arrangedHeight, bool hasImage)
{
    const double free = viewHeight - arrangedHeight;
    if (free <= 0)
        return 0;
    return std::floor(free / (hasImage ? 6 : 12));
}

QColor EmptyStateViewController::BackgroundView::backgroundColorToPaint() const
{
    if (backgroundColor && backgroundColorDrawingAppearances
        && backgroundColorDrawingAppearances->contains(appearanceOf(palette())))
        return *backgroundColor;
    return PlainBackgroundView::backgroundColorToPaint();
}

EmptyStateViewController::EmptyStateViewController(QWidget* parent)
    : QWidget(parent)
    , stackView_(new QWidget(this))
    , stackLayout_(new QVBoxLayout(stackView_))
    , imageView_(new QLabel(stackView_))
    , textField_(new QLabel(stackView_))
{
    imageView_->setAlignment(Qt::AlignCenter);
    textField_->setWordWrap(true);
    textField_->setAlignment(Qt::AlignCenter);
    textField_->setTextInteractionFlags(Qt::NoTextInteraction);
    stackLayout_->setContentsMargins(0, 0, 0, 0);
    stackLayout_->setSpacing(kDefaultStackSpacing);
    stackLayout_->addWidget(imageView_);
    stackLayout_->addWidget(textField_);
    imageView_->hide();
    // A new image or text asks the stack for a layout; the stack is placed again then.
    stackView_->installEventFilter(this);
}

void EmptyStateViewController::setBackgroundSettings(std::optional<EmptyStateBackgroundSettings> settings)
{
    backgroundSettings_ = std::move(settings);
    delete backgroundView_.data();
    if (!backgroundSettings_)
        return;
    auto* view = new BackgroundView(this);
    view->setMaterial(backgroundSettings_->backgroundMaterial);
    view->backgroundColor = backgroundSettings_->backgroundColor;
    view->backgroundColorDrawingAppearances = backgroundSettings_->backgroundColorDrawingAppearances;
    view->setGeometry(rect());
    view->lower();
    view->show();
    backgroundView_ = view;
}

int EmptyStateViewController::stackSpacing() const
{
    return stackLayout_->spacing();
}

void EmptyStateViewController::setStackSpacing(int spacing)
{
    stackLayout_->setSpacing(spacing);
}

QSize EmptyStateViewController::sizeHint() const
{
    const QSize stack = stackLayout_->sizeHint();
    return {stack.width() + 2 * kSideMargin, stack.height()};
}

void EmptyStateViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (backgroundView_)
        backgroundView_->setGeometry(rect());
    layoutStack();
}

bool EmptyStateViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == stackView_ && event->type() == QEvent::LayoutRequest)
        layoutStack();
    return QWidget::eventFilter(watched, event);
}

void EmptyStateViewController::layoutStack()
{
    const bool hasImage = !imageView_->pixmap().isNull();
    imageView_->setVisible(hasImage);

    const int side = std::min(kSideMargin, width() / 2);
    const int stackWidth = width() - 2 * side;
    const int imageHeight = hasImage ? imageView_->sizeHint().height() : 0;
    const int textHeight = textField_->hasHeightForWidth() ? textField_->heightForWidth(stackWidth)
                                                           : textField_->sizeHint().height();
    const int arranged = imageHeight + textHeight;
    bottomInset_ = static_cast<int>(emptyStateBottomInset(height(), arranged, hasImage));
    stackLayout_->setContentsMargins(0, 0, 0, bottomInset_);

    const int stackHeight = arranged + (hasImage ? stackLayout_->spacing() : 0) + bottomInset_;
    // Centred on the middle: the bottom inset lifts image and text above it.
    stackView_->setGeometry(side, (height() - stackHeight) / 2, stackWidth, stackHeight);
}

} // namespace vardun

#include "moc_EmptyStatePlaceholder.cpp"
