#include "hosting/SessionWindowCommands.h"

#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/MenuItems.h"
#include "session_window/SessionToolbar.h"
#include "hosting/SessionToolbarItems.h"
#include "tests/session_window/SessionCommandsTestSupport.h"

#include <QAction>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using namespace testing;
using Move = FlowListHandling::SelectionMove;

class SessionWindowCommandsTest : public SessionCommandsTest {
protected:
    bool validate(const QString& selector) { return commands->validate(selector, &item); }

    QAction item;
};

// MARK: - Validation

TEST_F(SessionWindowCommandsTest, RecordingItemsFollowWhetherThisWindowsSessionIsTheActiveOne)
{
    ASSERT_TRUE(session->isRecording());
    EXPECT_TRUE(validate(QStringLiteral("toggleRecording:")));
    EXPECT_EQ(item.text(), QStringLiteral("Pause Recording"));
    EXPECT_FALSE(commands->validate(QStringLiteral("activateSession:")));

    session->setRecording(false);
    EXPECT_TRUE(validate(QStringLiteral("toggleRecording:")));
    EXPECT_EQ(item.text(), QStringLiteral("Resume Recording"));

    sessionManager->newSession();
    EXPECT_FALSE(validate(QStringLiteral("toggleRecording:")));
    EXPECT_TRUE(commands->validate(QStringLiteral("activateSession:")));
}

TEST_F(SessionWindowCommandsTest, ListItemsAreEnabledOnlyOnTheFlowsTabOrWithoutAContentArea)
{
    const QStringList selectors = {QStringLiteral("focusList:"), QStringLiteral("selectLastInList:"),
                                   QStringLiteral("toggleList:")};
    for (const QString& selector : selectors)
        EXPECT_TRUE(commands->validate(selector)) << selector.toStdString() << " without a content area";
    attachAll();
    const struct {
        SessionContentTab tab;
        bool enabled;
    } rows[] = {
        {SessionContentTab::flows, true}, {SessionContentTab::gallery, false}, {SessionContentTab::overview, false}};
    for (const auto& row : rows) {
        content.selectContentTab(row.tab);
        for (const QString& selector : selectors)
            EXPECT_EQ(commands->validate(selector), row.enabled)
                << selector.toStdString() << " tab " << rawValue(row.tab);
    }

    content.selectContentTab(SessionContentTab::flows);
    validate(QStringLiteral("toggleList:"));
    EXPECT_EQ(item.text(), QStringLiteral("Hide List"));
    commands->toggleList(nullptr);
    validate(QStringLiteral("toggleList:"));
    EXPECT_EQ(item.text(), QStringLiteral("Show List"));
}

TEST_F(SessionWindowCommandsTest, InspectorItemsFollowTheOfferedInspectorsAndCheckTheSelectedOne)
{
    const QString headers = QString::fromLatin1(InspectorIdentifiers::singleHeaders);
    const QString request = QString::fromLatin1(InspectorIdentifiers::singleRequest);
    EXPECT_FALSE(validate(QStringLiteral("showHeadersInspector:"))) << "no content area";
    attachAll();
    content.offered = {headers, request};
    content.selectedInspector = request;

    EXPECT_TRUE(validate(QStringLiteral("showHeadersInspector:")));
    EXPECT_FALSE(item.isChecked());
    EXPECT_TRUE(validate(QStringLiteral("showRequestInspector:")));
    EXPECT_TRUE(item.isChecked());
    EXPECT_FALSE(validate(QStringLiteral("showResponseInspector:")));
    EXPECT_FALSE(validate(QStringLiteral("showCombinedMessagesInspector:")));
    content.selectContentTab(SessionContentTab::gallery);
    EXPECT_FALSE(validate(QStringLiteral("showHeadersInspector:")));

    // Choosing an offered one checks its item; one not offered beeps.
    content.selectContentTab(SessionContentTab::flows);
    QAction chosen;
    commands->showHeadersInspector(&chosen);
    EXPECT_TRUE(chosen.isChecked());
    EXPECT_EQ(content.selectedInspector, headers);
    commands->showResponseInspector(&chosen);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(content.selectedInspector, headers);
}

