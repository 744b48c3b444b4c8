#include "info_bar/InfoBarPageRegistry.h"

#include "info_bar/FlowOverviewViewController.h"

namespace vardun {

std::unique_ptr<FlowInspection> makeInfoBarPage(const InfoBarPageIdentifier& identifier, const WindowServices& services)
{
    if (identifier == InfoBarPageIdentifier::flowOverview())
        return std::make_unique<FlowOverviewViewController>(services);
    if (identifier == InfoBarPageIdentifier::multiFlowOverview() || identifier == InfoBarPageIdentifier::gallery()
        || identifier == InfoBarPageIdentifier::sessionOverview())
        return std::make_unique<EmptyInfoBarPage>();
    return nullptr;
}

} // namespace vardun
