#include "core/flows/Message.h"
#include "foundation/widgets/SystemBeep.h"
#include "inspectors/MessageInspector.h"
#include "inspectors/MessageTabType.h"
#include "inspector_views/AccessorySeparators.h"
#include "tests/inspectors/MessageInspectorTestSupport.h"

#include <QLayout>
#include <QMenu>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using I = InspectorIdentifier;
using testing::RecordingRequestInspector;
using testing::RecordingResponseInspector;
using testing::withBody;

const std::string kGet = "GET /search?q=cats&page=2 HTTP/1.1\r\nHost: example.test\r\n\r\n";
const std::string kPostHead = "POST /submit HTTP/1.1\r\nHost: example.test\r\n";
const std::string kOkHead = "HTTP/1.1 200 OK\r\n";

std::shared_ptr<Request> request(const std::string& wire)
{
    return testing::makeTestFlow(wire).flow->request();
}

std::shared_ptr<Response> response(const std::string& wire)
{
    return testing::makeTestFlow().respond(wire);
}

QString joined(const QList<NavigationItem>& items)
{
    QStringList titles;
    for (const NavigationItem& item : items)
        titles << item.title();
    return titles.join(QLatin1Char(','));
}

class MessageInspectorTest : public ::testing::Test {
protected:
    ConsoleAlertPresenter alerts;
    InspectorStates states {alerts};
};

TEST_F(MessageInspectorTest, RequestTabsFollowCookiesAndTheBodysType)
{
    RequestInspector inspector(PrimaryInspectionContext {}, states, MessageInspectorLayoutMode::standalone);
    struct Case {
        const char* name;
        std::string wire;
        const char* tabs;
    };
    const std::vector<Case> cases {
        {"no cookies, no body type", kGet, "Headers,Query,|,Text,Hex"},
        {"cookies", "GET / HTTP/1.1\r\nHost: example.test\r\nCookie: a=1; b=2\r\n\r\n",
         "Headers,Query,Cookies,|,Text,Hex"},
        {"form", withBody(kPostHead + "Content-Type: application/x-www-form-urlencoded\r\n", "a=1&b=two"),
         "Headers,Query,|,Form,Text,Hex"},
        {"multipart",
         withBody(kPostHead + "Content-Type: multipart/form-data; boundary=B\r\n",
                  "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B--\r\n"),
         "Headers,Query,|,Multipart,Text,Hex"},
        {"json", withBody(kPostHead + "Content-Type: application/json\r\n", "{\"a\": 1}"),
         "Headers,Query,|,JSON,Text,Hex"},
        {"plain text that looks like JSON", withBody(kPostHead + "Content-Type: text/plain\r\n", "{\"a\": [1, 2]}"),
         "Headers,Query,|,JSON,Text,Hex"},
        {"xml", withBody(kPostHead + "Content-Type: application/xml\r\n", "<a/>"), "Headers,Query,|,Text,Hex"},
        {"html", withBody(kPostHead + "Content-Type: text/html\r\n", "<p>hi</p>"), "Headers,Query,|,Text,Hex"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joined(inspector.navigationItems(*request(c.wire))), QString::fromLatin1(c.tabs)) << c.name;
    }
    EXPECT_EQ(joined(inspector.defaultNavigationItems()), QStringLiteral("Headers,Query,|,Text,Hex"));
}

TEST_F(MessageInspectorTest, OnlyADetectedTypeMayLookLikeJSON)
{
    RequestInspector inspector(PrimaryInspectionContext {}, states, MessageInspectorLayoutMode::standalone);
    const auto form = request(withBody(kPostHead + "Content-Type: application/x-www-form-urlencoded\r\n", "{\"a\":1}"));
    EXPECT_TRUE(looksLikeJSON(*form));
    EXPECT_EQ(joined(inspector.navigationItems(*form)), QStringLiteral("Headers,Query,|,JSON,Text,Hex"));
    // The user's choice of Form stands.
    form->setResourceTypeUserOverride(ResourceType::form);
    EXPECT_FALSE(looksLikeJSON(*form));
    EXPECT_EQ(tabResourceType(*form), ResourceType::form);
    EXPECT_EQ(joined(inspector.navigationItems(*form)), QStringLiteral("Headers,Query,|,Form,Text,Hex"));
}