TEST_F(SessionWindowCommandsTest, ProtocolInspectorItemNamesTheFlowsProtocolOrReadsProtocolDisabled)
{
    attachAll();
    const struct {
        const char* protocol;
        const char* title;
        bool enabled;
    } rows[] = {{InspectorIdentifiers::websocket, "WebSocket", true},
                {InspectorIdentifiers::sse, "Event Stream", true},
                {"", "Protocol", false}};
    for (const auto& row : rows) {
        content.protocolInspector = QString::fromLatin1(row.protocol);
        content.selectedInspector = content.protocolInspector;
        EXPECT_EQ(validate(QStringLiteral("showProtocolInspector:")), row.enabled) << row.title;
        EXPECT_EQ(item.text(), QString::fromUtf8(row.title));
        EXPECT_EQ(item.isChecked(), row.enabled) << row.title;
    }
    commands->showProtocolInspector(nullptr);
    EXPECT_EQ(beeps, 1);

    content.protocolInspector = QString::fromLatin1(InspectorIdentifiers::websocket);
    content.offered = {content.protocolInspector};
    content.selectedInspector.clear();
    commands->showProtocolInspector(nullptr);
    EXPECT_EQ(content.selectedInspector, content.protocolInspector);
}

TEST_F(SessionWindowCommandsTest, OtherItemsAnswerTheirOwnConditions)
{
    EXPECT_FALSE(commands->validate(QStringLiteral("saveDocument:"))) << "no save function";
    commands->services().saveSessionArchive = [](std::function<void(bool)>) {};
    EXPECT_FALSE(commands->validate(QStringLiteral("saveDocument:"))) << "an empty, never saved session";
    addFlows(1);
    EXPECT_TRUE(commands->validate(QStringLiteral("saveDocument:")));

    item.setProperty(kMenuItemTagProperty, 2);
    EXPECT_FALSE(validate(QStringLiteral("performFindPanelAction:")));
    item.setProperty(kMenuItemTagProperty, 1);
    EXPECT_TRUE(validate(QStringLiteral("performFindPanelAction:")));

    // The rest is always on, with no part attached and no window handed in.
    for (const char* selector :
         {"exportHAR:", "compose:", "searchInSession:", "toggleStatusPanel:", "focusSearchBar:",
          "toggleQuickFiltersPanel:", "newCustomFilter:", "focusSidebar:", "viewAsGallery:", "clearSession:",
          "clearSessionAndHosts:", "clearCurrentList:", "toggleStarredForSelections:", "deleteSelectedFlows:"})
        EXPECT_TRUE(commands->validate(QString::fromLatin1(selector))) << selector;
    // Menu items name their selector in a property.
    QAction menuItem;
    menuItem.setProperty("vardunSelector", QStringLiteral("activateSession:"));
    EXPECT_FALSE(commands->validateMenuItem(&menuItem));
    EXPECT_TRUE(commands->perform(QStringLiteral("focusList:")));
    EXPECT_FALSE(commands->perform(QStringLiteral("noSuchCommand:")));
}

// MARK: - Recording

TEST_F(SessionWindowCommandsTest, ToggleRecordingSwitchesTheSessionAndTheEngineAndWithOptionTheSystemProxy)
{
    std::vector<QString> proxyCalls;
    std::optional<QString> proxyError;
    std::vector<QString> errorsShown;
    commands->services().applySystemProxy = [&] {
        proxyCalls.push_back(QStringLiteral("apply"));
        return proxyError;
    };
    commands->services().restoreSystemProxy = [&] {
        proxyCalls.push_back(QStringLiteral("restore"));
        return proxyError;
    };
    commands->services().showSystemProxyError = [&](const QString& error) { errorsShown.push_back(error); };

    const struct {
        Qt::KeyboardModifiers modifiers;
        std::optional<QString> error;
        bool recordingAfter;
        const char* proxyCall;
    } rows[] = {
        {Qt::NoModifier, std::nullopt, false, nullptr},
        {Qt::NoModifier, std::nullopt, true, nullptr},
        {Qt::AltModifier, std::nullopt, false, "restore"},
        {Qt::AltModifier, std::nullopt, true, "apply"},
        {Qt::AltModifier, QStringLiteral("helper unavailable"), false, "restore"},
    };
    for (const auto& row : rows) {
        proxyCalls.clear();
        errorsShown.clear();
        engineRecording.clear();
        modifiers = row.modifiers;
        proxyError = row.error;
        commands->toggleRecording(nullptr);
        EXPECT_EQ(session->isRecording(), row.recordingAfter) << "the change stays whatever the proxy did";
        EXPECT_EQ(engineRecording, std::vector<bool> {row.recordingAfter});
        EXPECT_EQ(proxyCalls,
                  row.proxyCall ? std::vector<QString> {QString::fromLatin1(row.proxyCall)} : std::vector<QString> {});
        EXPECT_EQ(errorsShown, row.error ? std::vector<QString> {*row.error} : std::vector<QString> {});
    }
}

