#include "hosting/InspectorChoice.h"

#include "core/flows/Flow.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/session_window/InspectorTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace vardun {
namespace {

using Category = SingleFlowNavigationCategory;
namespace Ids = InspectorIdentifiers;

const std::string kHtmlResponse = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n";

QStringList titles(const QList<NavigationItem>& items)
{
    QStringList result;
    for (const NavigationItem& item : items)
        result.append(item.title());
    return result;
}

std::shared_ptr<Flow> regularFlow()
{
    auto test = testing::makeTestFlow();
    test.respond(kHtmlResponse);
    return test.flow;
}

std::shared_ptr<Flow> webSocketFlow()
{
    return testing::makeTestFlow(testing::webSocketUpgradeRequest).flow;
}

std::shared_ptr<Flow> eventStreamFlow()
{
    auto test = testing::makeTestFlow();
    test.respond(testing::eventStreamResponse);
    return test.flow;
}

TEST(InspectorChoiceTest, FlowsGetTheSegmentsOfTheirKind)
{
    struct Case {
        const char* name;
        std::shared_ptr<Flow> flow;
        Category category;
        QStringList titles;
    };
    auto upgradeAnsweredWithStream = testing::makeTestFlow(testing::webSocketUpgradeRequest);
    upgradeAnsweredWithStream.respond(testing::eventStreamResponse);
    const QStringList basic {"Headers", "Request", "Response", "Combined"};
    const Case cases[] = {
        {"no response yet", testing::makeTestFlow().flow, Category::regular, basic},
        {"html response", regularFlow(), Category::regular, basic},
        {"websocket upgrade", webSocketFlow(), Category::webSocket, basic + QStringList {"WebSocket"}},
        {"event stream", eventStreamFlow(), Category::eventStream, basic + QStringList {"Event Stream"}},
        {"upgrade answered by a stream", upgradeAnsweredWithStream.flow, Category::webSocket,
         basic + QStringList {"WebSocket", "Event Stream"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(singleFlowNavigationCategory(*c.flow), c.category);
        EXPECT_EQ(titles(singleFlowNavigationItems(*c.flow)), c.titles);
    }
}

TEST(InspectorChoiceTest, SelectionsOfSeveralOrNoFlowsGetStatisticsOrNothing)
{
    EXPECT_TRUE(navigationItems({}).isEmpty());
    const QList<NavigationItem> several = navigationItems({regularFlow(), webSocketFlow()});
    ASSERT_EQ(several.size(), 1);
    EXPECT_EQ(several.front().identifier(), QVariant(QString::fromLatin1(Ids::multiStatistics)));
    EXPECT_EQ(several.front().title(), QStringLiteral("Statistics"));
}

TEST(InspectorChoiceTest, OffersMatchesTextIdentifiersOnly)
{
    const QList<NavigationItem> items {NavigationItem(QVariant(7), QStringLiteral("Headers")),
                                       inspectorNavigationItem(QString::fromLatin1(Ids::singleRequest))};
    EXPECT_TRUE(itemsOfferInspector(items, QString::fromLatin1(Ids::singleRequest)));
    EXPECT_FALSE(itemsOfferInspector(items, QString::fromLatin1(Ids::singleHeaders)));
    EXPECT_FALSE(itemsOfferInspector(items, QStringLiteral("7")));
}

// Each case: the choices made, in order, then the selection whose inspector
// is asked for.
TEST(InspectorChoiceTest, ChoosesTheInspectorOfASelection)
{
    enum class Selection { none, regular, webSocket, eventStream, several };
    struct Choice {
        const char* inspector; // Null records "no inspector".
        Category category;
    };
    struct Case {
        const char* name;
        std::vector<Choice> choices;
        Selection selection;
        const char* expected;
    };
    const Case cases[] = {
        {"no selection", {{Ids::singleResponse, Category::regular}}, Selection::none, Ids::noSelection},
        {"several flows", {{Ids::singleResponse, Category::regular}}, Selection::several, Ids::multiStatistics},
        {"nothing chosen yet", {}, Selection::regular, Ids::singleHeaders},
        {"last choice is offered by every kind",
         {{Ids::singleResponse, Category::regular}},
         Selection::webSocket,
         Ids::singleResponse},
        {"websocket choice falls back to an earlier one",
         {{Ids::combinedMessages, Category::regular}, {Ids::websocket, Category::webSocket}},
         Selection::regular,
         Ids::combinedMessages},
        {"websocket choice alone falls back to headers",
         {{Ids::websocket, Category::webSocket}},
         Selection::regular,
         Ids::singleHeaders},
        {"websocket flow gets websocket again",
         {{Ids::websocket, Category::webSocket}, {Ids::singleRequest, Category::regular}},
         Selection::webSocket,
         Ids::singleRequest},
        {"most recent offered wins over older ones",
         {{Ids::websocket, Category::webSocket}, {Ids::sse, Category::eventStream}},
         Selection::webSocket,
         Ids::websocket},
        {"event stream choice for an event stream",
         {{Ids::singleRequest, Category::regular}, {Ids::sse, Category::eventStream}},
         Selection::eventStream,
         Ids::sse},
        {"statistics is never offered to one flow",
         {{Ids::multiStatistics, Category::regular}},
         Selection::regular,
         Ids::singleHeaders},
        {"forgetting a kind keeps the recent choices",
         {{Ids::singleResponse, Category::regular}, {nullptr, Category::regular}},
         Selection::regular,
         Ids::singleResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SingleFlowInspectorSelectionState state;
        for (const Choice& choice : c.choices) {
            state.recordSelection(choice.inspector ? std::optional(QString::fromLatin1(choice.inspector))
                                                   : std::nullopt,
                                  choice.category);
        }
        std::vector<std::shared_ptr<Flow>> flows;
        switch (c.selection) {
        case Selection::none:
            break;
        case Selection::regular:
            flows = {regularFlow()};
            break;
        case Selection::webSocket:
            flows = {webSocketFlow()};
            break;
        case Selection::eventStream:
            flows = {eventStreamFlow()};
            break;
        case Selection::several:
            flows = {regularFlow(), regularFlow()};
            break;
        }
        EXPECT_EQ(chooseInspector(flows, state), QString::fromLatin1(c.expected));
    }
}

TEST(InspectorChoiceTest, RemembersEachChoiceOnceMostRecentFirstAndOneChoicePerKind)
{
    SingleFlowInspectorSelectionState state;
    const QString response = QString::fromLatin1(Ids::singleResponse);
    const QString request = QString::fromLatin1(Ids::singleRequest);
    state.recordSelection(response, Category::regular);
    state.recordSelection(request, Category::regular);
    state.recordSelection(response, Category::webSocket);
    EXPECT_EQ(state.userPreferredInspectors(), (QList<QString> {response, request}));
    EXPECT_EQ(state.inspectorForCategory(Category::regular), request);
    EXPECT_EQ(state.inspectorForCategory(Category::webSocket), response);

    state.recordSelection(std::nullopt, Category::regular);
    EXPECT_EQ(state.inspectorForCategory(Category::regular), std::nullopt);
    EXPECT_EQ(state.userPreferredInspectors().size(), 2);
}

} // namespace
} // namespace vardun