TEST_F(MessageInspectorTest, ResponseTabsFollowCookiesAndTheBodysType)
{
    ResponseInspector inspector(PrimaryInspectionContext {}, states, MessageInspectorLayoutMode::standalone);
    struct Case {
        const char* name;
        std::string wire;
        const char* tabs;
    };
    const std::vector<Case> cases {
        {"image", withBody(kOkHead + "Content-Type: image/png\r\n", "\x89PNG\r\n\x1a\n"), "Headers,|,Image,Text,Hex"},
        {"json", withBody(kOkHead + "Content-Type: application/json\r\n", "[1]"), "Headers,|,JSON,Text,Hex"},
        {"plain text that looks like JSON", withBody(kOkHead + "Content-Type: text/plain\r\n", "{\"ok\": true}"),
         "Headers,|,JSON,Text,Hex"},
        {"cookies", withBody(kOkHead + "Set-Cookie: id=7; Path=/\r\nContent-Type: text/html\r\n", "<p/>"),
         "Headers,Cookies,|,Text,Hex"},
        {"multipart gets no multipart tab",
         withBody(kOkHead + "Content-Type: multipart/form-data; boundary=B\r\n", "--B--\r\n"), "Headers,|,Text,Hex"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joined(inspector.navigationItems(*response(c.wire))), QString::fromLatin1(c.tabs)) << c.name;
    }
    EXPECT_EQ(joined(inspector.defaultNavigationItems()), QStringLiteral("Headers,|,Text,Hex"));
}

TEST_F(MessageInspectorTest, PreferredTabsAndViewAsTypesPerSide)
{
    RequestInspector requests(PrimaryInspectionContext {}, states, MessageInspectorLayoutMode::standalone);
    ResponseInspector responses(PrimaryInspectionContext {}, states, MessageInspectorLayoutMode::standalone);
    EXPECT_EQ(requests.preferredInspector(ResourceType::form), I::form());
    EXPECT_EQ(requests.preferredInspector(ResourceType::multipart), I::multipart());
    EXPECT_EQ(requests.preferredInspector(ResourceType::json), I::json());
    EXPECT_EQ(requests.preferredInspector(ResourceType::pdf), I::messageText());
    EXPECT_EQ(responses.preferredInspector(ResourceType::image), I::messageImage());
    EXPECT_EQ(responses.preferredInspector(ResourceType::json), I::json());
    EXPECT_EQ(responses.preferredInspector(ResourceType::pdf), I::messageText());
    EXPECT_EQ(responses.preferredInspector(ResourceType::multipart), I::messageText());

    const auto get = request(kGet);
    EXPECT_EQ(requests.viewAsResourceTypes(*get),
              (QList<ResourceType> {ResourceType::form, ResourceType::multipart, ResourceType::plaintext,
                                    ResourceType::json, ResourceType::xml}));
    EXPECT_EQ(responses.viewAsResourceTypes(*get),
              (QList<ResourceType> {ResourceType::plaintext, ResourceType::json, ResourceType::xml, ResourceType::image,
                                    ResourceType::html, ResourceType::javaScript}));
    EXPECT_EQ(&requests.inspectorSelection(), &states.requestInspectorSelection);
    EXPECT_EQ(&responses.inspectorSelection(), &states.responseInspectorSelection);
}

TEST_F(MessageInspectorTest, TabContextsCarryTheSideTheWindowAndTheLayout)
{
    RequestInspector requests(PrimaryInspectionContext {InspectorLayoutSurface::detachedWindow}, states,
                              MessageInspectorLayoutMode::combinedMessages);
    const MessageInspectionContext cookies = requests.inspectionContext(I::requestCookies());
    EXPECT_EQ(cookies.layoutBaseName, QStringLiteral("Request.Cookies"));
    EXPECT_EQ(cookies.recentsBaseName, QStringLiteral("Request.Cookies"));
    EXPECT_EQ(cookies.autosaveName(cookies.layoutBaseName + QStringLiteral(".TableView")),
              QStringLiteral("DetachedWindow.CombinedMessages.Request.Cookies.TableView"));
    EXPECT_EQ(requests.inspectionContext(I::messageSeparator()).layoutBaseName, QStringLiteral("Request.Separator"));
    EXPECT_EQ(requests.inspectionContext(I::urlQuery()).layoutBaseName, QStringLiteral("Request.Query"));

    ResponseInspector responses(PrimaryInspectionContext {}, states, MessageInspectorLayoutMode::standalone);
    const MessageInspectionContext image = responses.inspectionContext(I::messageImage());
    EXPECT_EQ(image.layoutBaseName, QStringLiteral("Response.Image"));
    EXPECT_EQ(image.layoutSurface, InspectorLayoutSurface::mainWindow);
    EXPECT_EQ(image.layoutMode, MessageInspectorLayoutMode::standalone);
    EXPECT_EQ(responses.inspectionContext(I::responseCookies()).layoutBaseName, QStringLiteral("Response.Cookies"));
}