TEST_F(SessionWindowCommandsTest, ActivatingSwitchesRecordingOnOnlyWhenTheSessionBecameActive)
{
    commands->activateSession(nullptr);
    EXPECT_TRUE(engineRecording.empty()) << "already active";

    auto other = sessionManager->newSession();
    commands->toggleRecording(nullptr);
    EXPECT_TRUE(other->isRecording()) << "toggling does nothing in an inactive window";
    EXPECT_TRUE(engineRecording.empty());

    commands->activateSession(nullptr);
    EXPECT_EQ(sessionManager->activeSession(), session);
    EXPECT_TRUE(session->isRecording());
    EXPECT_FALSE(other->isRecording());
    EXPECT_EQ(engineRecording, std::vector<bool> {true});
}

TEST_F(SessionWindowCommandsTest, SessionControlResumesAnInactiveSessionThenPausesIt)
{
    sessionManager->newSession();
    commands->performSessionControlAction(nullptr);
    EXPECT_EQ(sessionManager->activeSession(), session);
    EXPECT_TRUE(session->isRecording());
    commands->performSessionControlAction(nullptr);
    EXPECT_FALSE(session->isRecording());
    EXPECT_EQ(engineRecording, (std::vector<bool> {true, false}));
}

// MARK: - Clearing

struct ClearCase {
    const char* selector;
    const char* message;
    const char* informativeText;
};

constexpr ClearCase kClearCases[] = {
    {"clearCurrentList:", "Clear List?", "This will remove the requests shown in the list from this session."},
    {"clearSession:", "Clear Session?", "This will remove all requests from this session."},
    {"clearSessionAndHosts:", "Clear Session and Hosts?",
     "This will remove all requests from this session and clear the hosts list."},
};

TEST_F(SessionWindowCommandsTest, EachClearAsksInASheetAndClearsOnlyOnClear)
{
    attachAll();
    for (const ClearCase& clear : kClearCases) {
        SCOPED_TRACE(clear.selector);
        sheets.shown.clear();
        addFlows(3);
        commands->perform(QString::fromLatin1(clear.selector));
        ASSERT_EQ(sheets.shown.size(), 1u);
        const Alert& alert = sheets.shown.front();
        EXPECT_EQ(alert.messageText, QString::fromUtf8(clear.message));
        EXPECT_EQ(alert.informativeText, QString::fromUtf8(clear.informativeText));
        EXPECT_EQ(alert.buttons, (QStringList {QStringLiteral("Clear"), QStringLiteral("Cancel")}));
        EXPECT_EQ(alert.style, AlertStyle::warning);
        EXPECT_EQ(alert.suppressionTitle, QStringLiteral("Don’t ask again"));
        EXPECT_EQ(sheets.windows.back(), window.get());

        sheets.answer(kCancel);
        EXPECT_EQ(session->allFlows().size(), 3u);
        commands->perform(QString::fromLatin1(clear.selector));
        sheets.answer(kClear);
        EXPECT_TRUE(session->allFlows().empty());
        EXPECT_TRUE(list.displayed.isEmpty());
    }
    EXPECT_EQ(sidebar.trafficResets, 1);
    EXPECT_TRUE(Keys::confirmBeforeClearingSessionList().get());
}

TEST_F(SessionWindowCommandsTest, ClearListRemovesOnlyTheShownFlows)
{
    attachAll();
    const auto ids = addFlows(4);
    list.displayed = {ids[1], ids[2]};
    commands->clearCurrentList(nullptr);
    sheets.answer(kClear);
    ASSERT_EQ(session->allFlows().size(), 2u);
    EXPECT_TRUE(session->flow(ids[0]) && session->flow(ids[3]));
}

