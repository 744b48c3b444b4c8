#pragma once

// The plain bar behind an inspector's tab strip: white in the light
// appearance (the window shows through in the dark one), with a one-pixel
// line along its bottom edge.

#include <QWidget>

namespace vardun {

class ActionBar : public QWidget {
public:
    explicit ActionBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vardun
