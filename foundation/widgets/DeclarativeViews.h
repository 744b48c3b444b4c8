#pragma once

// Small widgets, layouts and helpers shared by the views that were designed
// as declarative ones: colour shorthands, the system colour source, a dashed
// divider, an equal-width row, blur while disabled and size measuring.

#include "foundation/widgets/Appearance.h"

#include <QColor>
#include <QLayout>
#include <QList>
#include <QObject>
#include <QPen>
#include <QSize>
#include <QWidget>

#include <functional>

namespace vardun {

// ---- Colours ----------------------------------------------------------------

// The colour with its opacity multiplied by the factor.
inline QColor withOpacity(QColor color, double factor)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * factor));
    return color;
}
inline QColor withSecondaryOpacity(const QColor& color)
{
    return withOpacity(color, 0.5);
}
inline QColor withTertiaryOpacity(const QColor& color)
{
    return withOpacity(color, 0.25);
}
inline QColor withQuaternaryOpacity(const QColor& color)
{
    return withOpacity(color, 0.18);
}

// The colours that follow the desktop's theme. objectWillChange() fires when
// the application palette changes, so views observing it read the colours
// again. Main thread only; lives until the application object goes.
class SystemColors final : public QObject {
    Q_OBJECT

public:
    static SystemColors& shared();

    // The accent of bezels: the palette's highlight, read anew on each call.
    QColor bezelAccentColor() const;

signals:
    void objectWillChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SystemColors();
};

// ---- Views and layouts ---------------------------------------------------------

// A horizontal dashed line, 1 pixel high, across the offered width. `dash`
// holds the lengths of painted and skipped runs; an empty one draws a solid
// line, an odd count repeats once to make pairs.
class DashedDivider final : public QWidget {
public:
    explicit DashedDivider(QList<qreal> dash, QWidget* parent = nullptr);

    const QList<qreal>& dash() const { return dash_; }
    // The pen the line is stroked with: gray at 0.45 opacity on a light
    // palette, 0.3 on a dark one.
    static QPen pen(const QList<qreal>& dash, Appearance appearance);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<qreal> dash_;
};

// A row in which every widget gets a slot as wide as the widest and as high
// as the highest size hint among them, centred on the row's middle. Its size
// is that slot times the count plus the spacings, whatever room it is given.
// The spacing is the layout's, else the style's between the two controls.
class EqualWidthHStack final : public QLayout {
public:
    explicit EqualWidthHStack(QWidget* parent = nullptr) : QLayout(parent) {}
    ~EqualWidthHStack() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override { return sizeHint(); }
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;

private:
    QList<QLayoutItem*> visibleItems() const;
    QSize slotSize(const QList<QLayoutItem*>& items) const;
    int spacingAfter(const QList<QLayoutItem*>& items, qsizetype index) const;

    QList<QLayoutItem*> items_;
};

// Disables the widget and blurs it with `radius` while `disabled` holds;
// otherwise enables it and takes the blur off (an effect set by someone
// else stays).
void blurDisabled(QWidget& widget, bool disabled, double radius);

// Calls `action` with the widget's size after each layout that changed it
// (the first one included). Deleting the returned object, a child of the
// widget, stops it.
QObject* measureSize(QWidget& widget, std::function<void(QSize)> action);

} // namespace vardun