TEST_F(SessionWindowCommandsTest, NothingToRemoveAsksNothingExceptForHosts)
{
    attachAll();
    commands->clearCurrentList(nullptr);
    commands->clearSession(nullptr);
    EXPECT_TRUE(sheets.shown.empty());

    // A list showing nothing asks nothing even when the session has flows.
    addFlows(2);
    list.displayed.clear();
    commands->clearCurrentList(nullptr);
    EXPECT_TRUE(sheets.shown.empty());
    EXPECT_EQ(session->allFlows().size(), 2u);

    session->clear();
    commands->clearSessionAndHosts(nullptr);
    ASSERT_EQ(sheets.shown.size(), 1u);
    sheets.answer(kClear);
    EXPECT_EQ(sidebar.trafficResets, 1);
}

TEST_F(SessionWindowCommandsTest, DontAskAgainTurnsTheQuestionOffWhicheverButtonEndedIt)
{
    attachAll();
    addFlows(2);
    commands->clearSession(nullptr);
    sheets.answer({kCancel.response, true});
    EXPECT_EQ(session->allFlows().size(), 2u) << "Cancel clears nothing";
    EXPECT_FALSE(Keys::confirmBeforeClearingSessionList().get());

    // Off for all three commands, in every window: they act at once.
    for (const ClearCase& clear : kClearCases) {
        addFlows(1);
        commands->perform(QString::fromLatin1(clear.selector));
        EXPECT_TRUE(session->allFlows().empty()) << clear.selector;
    }
    EXPECT_EQ(sheets.shown.size(), 1u);

    Keys::confirmBeforeClearingSessionList().set(true);
    addFlows(1);
    commands->clearSession(nullptr);
    sheets.answer({kClear.response, true});
    EXPECT_TRUE(session->allFlows().empty());
    EXPECT_FALSE(Keys::confirmBeforeClearingSessionList().get());
}

TEST_F(SessionWindowCommandsTest, ASheetEndingAfterTheCommandsWentAwayClearsNothing)
{
    attachAll();
    addFlows(2);
    commands->clearSession(nullptr);
    commands.reset();
    sheets.answer({kClear.response, true});
    EXPECT_EQ(session->allFlows().size(), 2u);
    EXPECT_FALSE(Keys::confirmBeforeClearingSessionList().get()) << "the check box still counts";
}

TEST_F(SessionWindowCommandsTest, WithoutAWindowClearingActsAtOnce)
{
    attachAll();
    addFlows(2);
    window.reset();
    commands->clearSession(nullptr);
    EXPECT_TRUE(sheets.shown.empty());
    EXPECT_TRUE(session->allFlows().empty());
}

// MARK: - Selection, focus and panels

TEST_F(SessionWindowCommandsTest, DeletingMovesTheSelectionForwardOrWithOptionBackward)
{
    attachAll();
    const auto ids = addFlows(4);
    select({ids[1]});
    commands->deleteSelectedFlows(nullptr);
    modifiers = Qt::AltModifier;
    select({ids[2]});
    commands->deleteSelectedFlows(nullptr);
    EXPECT_EQ(list.moves, (std::vector<Move> {Move::forward, Move::backward}));
    EXPECT_EQ(session->allFlows().size(), 2u);
}

TEST_F(SessionWindowCommandsTest, FocusRequestsArePostedForThisWindowAndAnEmptyListBeeps)
{
    attachAll();
    std::vector<std::pair<QString, QObject*>> posted;
    QObject::connect(&SessionWindowNotificationCenter::shared(), &SessionWindowNotificationCenter::posted,
                     commands.get(), [&](const QString& name, QObject* object) { posted.emplace_back(name, object); });

    commands->selectLastInList(nullptr);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(posted.empty());

    addFlows(2);
    content.selectContentTab(SessionContentTab::overview);
    commands->selectLastInList(nullptr);
    EXPECT_EQ(content.selectedContentTab(), SessionContentTab::flows);
    QAction find;
    find.setProperty(kMenuItemTagProperty, 1);
    commands->performFindPanelAction(&find);
    find.setProperty(kMenuItemTagProperty, 2);
    commands->performFindPanelAction(&find);
    commands->focusSearchBar(nullptr);
    const QString list = QString::fromLatin1(SessionWindowNotification::focusFlowListRequested);
    const QString search = QString::fromLatin1(SessionWindowNotification::focusSearchBarRequested);
    EXPECT_EQ(posted, (std::vector<std::pair<QString, QObject*>> {
                          {list, window.get()}, {search, window.get()}, {search, window.get()}}));
}

