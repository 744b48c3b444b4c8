#include "hosting/FlowListHost.h"

#include <QObject>
#include <QVariant>
#include <QWidget>

namespace vardun {

namespace {
constexpr const char* kFlowListHostProperty = "vardunFlowListHost";
} // namespace

FlowListHost* FlowListHost::containing(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (auto* host = dynamic_cast<FlowListHost*>(widget->property(kFlowListHostProperty).value<QObject*>()))
            return host;
    }
    return nullptr;
}

void FlowListHost::setHost(QWidget& window, FlowListHost* host)
{
    window.setProperty(kFlowListHostProperty, host ? QVariant::fromValue(host->hostObject()) : QVariant());
}

} // namespace vardun
