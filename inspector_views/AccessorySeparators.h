#pragma once

// The short vertical dividers of the inspectors' bars: one between groups of
// controls in an action bar, one before the accessory controls of a message
// tab. Both look the same: the desktop's separator colour with ends rounded
// at 0.65. Their owners size them (1 x 14 is the usual). The colour is taken
// from the palette when painted, so it follows the appearance.

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace vardun {

// The separator colour of the desktop: the window text colour, faint.
QColor systemSeparatorColor(const QPalette& palette);

class AccessorySeparatorView : public QWidget {
    Q_OBJECT

public:
    static constexpr double cornerRadius = 0.65;

    explicit AccessorySeparatorView(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {1, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ActionBarAccessorySeparator final : public AccessorySeparatorView {
    Q_OBJECT

public:
    using AccessorySeparatorView::AccessorySeparatorView;
};

class MessageInspectorAccessorySeparator final : public AccessorySeparatorView {
    Q_OBJECT

public:
    using AccessorySeparatorView::AccessorySeparatorView;
};

} // namespace vardun
