#pragma once

// What the info bar needs of its pages: their identifiers, the page
// interface and the per-session page choices with the page factory. The
// pages themselves belong to the flow overview, which registers their
// factory at start; until then the factory makes none.

#include "foundation/utils/Publisher.h"
#include "foundation/utils/Subject.h"

#include <QHashFunctions>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace vardun {

class Flow;
class Session;

// A page of the info bar, equal and hashed by its raw value; the
// representation (the label it is offered under) plays no part in either.
class InfoBarPageIdentifier {
public:
    explicit InfoBarPageIdentifier(QString rawValue) : rawValue_(rawValue), representation_(std::move(rawValue)) {}
    InfoBarPageIdentifier(QString rawValue, QString representation)
        : rawValue_(std::move(rawValue)), representation_(std::move(representation))
    {
    }
    const QString& rawValue() const { return rawValue_; }
    const QString& representation() const { return representation_; }

    // "NoSelection": the placeholder, which no page class stands behind.
    static const InfoBarPageIdentifier& noSelection();
    static const InfoBarPageIdentifier& flowOverview();
    static const InfoBarPageIdentifier& multiFlowOverview();
    static const InfoBarPageIdentifier& gallery();
    static const InfoBarPageIdentifier& sessionOverview();

    friend bool operator==(const InfoBarPageIdentifier& a, const InfoBarPageIdentifier& b)
    {
        return a.rawValue_ == b.rawValue_;
    }

private:
    QString rawValue_;
    QString representation_;
};

inline size_t qHash(const InfoBarPageIdentifier& identifier, size_t seed = 0)
{
    return qHash(identifier.rawValue(), seed);
}

// An info bar page.
class FlowInspection {
public:
    virtual ~FlowInspection() = default;
    // The page's view; the info bar puts it into its page stack, which owns
    // it from then on unless the page is that view itself.
    virtual QWidget* viewController() = 0;
    // Forgets the flows shown.
    virtual void reset() = 0;
    // Shows the flows, possibly none.
    virtual void inspect(const std::vector<std::shared_ptr<Flow>>& flows) = 0;
};

// The pages a session's info bar shows for each kind of selection, and the
// factory of new pages. Main thread only.
class InfoBarPageStates {
public:
    using Page = std::optional<InfoBarPageIdentifier>;
    // A new page for the identifier, or none when none is registered.
    using PageFactory = std::function<std::unique_ptr<FlowInspection>(const InfoBarPageIdentifier&)>;

    // Without a factory no page is made.
    explicit InfoBarPageStates(std::shared_ptr<Session> session, PageFactory pageFactory = {});

    // Start values: none, flowOverview, none.
    CurrentValueSubject<Page>& selectedPageForNoSelection() { return selectedPageForNoSelection_; }
    CurrentValueSubject<Page>& selectedPageForSingleSelection() { return selectedPageForSingleSelection_; }
    CurrentValueSubject<Page>& selectedPageForMultipleSelection() { return selectedPageForMultipleSelection_; }

    // The choice for the session's current number of selected flows.
    Page selectedPage() const;
    // Stores the page as that choice; with nothing selected the page is
    // dropped and none is stored for the no-selection case. Publishes even
    // when the choice does not change.
    void setSelectedPage(const Page& page);
    // Every later change of any of the three choices.
    Publisher<Page> selectedPagePublisher() const;

    std::unique_ptr<FlowInspection> makePage(const InfoBarPageIdentifier& identifier) const;

private:
    std::shared_ptr<Session> session_;
    PageFactory pageFactory_;
    CurrentValueSubject<Page> selectedPageForNoSelection_ {std::nullopt};
    CurrentValueSubject<Page> selectedPageForSingleSelection_ {InfoBarPageIdentifier::flowOverview()};
    CurrentValueSubject<Page> selectedPageForMultipleSelection_ {std::nullopt};
};

// The values a current-value subject sends after the one it hands a new
// subscriber at once.
template <class T>
Publisher<T> laterValues(const CurrentValueSubject<T>& subject)
{
    return Publisher<T>([upstream = subject.publisher()](Subscriber<T> subscriber) {
        auto delivered = std::make_shared<bool>(false);
        return upstream.sink([delivered, onValue = std::move(subscriber.onValue)](const T& value) {
            if (std::exchange(*delivered, true))
                onValue(value);
        });
    });
}

} // namespace vardun
