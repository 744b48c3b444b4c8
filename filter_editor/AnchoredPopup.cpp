#include "filter_editor/AnchoredPopup.h"

#include <QMouseEvent>

namespace vardun {

AnchoredPopup::AnchoredPopup(QWidget* anchor, QWidget* parent) : QFrame(parent, Qt::Popup), anchor_(anchor)
{
    setFrameShape(QFrame::StyledPanel);
}

void AnchoredPopup::mousePressEvent(QMouseEvent* event)
{
    // Decided afresh on every press: a pop-up shown again keeps the flag.
    const QPoint global = event->globalPosition().toPoint();
    setAttribute(Qt::WA_NoMouseReplay, anchor_ && !rect().contains(event->position().toPoint())
                                           && anchor_->rect().contains(anchor_->mapFromGlobal(global)));
    QFrame::mousePressEvent(event);
}

} // namespace vardun
