#pragma once

// A pop-up opened by a button. A press outside a pop-up closes it and is
// then handed on to what lies under it; landing on the opening button,
// that would open the pop-up again at once, so there the press only
// closes it.

#include <QFrame>
#include <QPointer>

namespace vardun {

class AnchoredPopup : public QFrame {
public:
    AnchoredPopup(QWidget* anchor, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> anchor_;
};

} // namespace vardun