TEST_F(SessionWindowCommandsTest, StarringValidatesTheToolbarsStarItem)
{
    attachAll();
    SessionToolbar* toolbar = makeToolbar();
    auto* star = qobject_cast<StarredToolbarItem*>(
        toolbar->item(QString::fromLatin1(SessionToolbarItem::starredButton)));
    ASSERT_NE(star, nullptr);
    const auto ids = addFlows(2);
    select(ids);
    commands->toggleStarredForSelections(nullptr);
    EXPECT_TRUE(session->flow(ids[0])->isStarred());
    EXPECT_EQ(star->toolTip(), QStringLiteral("Unstar the selected requests"));
    EXPECT_TRUE(star->isChecked());
}

TEST_F(SessionWindowCommandsTest, StatusPanelClosesWhenOpenAndOpensUnderItsToolbarButton)
{
    bool visible = false;
    QWidget* anchor = nullptr;
    commands->services().isStatusPanelVisible = [&] { return visible; };
    commands->services().closeStatusPanel = [&] { visible = false; };
    commands->services().showStatusPanel = [&](QWidget* under) {
        anchor = under;
        visible = true;
    };
    attachAll();

    commands->toggleStatusPanel(nullptr);
    EXPECT_EQ(beeps, 1) << "no toolbar";

    SessionToolbar* toolbar = makeToolbar();
    searchBar.popoverShown = true;
    auto* group = toolbar->findChild<ToolbarItemGroup*>(QString::fromLatin1(SessionToolbarItem::primaryActionsGroup));
    ASSERT_NE(group, nullptr);
    group->subitems()[0]->trigger();
    EXPECT_TRUE(visible);
    EXPECT_FALSE(searchBar.popoverShown) << "the quick filters give way";
    EXPECT_EQ(anchor, group->buttonFor(group->subitems()[0]));

    commands->toggleStatusPanel(nullptr);
    EXPECT_FALSE(visible);

    // The quick filters close an open status panel first.
    visible = true;
    commands->toggleQuickFiltersPanel(nullptr);
    EXPECT_FALSE(visible);
    EXPECT_TRUE(searchBar.popoverShown);
}

TEST_F(SessionWindowCommandsTest, CommandsOfPartsNotAttachedDoNothing)
{
    for (const char* selector :
         {"newCustomFilter:", "viewAsGallery:", "toggleList:", "toggleQuickFiltersPanel:", "focusSidebar:",
          "saveDocument:", "toggleStarredForSelections:", "deleteSelectedFlows:"})
        EXPECT_TRUE(commands->perform(QString::fromLatin1(selector))) << selector;
    EXPECT_EQ(beeps, 0);

    attachAll();
    commands->newCustomFilter(nullptr);
    commands->viewAsGallery(nullptr);
    EXPECT_EQ(sidebar.newFilters, 1);
    EXPECT_EQ(content.selectedContentTab(), SessionContentTab::gallery);
}

TEST_F(SessionWindowCommandsTest, CommandsWhoseWindowIsMissingBeepAndOtherwiseOpenIt)
{
    makeToolbar(); // The status panel's button is there.
    int opened = 0;
    auto& services = commands->services();
    const struct {
        const char* selector;
        std::function<void()> handIn;
    } rows[] = {
        {"exportHAR:", [&] { services.exportHAR = [&] { ++opened; }; }},
        {"compose:", [&] { services.showComposer = [&] { ++opened; }; }},
        {"searchInSession:", [&] { services.showSessionSearch = [&] { ++opened; }; }},
        {"toggleStatusPanel:", [&] { services.showStatusPanel = [&](QWidget*) { ++opened; }; }},
    };
    for (const auto& row : rows) {
        beeps = opened = 0;
        commands->perform(QString::fromLatin1(row.selector));
        EXPECT_EQ(beeps, 1) << row.selector;
        row.handIn();
        commands->perform(QString::fromLatin1(row.selector));
        EXPECT_EQ(opened, 1) << row.selector;
        EXPECT_EQ(beeps, 1) << row.selector;
    }
}

} // namespace
} // namespace vardun
