#pragma once

// The top of windows whose toolbar stands in for a title bar: the wash
// over that area, and lines under it.

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QMainWindow;
class QPainter;

namespace vardun {

// A wash of the accent over the toolbar area of `window` (the window's area
// below its menu bar and above its central widget, plus `extendedHeight`):
// full at the top edge, 0.9 of that `fadeOffset` below it, none from the
// area's bottom edge down. A plain painted wash, nothing behind it blurred;
// shown only in the light appearance while the window is the main one. It keeps itself
// behind the window's other children, over the window's area below the
// menu bar, and lets the mouse through. The toolbars (and, for an extended
// wash, a plain central widget) may fill their own background, so each gets
// a piece of the wash too, behind its controls.
class TitlebarGlassOverlay : public QWidget {
    Q_OBJECT

public:
    explicit TitlebarGlassOverlay(QMainWindow& window);

    double fadeOffset() const { return fadeOffset_; }
    void setFadeOffset(double offset);
    double extendedHeight() const { return extendedHeight_; }
    void setExtendedHeight(double height);

    // Whether the wash is drawn now.
    bool isGlassVisible() const { return glassVisible_; }
    // Where the wash starts (the menu bar's bottom edge) and how far down it
    // reaches, as the window is laid out now; none without a central widget.
    int titlebarTop() const;
    std::optional<double> titlebarHeight() const;
    // The accent highlighted by 0.25 at alpha 0.1; none when the palette's
    // accent is not a colour.
    static std::optional<QColor> tintColor(const QPalette& palette);

    // Paints the part of the wash that falls on `target`, a widget of the
    // window, with `painter` open on it.
    void paintWash(QPainter& painter, const QWidget& target) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateGlassVisibility();
    // The children of the window that may fill their own background: the
    // toolbars at the top, and the central widget under an extended wash.
    std::vector<QWidget*> washHosts() const;
    void adoptHosts();
    void updateWash();

    QMainWindow& window_;
    double fadeOffset_ = 20;
    double extendedHeight_ = 0;
    bool glassVisible_ = false;
    std::vector<QPointer<QWidget>> pieces_;
};

// One pixel high, as wide as it is given, in the named colour
// "TitlebarSeparator".
class TitlebarSeparator : public QWidget {
    Q_OBJECT

public:
    explicit TitlebarSeparator(QWidget* parent = nullptr);
    static QColor separatorColor(const QPalette& palette);
    QSize sizeHint() const override { return QSize(0, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A line in the thin split-view divider colour, as thick as it is given.
class VibrantTitlebarSeparator : public QWidget {
    Q_OBJECT

public:
    explicit VibrantTitlebarSeparator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vardun
