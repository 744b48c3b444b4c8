#pragma once

// Small buttons: one that follows the pointer over it (the base of hover
// looks), an on/off image switch, a close button that never takes focus and
// one that shows the pointing hand.

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QPushButton>

#include <optional>

namespace vardun {

// Tells itself when the pointer enters and leaves its bounds, also when the
// button appears under a resting pointer or moves or resizes away from it
// (the bounds are checked anew on every show, move and resize), so hover
// looks are right at once. Each crossing is reported once.
class MouseTrackingButton : public QPushButton {
    Q_OBJECT

public:
    explicit MouseTrackingButton(QWidget* parent = nullptr);

    // Whether the button follows the pointer at all.
    virtual bool isTrackingEnabled() const { return true; }
    bool isMouseInside() const { return isMouseInside_; }

protected:
    // Hover hooks for subclasses; the base only records the state.
    virtual void mouseEntered() {}
    virtual void mouseExited() {}

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setMouseInside(bool inside);
    void updateTrackingArea();

    bool isMouseInside_ = false;
};

// An on/off switch with an image, and optionally a tint colour, per state.
// A click goes to the target and action its user set (the target held
// weakly; nothing is sent once it is gone, and the responder chain is not
// searched), then the button shows the image and tint of its new state.
// Never mixed, and never tracks the pointer.
class ToggleButton : public MouseTrackingButton {
    Q_OBJECT

public:
    // `action` is a method signature of the target taking the sender:
    // "toggleHex(QObject*)".
    ToggleButton(const QIcon& image, const QIcon& alternateImage, QObject* target, const QByteArray& action,
                 QWidget* parent = nullptr);

    bool isTrackingEnabled() const override { return false; }

    QObject* target() const { return userTarget_; }
    void setTarget(QObject* target) { userTarget_ = target; }
    const QByteArray& action() const { return userAction_; }
    void setAction(const QByteArray& action) { userAction_ = action; }

    // The image while off, and the alternate image while on.
    const QIcon& image() const { return offImage_; }
    void setImage(const QIcon& image);
    const QIcon& alternateImage() const { return onImage_; }
    void setAlternateImage(const QIcon& image);

    bool state() const { return isChecked(); }
    void setState(bool on) { setChecked(on); }

    // The tint while off, and while on without an alternate tint; none
    // shows the images as they are.
    std::optional<QColor> contentTintColor() const { return originalContentTintColor_; }
    void setContentTintColor(const std::optional<QColor>& color);
    std::optional<QColor> alternateContentTintColor() const { return alternateContentTintColor_; }
    void setAlternateContentTintColor(const std::optional<QColor>& color);

    // The tint shown now.
    std::optional<QColor> shownTintColor() const { return shownTint_; }

protected:
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void buttonClicked();
    void refreshImage();
    void refreshTint();

    QIcon offImage_;
    QIcon onImage_;
    std::optional<QColor> originalContentTintColor_;
    QPointer<QObject> userTarget_;
    QByteArray userAction_;
    std::optional<QColor> alternateContentTintColor_;
    std::optional<QColor> shownTint_;
    bool isClicking_ = false;
};

// Never takes keyboard focus. (Qt cannot keep a click from raising and
// activating an inactive window; the window manager decides that.)
class PanelCloseButton : public QPushButton {
    Q_OBJECT

public:
    explicit PanelCloseButton(QWidget* parent = nullptr);
};

// Shows the pointing-hand cursor over its whole bounds.
class PointingHandButton : public QPushButton {
    Q_OBJECT

public:
    explicit PointingHandButton(QWidget* parent = nullptr);
};

} // namespace vardun
