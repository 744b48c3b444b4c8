#include "hosting/FlowListHost.h"

#include <QObject>
#include <QVariant>
#include <QWidget>

namespace vardun {

namespace {
constexpr const char* kFlowListHostProperty = "vardunFlowListHost";
} // namespace

FlowListHost* FlowListHost::of(const QWidget* window)
{
    return window ? dynamic_cast<FlowListHost*>(window->property(kFlowListHostProperty).value<QObject*>()) : nullptr;
}

FlowListHost* FlowListHost::containing(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (FlowListHost* host = of(widget))
            return host;
    }
    return nullptr;
}

void FlowListHost::setHost(QWidget& window, FlowListHost* host)
{
    window.setProperty(kFlowListHostProperty, host ? QVariant::fromValue(host->hostObject()) : QVariant());
}

} // namespace vardun
