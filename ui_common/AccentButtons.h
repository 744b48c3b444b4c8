#pragma once

// Two small buttons: a toggle whose image takes the accent colour while it is
// on, and a push button with a capsule border and a little extra width so
// its title keeps clear of the rounded ends.

#include <QColor>
#include <QIcon>
#include <QPushButton>
#include <QToolButton>

#include <optional>

namespace vardun {

// A checkable button with a third, mixed state. The image is tinted with
// accentColor() while the button is on and drawn as it is otherwise; the
// tint is worked out again on every change of state (by setState() or a
// click) and of palette, never merely because the button was made.
class AccentButton : public QToolButton {
    Q_OBJECT

public:
    explicit AccentButton(QWidget* parent = nullptr);

    // The untinted image; shown with the current tint.
    QIcon image() const { return image_; }
    void setImage(const QIcon& image);

    Qt::CheckState state() const;
    void setState(Qt::CheckState state);

    // The colour while on: the interactive control accent of the palette.
    virtual QColor accentColor() const;
    // None while off or mixed.
    const std::optional<QColor>& contentTintColor() const { return contentTintColor_; }
    void updateContentTintColor();

protected:
    void changeEvent(QEvent* event) override;

private:
    void showImage();

    QIcon image_;
    std::optional<QColor> contentTintColor_;
    bool mixed_ = false;
    bool settingState_ = false;
};

enum class ControlSize { mini, small, regular, large, extraLarge };

// The extra width of a capsule: 12 extra large, 10 large, 8 otherwise.
int capsuleExtraWidth(ControlSize size);

class CapsuleButton : public QPushButton {
    Q_OBJECT

public:
    enum class BorderShape { automatic, capsule };

    explicit CapsuleButton(const QString& title = {}, QWidget* parent = nullptr);

    BorderShape borderShape() const { return borderShape_; }
    void setBorderShape(BorderShape shape);
    ControlSize controlSize() const { return controlSize_; }
    void setControlSize(ControlSize size);

    // The push button's size, wider by capsuleExtraWidth() as a capsule.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BorderShape borderShape_ = BorderShape::capsule;
    ControlSize controlSize_ = ControlSize::regular;
};

} // namespace vardun