TEST(MessageInspectorDeathTest, AnotherSidesTabStopsTheProgram)
{
    ConsoleAlertPresenter alerts;
    InspectorStates states {alerts};
    ResponseInspector responses(PrimaryInspectionContext {}, states, MessageInspectorLayoutMode::standalone);
    EXPECT_DEATH(responses.inspectionContext(I::urlQuery()),
                 "Unsupported response inspector identifier: URLQueryInspector");
    RequestInspector requests(PrimaryInspectionContext {}, states, MessageInspectorLayoutMode::standalone);
    EXPECT_DEATH(requests.inspectionContext(I::responseCookies()),
                 "Unsupported request inspector identifier: ResponseCookiesInspector");
}

TEST_F(MessageInspectorTest, AResponseThatArrivesLaterIsShownWithoutANewSelection)
{
    RecordingResponseInspector inspector(states);
    testing::TestFlow pending = testing::makeTestFlow();
    inspector.inspect({pending.flow});

    EXPECT_TRUE(inspector.isWaitingForMessage());
    EXPECT_EQ(inspector.titles(), (QStringList {"Headers", "|", "Text", "Hex"}));
    EXPECT_EQ(inspector.selectedTitle(), QStringLiteral("Headers"));
    EXPECT_EQ(inspector.tab(I::messageHeaders()).clears, 1);
    EXPECT_TRUE(inspector.tab(I::messageHeaders()).inspected.empty());

    inspector.pick(I::messageText());
    EXPECT_EQ(inspector.tab(I::messageText()).clears, 1);
    EXPECT_EQ(states.responseInspectorSelection.userPreferredInspectors(),
              QList<InspectorIdentifier> {I::messageText()});

    // The response's head arrives; its body is still coming.
    const auto arrived = pending.respond(withBody(kOkHead + "Content-Type: application/json\r\n", "{\"a\": 1}"));
    EXPECT_FALSE(inspector.isWaitingForMessage());
    EXPECT_EQ(inspector.titles(), (QStringList {"Headers", "|", "JSON", "Text", "Hex"}));
    EXPECT_EQ(inspector.selectedTitle(), QStringLiteral("Text"));
    EXPECT_TRUE(inspector.isWaitingForBody());
    EXPECT_EQ(inspector.tab(I::messageText()).clears, 2);
    EXPECT_TRUE(inspector.tab(I::messageText()).inspected.empty());

    arrived->setCompleted(true);
    EXPECT_FALSE(inspector.isWaitingForBody());
    ASSERT_EQ(inspector.tab(I::messageText()).inspected.size(), 1u);
    EXPECT_EQ(inspector.tab(I::messageText()).inspected.front(), arrived);

    // Headers takes the message when it is shown, once.
    inspector.pick(I::messageHeaders());
    inspector.pick(I::messageText());
    inspector.pick(I::messageHeaders());
    EXPECT_EQ(inspector.tab(I::messageHeaders()).inspected.size(), 1u);
    EXPECT_EQ(inspector.tab(I::messageText()).inspected.size(), 1u);
    EXPECT_EQ(inspector.tab(I::messageText()).made, 1);
    EXPECT_EQ(inspector.tab(I::messageHeaders()).context.layoutBaseName, QStringLiteral("Response.Headers"));
}

