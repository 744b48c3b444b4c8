#pragma once

// The bar along the bottom of an inspector (the hex find bar's view; the
// streaming inspectors' bars derive from it): a strip of
// "BottomActionBarBackground" with a 1-pixel hairline of
// "BottomActionBarSeparator" along its top edge. Both colours are looked up
// when drawn, so they follow the appearance.

#include <QWidget>

namespace vardun {

class BottomActionBarSeparator : public QWidget {
    Q_OBJECT

public:
    explicit BottomActionBarSeparator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class BottomActionBar : public QWidget {
    Q_OBJECT

public:
    explicit BottomActionBar(QWidget* parent = nullptr);

    // The hairline: leading, trailing and top edges of the bar, 1 high.
    BottomActionBarSeparator* separator() const { return separator_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    BottomActionBarSeparator* separator_;
};

} // namespace vardun
