#include "ui_common/TrackingButtons.h"

#include "foundation/widgets/Images.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMetaMethod>

namespace vardun {

MouseTrackingButton::MouseTrackingButton(QWidget* parent) : QPushButton(parent) {}

void MouseTrackingButton::setMouseInside(bool inside)
{
    if (!isTrackingEnabled() || inside == isMouseInside_)
        return;
    isMouseInside_ = inside;
    if (inside)
        mouseEntered();
    else
        mouseExited();
}

void MouseTrackingButton::updateTrackingArea()
{
    if (!isTrackingEnabled() || !isVisible())
        return;
    setMouseInside(rect().contains(mapFromGlobal(QCursor::pos())));
}

void MouseTrackingButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    setMouseInside(true);
}

void MouseTrackingButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    setMouseInside(false);
}

void MouseTrackingButton::showEvent(QShowEvent* event)
{
    QPushButton::showEvent(event);
    updateTrackingArea();
}

void MouseTrackingButton::moveEvent(QMoveEvent* event)
{
    QPushButton::moveEvent(event);
    updateTrackingArea();
}

void MouseTrackingButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    updateTrackingArea();
}

ToggleButton::ToggleButton(const QIcon& image, const QIcon& alternateImage, QObject* target, const QByteArray& action,
                           QWidget* parent)
    : MouseTrackingButton(parent), offImage_(image), onImage_(alternateImage), userTarget_(target), userAction_(action)
{
    setFlat(true);
    setCheckable(true);
    connect(this, &QAbstractButton::clicked, this, &ToggleButton::buttonClicked);
    refreshImage();
}

void ToggleButton::setImage(const QIcon& image)
{
    offImage_ = image;
    refreshImage();
}

void ToggleButton::setAlternateImage(const QIcon& image)
{
    onImage_ = image;
    refreshImage();
}

void ToggleButton::setContentTintColor(const std::optional<QColor>& color)
{
    originalContentTintColor_ = color;
    refreshTint();
}

void ToggleButton::setAlternateContentTintColor(const std::optional<QColor>& color)
{
    alternateContentTintColor_ = color;
    refreshTint();
}

void ToggleButton::checkStateSet()
{
    MouseTrackingButton::checkStateSet();
    // A click shows its new state after the action has run.
    if (isClicking_)
        return;
    refreshImage();
    refreshTint();
}

void ToggleButton::nextCheckState()
{
    isClicking_ = true;
    MouseTrackingButton::nextCheckState();
    isClicking_ = false;
}

void ToggleButton::buttonClicked()
{
    if (userTarget_ && !userAction_.isEmpty()) {
        const QMetaObject* meta = userTarget_->metaObject();
        const int index = meta->indexOfMethod(QMetaObject::normalizedSignature(userAction_.constData()));
        if (index >= 0)
            meta->method(index).invoke(userTarget_, Qt::DirectConnection, Q_ARG(QObject*, this));
    }
    refreshImage();
    refreshTint();
}

void ToggleButton::refreshImage()
{
    const QIcon& shown = isChecked() ? onImage_ : offImage_;
    setIcon(shownTint_ ? tinted(shown, *shownTint_) : shown);
}

void ToggleButton::refreshTint()
{
    shownTint_ = isChecked() && alternateContentTintColor_ ? alternateContentTintColor_ : originalContentTintColor_;
    refreshImage();
}

PanelCloseButton::PanelCloseButton(QWidget* parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

PointingHandButton::PointingHandButton(QWidget* parent) : QPushButton(parent)
{
    setCursor(Qt::PointingHandCursor);
}

} // namespace vardun

#include "moc_TrackingButtons.cpp"
