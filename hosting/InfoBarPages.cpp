#include "hosting/InfoBarPages.h"

#include "sessions/Session.h"

namespace vardun {

const InfoBarPageIdentifier& InfoBarPageIdentifier::noSelection()
{
    static const InfoBarPageIdentifier identifier(QStringLiteral("NoSelection"), QString());
    return identifier;
}

const InfoBarPageIdentifier& InfoBarPageIdentifier::flowOverview()
{
    static const InfoBarPageIdentifier identifier(QStringLiteral("FlowOverviewView"), QStringLiteral("Overview"));
    return identifier;
}

const InfoBarPageIdentifier& InfoBarPageIdentifier::multiFlowOverview()
{
    static const InfoBarPageIdentifier identifier(QStringLiteral("MultiFlowOverviewView"),
                                                  QStringLiteral("Multi Overview"));
    return identifier;
}

const InfoBarPageIdentifier& InfoBarPageIdentifier::gallery()
{
    static const InfoBarPageIdentifier identifier(QStringLiteral("GalleryView"), QStringLiteral("Gallery"));
    return identifier;
}

const InfoBarPageIdentifier& InfoBarPageIdentifier::sessionOverview()
{
    static const InfoBarPageIdentifier identifier(QStringLiteral("SessionOverviewView"), QStringLiteral("Overview"));
    return identifier;
}

InfoBarPageStates::InfoBarPageStates(std::shared_ptr<Session> session, PageFactory pageFactory)
    : session_(std::move(session)), pageFactory_(std::move(pageFactory))
{
}

InfoBarPageStates::Page InfoBarPageStates::selectedPage() const
{
    const auto count = session_->selectedFlows().value().size();
    if (count == 0)
        return std::nullopt;
    return count == 1 ? selectedPageForSingleSelection_.value() : selectedPageForMultipleSelection_.value();
}

void InfoBarPageStates::setSelectedPage(const Page& page)
{
    const auto count = session_->selectedFlows().value().size();
    if (count == 0)
        selectedPageForNoSelection_.send(std::nullopt);
    else if (count == 1)
        selectedPageForSingleSelection_.send(page);
    else
        selectedPageForMultipleSelection_.send(page);
}

Publisher<InfoBarPageStates::Page> InfoBarPageStates::selectedPagePublisher() const
{
    const std::vector<Publisher<Page>> choices {laterValues(selectedPageForNoSelection_),
                                                laterValues(selectedPageForSingleSelection_),
                                                laterValues(selectedPageForMultipleSelection_)};
    return Publisher<Page>([choices](Subscriber<Page> subscriber) {
        auto subscriptions = std::make_shared<std::vector<AnyCancellable>>();
        for (const Publisher<Page>& choice : choices)
            subscriptions->push_back(choice.sink(subscriber.onValue));
        return AnyCancellable([subscriptions] { subscriptions->clear(); });
    });
}

std::unique_ptr<FlowInspection> InfoBarPageStates::makePage(const InfoBarPageIdentifier& identifier) const
{
    return pageFactory_ ? pageFactory_(identifier) : nullptr;
}

} // namespace vardun