TEST_F(MessageInspectorTest, AHeadersTabIsShownAtOnceWhileABodyTabWaitsForTheBody)
{
    RecordingRequestInspector inspector(states);
    testing::TestFlow post = testing::makeTestFlow(withBody(kPostHead + "Content-Type: text/plain\r\n", "hello"));
    const std::shared_ptr<Request> sent = post.flow->request();
    inspector.inspect({post.flow});
    EXPECT_FALSE(inspector.isWaitingForMessage());
    ASSERT_EQ(inspector.tab(I::messageHeaders()).inspected.size(), 1u);
    EXPECT_FALSE(inspector.isWaitingForBody());

    inspector.pick(I::messageHex());
    EXPECT_TRUE(inspector.isWaitingForBody());
    EXPECT_EQ(inspector.tab(I::messageHex()).clears, 1);
    EXPECT_TRUE(inspector.tab(I::messageHex()).inspected.empty());
    // The hex tab's accessory sits in the strip while the tab is selected.
    ASSERT_NE(inspector.accessoryView(), nullptr);
    EXPECT_EQ(inspector.accessoryView()->parentWidget(), inspector.navigationBarController()->accessoryViewContainer());

    sent->setCompleted(true);
    ASSERT_EQ(inspector.tab(I::messageHex()).inspected.size(), 1u);
    EXPECT_EQ(inspector.tab(I::messageHex()).inspected.front(), sent);

    inspector.pick(I::messageText());
    EXPECT_EQ(inspector.accessoryView(), nullptr);
    EXPECT_EQ(inspector.tab(I::messageText()).inspected.size(), 1u) << "the body is complete now";
    EXPECT_EQ(inspector.tab(I::messageText()).clears, 0);
}

TEST_F(MessageInspectorTest, ABodyCompletingWhileAHeadersTabIsSelectedInspectsNothing)
{
    RecordingRequestInspector inspector(states);
    testing::TestFlow post = testing::makeTestFlow(withBody(kPostHead + "Content-Type: text/plain\r\n", "hello"));
    inspector.inspect({post.flow});
    inspector.pick(I::messageText());
    inspector.pick(I::messageHeaders());
    post.flow->request()->setCompleted(true);
    EXPECT_FALSE(inspector.isWaitingForBody());
    EXPECT_TRUE(inspector.tab(I::messageText()).inspected.empty());
    EXPECT_EQ(inspector.selectedTitle(), QStringLiteral("Headers"));
}

