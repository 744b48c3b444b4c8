#pragma once

// Buttons that draw only their label, the standard button of sheets, and
// the link from a widget to the window that shows it.

#include "foundation/widgets/Appearance.h"

#include <QAbstractButton>
#include <QColor>
#include <QPainterPath>
#include <QPushButton>

#include <functional>

namespace vardun {

// How a plain button's label changes while pressed: its brightness shifts by
// an amount chosen per appearance (positive brightens, negative darkens).
struct MacOSPlainButtonStyle {
    double lightPressedColorShift = 0;
    double darkPressedColorShift = 0;

    double brightnessShift(bool pressed, Appearance appearance) const
    {
        if (!pressed)
            return 0;
        return appearance == Appearance::light ? lightPressedColorShift : darkPressedColorShift;
    }
};

// `shift` added to each colour component (of 1), clamped; alpha unchanged.
QColor shiftedBrightness(const QColor& color, double shift);

// A button that draws only its label (icon, then text, in the palette's
// button-text colour), brightness-shifted while pressed.
class PlainButton final : public QAbstractButton {
public:
    explicit PlainButton(const QString& text, MacOSPlainButtonStyle style, QWidget* parent = nullptr);

    const MacOSPlainButtonStyle& style() const { return style_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MacOSPlainButtonStyle style_;
};

// A button that draws only its text: in `color`, in `alternateColor` while
// pressed. It reacts to clicks inside `contentShape` only (non-zero winding;
// an empty shape means the whole button), and tells each change of its
// pressed state, not the state it starts in.
class StatefulBorderlessButton final : public QAbstractButton {
    Q_OBJECT

public:
    StatefulBorderlessButton(const QString& text, QColor color, QColor alternateColor, QPainterPath contentShape = {},
                             QWidget* parent = nullptr);

    bool isPressed() const { return pressed_; }
    QSize sizeHint() const override;

signals:
    void isPressedChanged(bool pressed);

protected:
    bool event(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    QColor alternateColor_;
    QPainterPath contentShape_;
    bool pressed_ = false;
};

// The standard action button of sheets: the title shown as given (an "&" is
// not a mnemonic), running `action` when clicked, taking all the width it is
// offered and never narrower than 48 pixels.
class SheetActionButton final : public QPushButton {
public:
    SheetActionButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);

    static constexpr int kMinimumWidth = 48;
};

// Keeps `binding` told of the window that shows `view`: called at once and
// then whenever the view (or one of its ancestors) moves to another window;
// null while the view has no parent. Deleting the returned object, a child of
// the view, stops it.
QObject* bindHostingWindow(QWidget& view, std::function<void(QWidget* window)> binding);

} // namespace vardun
