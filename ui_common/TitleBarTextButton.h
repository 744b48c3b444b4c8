#pragma once

// A borderless text button that looks like a capsule, for the title-bar
// areas of the custom filter editor and the rules window (Qt has no
// title-bar accessories: it sits in their toolbar area). In the main window
// it is filled with the accent and titled in white; elsewhere, and outside
// any window, filled with the system fill colour and titled in the text
// colour. Pressing shades the capsule. Always 28 pixels high.

#include <QMargins>
#include <QPushButton>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace vardun {

class LegacyTitlebarButton : public QPushButton {
    Q_OBJECT

public:
    explicit LegacyTitlebarButton(QWidget* parent = nullptr);
    // Clicking calls `member` of `receiver` (a slot or signal, given with
    // SLOT() or SIGNAL()) when both are given.
    LegacyTitlebarButton(const QString& title, const QObject* receiver, const char* member, QWidget* parent = nullptr);

    // The right 2 pixels lie outside the rectangle the button aligns by.
    bool isEdgeAligned() const { return isEdgeAligned_; }
    void setEdgeAligned(bool edgeAligned);
    QMargins alignmentRectInsets() const;

    void setTitle(const QString& title);
    QString title() const { return text(); }
    // The size of the title in its font, measured whenever it changes.
    std::optional<QSizeF> titleSize() const { return titleSize_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The capsule's fill: the accent in the main window, else the system
    // fill; shaded while pressed. None outside a window.
    std::optional<QColor> bezelColor() const;
    // White in the main window, else the palette's text colour.
    QColor titleColor() const;
    // Where a title of `titleSize` is drawn in `frame`: centred, x rounded,
    // the width rounded up.
    static QRectF titleRect(const QRectF& frame, const QSizeF& titleSize);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshTitle();

    bool isEdgeAligned_ = true;
    std::optional<QSizeF> titleSize_;
};

} // namespace vardun