TEST_F(MessageInspectorTest, AResetStopsWaitingAndResetsTheShownTabs)
{
    RecordingResponseInspector inspector(states);
    testing::TestFlow shown = testing::makeTestFlow();
    shown.respond("HTTP/1.1 204 No Content\r\n\r\n");
    inspector.inspect({shown.flow});
    EXPECT_EQ(inspector.tab(I::messageHeaders()).inspected.size(), 1u);

    inspector.reset();
    EXPECT_EQ(inspector.tab(I::messageHeaders()).resets, 1);
    EXPECT_TRUE(inspector.displayCoordinator().activeInspectors.isEmpty());
    EXPECT_FALSE(inspector.displayCoordinator().selectedInspector);

    testing::TestFlow pending = testing::makeTestFlow();
    inspector.inspect({pending.flow});
    EXPECT_TRUE(inspector.isWaitingForMessage());
    inspector.reset();
    EXPECT_FALSE(inspector.isWaitingForMessage());
    pending.respond("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(inspector.tab(I::messageHeaders()).inspected.size(), 1u) << "nothing after the reset";
    EXPECT_EQ(inspector.titles(), (QStringList {"Headers", "|", "Text", "Hex"}));
}

TEST_F(MessageInspectorTest, ANewFlowOpensOnTheMostRecentPickItOffers)
{
    RecordingResponseInspector inspector(states);
    testing::TestFlow json = testing::makeTestFlow();
    json.respond(withBody(kOkHead + "Content-Type: application/json\r\n", "[]"))->setCompleted(true);
    inspector.inspect({json.flow});
    inspector.pick(I::json());
    EXPECT_EQ(inspector.tab(I::json()).inspected.size(), 1u);

    // Another window's response inspector shares nothing; this window's
    // combined view shares the memory.
    RecordingResponseInspector combined(states, MessageInspectorLayoutMode::combinedMessages);
    testing::TestFlow other = testing::makeTestFlow();
    other.respond(withBody(kOkHead + "Content-Type: text/plain\r\n", "{\"b\": 2}"))->setCompleted(true);
    combined.inspect({other.flow});
    EXPECT_EQ(combined.selectedTitle(), QStringLiteral("JSON"));
    EXPECT_EQ(combined.tab(I::json()).inspected.size(), 1u);
    EXPECT_EQ(combined.tab(I::json()).context.autosaveName(QStringLiteral("Response.JSON")),
              QStringLiteral("MainWindow.CombinedMessages.Response.JSON"));

    InspectorStates otherWindow {alerts};
    RecordingResponseInspector fresh(otherWindow);
    fresh.inspect({other.flow});
    EXPECT_EQ(fresh.selectedTitle(), QStringLiteral("Headers"));
}

TEST_F(MessageInspectorTest, TheCategoryMenuExportsAndOffersViewAs)
{
    RecordingResponseInspector inspector(states);
    EXPECT_EQ(inspector.makeCategoryMenu(), nullptr) << "no message";

    testing::TestFlow flow = testing::makeTestFlow();
    flow.respond(withBody(kOkHead + "Content-Type: text/plain\r\n", "plain words"))->setCompleted(true);
    inspector.inspect({flow.flow});
    std::unique_ptr<QMenu> menu = inspector.makeCategoryMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 9);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Export"));
    ASSERT_NE(items[0]->menu(), nullptr);
    ASSERT_EQ(items[0]->menu()->actions().size(), 1);
    EXPECT_EQ(items[0]->menu()->actions()[0]->text(), QStringLiteral("Response Body"));
    EXPECT_TRUE(items[0]->menu()->actions()[0]->isEnabled());
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QStringLiteral("View as"));
    QStringList types;
    for (int i = 3; i < items.size(); ++i) {
        types << items[i]->text();
        EXPECT_FALSE(items[i]->isChecked()) << "a detected type is no choice of the user";
    }
    EXPECT_EQ(types, (QStringList {"Plaintext", "JSON", "XML", "Image", "HTML", "JavaScript"}));

    testing::TestFlow empty = testing::makeTestFlow();
    empty.respond("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")->setCompleted(true);
    RecordingResponseInspector emptyInspector(states);
    emptyInspector.inspect({empty.flow});
    menu = emptyInspector.makeCategoryMenu();
    EXPECT_FALSE(menu->actions()[0]->menu()->actions()[0]->isEnabled());

    RecordingRequestInspector requests(states);
    requests.inspect({flow.flow});
    menu = requests.makeCategoryMenu();
    EXPECT_EQ(menu->actions()[0]->menu()->actions()[0]->text(), QStringLiteral("Request Body"));
}

TEST_F(MessageInspectorTest, ViewAsRebuildsTheTabsAndChoosingTheSameTypeAgainUndoesIt)
{
    RecordingResponseInspector inspector(states);
    testing::TestFlow flow = testing::makeTestFlow();
    const auto shown = flow.respond(withBody(kOkHead + "Content-Type: text/plain\r\n", "a, b"));
    shown->setCompleted(true);
    inspector.inspect({flow.flow});
    inspector.pick(I::messageText());
    EXPECT_EQ(inspector.titles(), (QStringList {"Headers", "|", "Text", "Hex"}));

    inspector.viewAsResourceType(ResourceType::json);
    EXPECT_EQ(shown->resourceTypeUserOverride(), ResourceType::json);
    EXPECT_EQ(inspector.titles(), (QStringList {"Headers", "|", "JSON", "Text", "Hex"}));
    EXPECT_EQ(inspector.selectedTitle(), QStringLiteral("JSON"));
    EXPECT_EQ(inspector.tab(I::messageHeaders()).resets, 1);
    EXPECT_EQ(inspector.tab(I::messageText()).resets, 1);
    EXPECT_EQ(inspector.tab(I::json()).inspected.size(), 1u);
    EXPECT_EQ(states.responseInspectorSelection.inspectorForResourceType(ResourceType::json), I::json());
    std::unique_ptr<QMenu> menu = inspector.makeCategoryMenu();
    EXPECT_TRUE(menu->actions()[4]->isChecked()) << qPrintable(menu->actions()[4]->text());

    // Text was shown before the change: it takes the message afresh.
    inspector.pick(I::messageText());
    EXPECT_EQ(inspector.tab(I::messageText()).inspected.size(), 2u);

    inspector.viewAsResourceType(ResourceType::json);
    EXPECT_EQ(shown->resourceTypeUserOverride(), std::nullopt);
    EXPECT_EQ(inspector.titles(), (QStringList {"Headers", "|", "Text", "Hex"}));
    EXPECT_EQ(inspector.selectedTitle(), QStringLiteral("Text"));
    EXPECT_EQ(inspector.tab(I::json()).resets, 1);
}

