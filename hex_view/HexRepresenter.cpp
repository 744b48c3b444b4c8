#include "hex_view/HexRepresenter.h"

namespace vardun {

HexRepresenter::HexRepresenter(QObject* parent) : QObject(parent) {}

HexRepresenter::~HexRepresenter()
{
    if (controller_)
        controller_->removeRepresenter(this);
    delete view_.data();
}

QWidget* HexRepresenter::view()
{
    if (!view_)
        view_ = createView();
    return view_;
}

double HexRepresenter::minimumViewWidthForBytesPerLine(qint64) const
{
    return 0;
}

void HexRepresenter::controllerDidChange(HexProperties)
{
    if (view_)
        view_->update();
}

} // namespace vardun

#include "moc_HexRepresenter.cpp"