TEST_F(MessageInspectorTest, MenuActionsThatCannotActBeep)
{
    int beeps = 0;
    setSystemBeepForTesting([&beeps] { ++beeps; });
    RecordingResponseInspector inspector(states);
    inspector.categoryButtonClicked();
    inspector.viewAsResourceType(ResourceType::json);
    EXPECT_EQ(beeps, 2) << "no message";

    testing::TestFlow flow = testing::makeTestFlow();
    const auto shown = flow.respond(withBody(kOkHead + "Content-Type: text/plain\r\n", "words"));
    inspector.inspect({flow.flow});
    inspector.exportBody(shown);
    EXPECT_EQ(beeps, 3) << "not in a window";
    EXPECT_EQ(shown->resourceTypeUserOverride(), std::nullopt);
    setSystemBeepForTesting({});
}

// The real registry, whichever tabs it has: only tabs with classes are
// offered, and Headers always; Headers without its class shows an empty view.
TEST_F(MessageInspectorTest, TheStripOffersTheRegisteredTabsAndHeaders)
{
    auto inspector = ResponseInspector::make(PrimaryInspectionContext {}, states);
    testing::TestFlow flow = testing::makeTestFlow();
    flow.respond(withBody(kOkHead + "Content-Type: text/plain\r\n", "words"))->setCompleted(true);
    inspector->inspect({flow.flow});
    const QList<NavigationItem>& offered = inspector->navigationBarController()->items();
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_EQ(inspectorIdentifier(offered.first()), I::messageHeaders());
    EXPECT_NE(inspectorIdentifier(offered.last()), I::messageSeparator()) << "a separator separates tabs";
    for (const NavigationItem& item : offered) {
        const InspectorIdentifier identifier = *inspectorIdentifier(item);
        EXPECT_TRUE(identifier == I::messageHeaders() || messageInspectorClass(identifier))
            << qPrintable(identifier.rawValue());
    }
    EXPECT_EQ(inspector->selectedTabItemIdentifier(), I::messageHeaders().rawValue());
    ASSERT_NE(inspector->tabView()->currentWidget(), nullptr);
    EXPECT_EQ(inspector->tabView()->count(), 1);
    inspector->reset();
    inspector->inspect({});
    EXPECT_EQ(inspector->flow(), nullptr);
    EXPECT_EQ(joined(inspector->navigationBarController()->items()).section(QLatin1Char(','), 0, 0),
              QStringLiteral("Headers"));
}

// Every accessory of the body tabs ends with the shared 1 x 14 divider.
TEST_F(MessageInspectorTest, BodyTabAccessoriesEndWithTheSharedSeparator)
{
    for (const InspectorIdentifier& identifier : {I::messageText(), I::messageHex(), I::messageImage()}) {
        SCOPED_TRACE(identifier.rawValue().toStdString());
        const MessageInspectorClass* tabClass = messageInspectorClass(identifier);
        ASSERT_TRUE(tabClass);
        std::unique_ptr<MessageInspection> tab = tabClass->make(MessageInspectionContext {}, alerts);
        QWidget* accessory = tab->accessoryView();
        ASSERT_TRUE(accessory);
        const auto separators = accessory->findChildren<MessageInspectorAccessorySeparator*>();
        ASSERT_EQ(separators.size(), 1);
        EXPECT_EQ(separators.first()->size(), QSize(1, 14));
        ASSERT_TRUE(accessory->layout());
        const int last = accessory->layout()->count() - 1;
        EXPECT_EQ(accessory->layout()->itemAt(last)->widget(), separators.first()) << "at the trailing edge";
    }
}

} // namespace
} // namespace vardun
