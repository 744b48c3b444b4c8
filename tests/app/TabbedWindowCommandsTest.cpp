// The File, View and Session menus in a window with tabs, as a user meets
// them: the window shown and activated, the key window as the application
// finds it (the tabs' host), each tab in front in turn; every command picked
// in the menu shown from the host's menu bar and pressed by its key acts on
// the tab in front and on nothing else.

#include "app/AppDelegate.h"
#include "app/ColumnsMenuController.h"
#include "app/MainMenu.h"
#include "app/services/ApplicationServices.h"
#include "composer/ComposerController.h"
#include "filter_editor/FilterEditorWindow.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableView.h"
#include "flow_list/model/FlowList.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/MenuItems.h"
#include "hosting/InspectorChoice.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowDispatcher.h"
#include "rules/RulesLibraryStore.h"
#include "rules_window/RulesWindowController.h"
#include "search_bar/SearchBar.h"
#include "search_bar/SearchBarController.h"
#include "search_bar/SearchBarSearchField.h"
#include "session_search/SessionSearchWindowController.h"
#include "session_window/SessionContentTabViewController.h"
#include "session_window/SessionSearchOpener.h"
#include "session_window/WindowSplitViewController.h"
#include "session_window/WindowTabGroup.h"
#include "settings/SettingsManager.h"
#include "settings/SettingsWindow.h"
#include "sidebar/CustomFilterEditors.h"
#include "sidebar/SidebarController.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarSearchField.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/session_window/InspectorTestSupport.h"

#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <string_view>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::listOf;
using testing::pickInMenuBar;
using testing::press;
using testing::refill;
using testing::searchBarOf;
using testing::showInFront;

// The tab a command should act on, and the one beside it that it must leave.
struct TabPair {
    SessionWindowController* shown;
    SessionWindowController* other;
};

// A command of the menus, picked by its item and pressed by its key (none:
// by the item only), with what is set up before and checked after.
struct TabbedCommandCase {
    const char* menu;
    const char* selector;
    QKeySequence key;
    std::function<void(const TabPair&)> prepare;
    std::function<void(const TabPair&)> check;
    std::function<void(const TabPair&)> cleanUp = {};
    bool byItem = true;
};

struct ShownItem {
    QString text;
    bool enabled;
    bool checked;
    QString selector = {};
    bool operator==(const ShownItem&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ShownItem& item)
{
    return out << item.selector.toStdString() << " " << item.text.toStdString()
               << (item.enabled ? " enabled" : " disabled") << (item.checked ? " checked" : "");
}

class TabbedWindowCommandsTest : public testing::ApplicationTest {
protected:
    struct Panel {
        QWidget* window;
        QString nameFilter;
        QString proposedName;
    };

    void SetUp() override
    {
        ApplicationTest::SetUp();
        appServices.sessionWindows.chooseSavePath = [this](QWidget* window, const FilePanelOptions& options,
                                                           std::function<void(std::optional<QString>)> done) {
            delete options.accessory;
            panels.push_back({window, options.nameFilter, options.proposedName});
            done(std::nullopt);
        };
        makeRecordingDelegate();
        Keys::confirmBeforeClearingSessionList().set(false);
        SessionWindowManager& windows = delegate->sessionWindowManager();
        std::tie(first, second) = testing::openTwoTabs(windows);
        ASSERT_NE(WindowTabGroup::of(first->window()), nullptr);
        ASSERT_EQ(WindowTabGroup::of(first->window()), WindowTabGroup::of(second->window()));
        refill(first, 2);
        refill(second, 3);
    }

    void TearDown() override
    {
        closeSessionWindows();
        ApplicationTest::TearDown();
    }

    static SessionContentTabViewController& contentOf(SessionWindowController* tab)
    {
        return *tab->splitViewController()->contentTabViewController();
    }

    static std::vector<std::shared_ptr<Flow>> selectedFlows(SessionWindowController* tab)
    {
        return tab->session()->selectedFlows().value().vector();
    }

    // The command items of the menu `title` as the front window shows them.
    static std::vector<ShownItem> shownItems(const QString& title)
    {
        std::vector<ShownItem> items;
        QMenu* menu = testing::openMenuBarMenu(title);
        if (!menu)
            return items;
        for (QAction* action : menu->actions()) {
            if (!action->menu() && !menuItemSelector(*action).isEmpty())
                items.push_back({action->text(), action->isEnabled(), action->isChecked(), menuItemSelector(*action)});
        }
        QTest::keyClick(menu, Qt::Key_Escape);
        return items;
    }

    // The same items as the commands answer them for `tab` as a window of
    // its own would (the key window being the tab itself).
    std::vector<ShownItem> itemsForTabAlone(const QString& title, SessionWindowController* tab)
    {
        std::vector<ShownItem> items;
        std::function<QWidget*()> keyWindow = std::exchange(delegate->services().keyWindow,
                                                            [tab] { return static_cast<QWidget*>(tab->window()); });
        for (QMenu* menu : delegate->mainMenu().menus()) {
            if (menu->title() != title)
                continue;
            for (QAction* action : menu->actions()) {
                if (action->menu() || menuItemSelector(*action).isEmpty())
                    continue;
                const bool enabled = delegate->commands().validate(action);
                items.push_back({action->text(), enabled, action->isChecked(), menuItemSelector(*action)});
            }
        }
        delegate->services().keyWindow = std::move(keyWindow);
        return items;
    }

    QAction* item(const char* selector) const { return delegate->mainMenu().action(QString::fromLatin1(selector)); }

    SessionWindowController* newest() const { return delegate->sessionWindowManager().windowControllers().back(); }

    SessionWindowController* first = nullptr;
    SessionWindowController* second = nullptr;
    std::vector<Panel> panels;
};

// Every item of the three menus, as the menu shown from the tabs' host
// offers it (enabled, title, check mark), is what the tab in front offers:
// the two tabs differ (the first empty, its list hidden, not the active
// session; the second with flows, one selected, recording), so an answer
// for the other tab shows.
TEST_F(TabbedWindowCommandsTest, TheMenusOfferWhatTheTabInFrontOffers)
{
    first->dispatcher().clearSession();
    first->performMenuCommand(QStringLiteral("toggleList:"), nullptr);
    settle();
    ASSERT_FALSE(first->dispatcher().isListVisible());
    ASSERT_EQ(selectedFlows(second).size(), 1u);
    ASSERT_EQ(sessionManager->activeSession(), second->session());

    struct Answers {
        const char* menu;
        const char* selector;
        ShownItem withFirst;
        ShownItem withSecond;
    };
    const Answers differing[] = {
        {"&File", "saveDocument:", {"Save…", false, false}, {"Save…", true, false}},
        {"&View", "toggleList:", {"Show List", true, false}, {"Hide List", true, false}},
        {"&View", "showHeadersInspector:", {"Headers", false, false}, {"Headers", true, true}},
        {"&View", "showRequestInspector:", {"Request", false, false}, {"Request", true, false}},
        {"&View", "showResponseInspector:", {"Response", false, false}, {"Response", true, false}},
        {"&Session", "toggleRecording:", {"Resume Recording", false, false}, {"Pause Recording", true, false}},
        {"&Session", "activateSession:", {"Activate Session", true, false}, {"Activate Session", false, false}},
    };
    for (SessionWindowController* tab : {first, second}) {
        SCOPED_TRACE(tab->session()->title().toStdString() + " in front");
        showInFront(tab);
        for (const char* title : {"&File", "&View", "&Session"}) {
            SCOPED_TRACE(title);
            const std::vector<ShownItem> shown = shownItems(QString::fromLatin1(title));
            ASSERT_FALSE(shown.empty());
            for (const Answers& answers : differing) {
                if (std::string_view(answers.menu) != title)
                    continue;
                const auto found = std::find_if(shown.begin(), shown.end(), [&](const ShownItem& item) {
                    return item.selector == QLatin1String(answers.selector);
                });
                ASSERT_NE(found, shown.end()) << answers.selector;
                ShownItem expected = tab == first ? answers.withFirst : answers.withSecond;
                expected.selector = QString::fromLatin1(answers.selector);
                EXPECT_EQ(*found, expected);
            }
            EXPECT_EQ(shown, itemsForTabAlone(QString::fromLatin1(title), tab)) << "as a window of its own";
        }
    }
}

TEST_F(TabbedWindowCommandsTest, EveryCommandByItsItemAndItsKeyActsOnTheTabInFront)
{
    using Tabs = const TabPair&;
    const auto none = [](Tabs) {};
    size_t windowsBefore = 0;
    qsizetype composersBefore = 0;
    size_t editorsBefore = 0;
    size_t alertsBefore = 0;
    bool infoBarCollapsed = false;
    const auto countWindows = [&](Tabs) {
        windowsBefore = delegate->sessionWindowManager().windowControllers().size();
    };
    const auto closeNewest = [&](Tabs) {
        if (delegate->sessionWindowManager().windowControllers().size() > windowsBefore)
            newest()->window()->close();
        settle();
    };
    const auto showContent = [](SessionContentTab tab) {
        return [tab](Tabs t) {
            contentOf(t.shown).selectContentTab(tab);
            contentOf(t.other).selectContentTab(tab);
        };
    };
    const auto showsContent = [](SessionContentTab shown, SessionContentTab other) {
        return [shown, other](Tabs t) {
            EXPECT_EQ(contentOf(t.shown).selectedContentTab(), shown);
            EXPECT_EQ(contentOf(t.other).selectedContentTab(), other) << "the other tab";
        };
    };
    const auto backToList = [](Tabs t) {
        contentOf(t.shown).selectContentTab(SessionContentTab::flows);
        contentOf(t.other).selectContentTab(SessionContentTab::flows);
    };
    const auto inspector = [](const char* selector, const char* identifier, const char* before) {
        return TabbedCommandCase {
            "&View",
            selector,
            {},
            [before](Tabs t) {
                for (SessionWindowController* tab : {t.shown, t.other})
                    ASSERT_TRUE(contentOf(tab).selectInspector(QString::fromLatin1(before)));
            },
            [identifier, before](Tabs t) {
                EXPECT_EQ(contentOf(t.shown).selectedInspectorIdentifier().value_or(QString()).toStdString(),
                          identifier);
                EXPECT_EQ(contentOf(t.other).selectedInspectorIdentifier().value_or(QString()).toStdString(), before)
                    << "the other tab";
            }};
    };
    // View > Protocol on a selected flow of the protocol's, the tabs showing
    // its headers: it names the protocol and shows its inspector.
    const auto protocol = [this](const char* identifier, const char* title,
                                 std::function<testing::TestFlow(int)> make) {
        return TabbedCommandCase {
            "&View",
            "showProtocolInspector:",
            {},
            [make](Tabs t) {
                for (SessionWindowController* tab : {t.shown, t.other}) {
                    refill(tab, 1, make);
                    ASSERT_TRUE(
                        contentOf(tab).selectInspector(QString::fromLatin1(InspectorIdentifiers::singleHeaders)));
                }
            },
            [this, identifier, title](Tabs t) {
                EXPECT_EQ(item("showProtocolInspector:")->text().toStdString(), title);
                EXPECT_EQ(contentOf(t.shown).selectedInspectorIdentifier().value_or(QString()).toStdString(),
                          identifier);
                EXPECT_EQ(contentOf(t.other).selectedInspectorIdentifier().value_or(QString()).toStdString(),
                          InspectorIdentifiers::singleHeaders)
                    << "the other tab";
            },
            [](Tabs t) {
                refill(t.shown, 2);
                refill(t.other, 2);
            }};
    };
    const auto clears = [](const char* selector, QKeySequence key) {
        return TabbedCommandCase {"&Session", selector, key,
                                  [](Tabs t) {
                                      refill(t.shown, 2);
                                      refill(t.other, 2);
                                  },
                                  [](Tabs t) {
                                      EXPECT_TRUE(t.shown->session()->allFlows().empty());
                                      EXPECT_EQ(t.other->session()->allFlows().size(), 2u) << "the other tab";
                                  }};
    };
    const auto savePanelOf = [this](const char* filter) {
        return [this, filter](Tabs t) {
            ASSERT_FALSE(panels.empty());
            EXPECT_EQ(panels.back().window, t.shown->window());
            EXPECT_EQ(panels.back().proposedName.toStdString(), t.shown->session()->title().toStdString());
            EXPECT_EQ(panels.back().nameFilter.toStdString(), filter);
            panels.clear();
        };
    };
    const auto focusIsIn = [](std::function<QWidget*(SessionWindowController*)> part) {
        return [part](Tabs t) {
            QWidget* focus = QApplication::focusWidget();
            QWidget* expected = part(t.shown);
            EXPECT_TRUE(focus && (focus == expected || expected->isAncestorOf(focus)))
                << "the focus is on " << (focus ? focus->metaObject()->className() : "nothing");
        };
    };
    const auto focusElsewhere = [](Tabs t) { t.shown->window()->setFocus(); };
    const auto quickFilters = [](SessionWindowController* tab) {
        return tab->dispatcher().searchBarHandler()->isQuickFiltersPopoverShown();
    };
    const auto statusPanel = [](SessionWindowController* tab) {
        return tab->commands()->services().isStatusPanelVisible();
    };

    const TabbedCommandCase cases[] = {
        // File
        {"&File", "newDocument:", QKeySequence(Qt::CTRL | Qt::Key_N), countWindows,
         [&](Tabs t) {
             ASSERT_EQ(delegate->sessionWindowManager().windowControllers().size(), windowsBefore + 1);
             EXPECT_NE(WindowTabGroup::of(newest()->window()), WindowTabGroup::of(t.shown->window()));
         },
         closeNewest},
        {"&File", "newWindowForTab:", QKeySequence(Qt::CTRL | Qt::Key_T), countWindows,
         [&](Tabs t) {
             ASSERT_EQ(delegate->sessionWindowManager().windowControllers().size(), windowsBefore + 1);
             EXPECT_EQ(WindowTabGroup::of(newest()->window()), WindowTabGroup::of(t.shown->window()))
                 << "a tab of the window in front";
         },
         closeNewest},
        {"&File", "openDocument:", QKeySequence(Qt::CTRL | Qt::Key_O), [&](Tabs) { filesChosen.clear(); },
         [&](Tabs) {
             EXPECT_EQ(filesChosen, std::vector<AppDelegate::FileKind> {AppDelegate::FileKind::sessionArchive});
         }},
        {"&File", "importHAR:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [&](Tabs) { filesChosen.clear(); },
         [&](Tabs) { EXPECT_EQ(filesChosen, std::vector<AppDelegate::FileKind> {AppDelegate::FileKind::har}); }},
        {"&File", "saveDocument:", QKeySequence(Qt::CTRL | Qt::Key_S), [&](Tabs) { panels.clear(); },
         savePanelOf("Vardun Session (*.vardun)")},
        {"&File", "exportHAR:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), [&](Tabs) { panels.clear(); },
         savePanelOf("HAR File (*.har)")},
        {"&File", "newRequest:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
         [&](Tabs) { composersBefore = ComposerController::managedComposers().size(); },
         [&](Tabs) { EXPECT_EQ(ComposerController::managedComposers().size(), composersBefore + 1); },
         [&](Tabs) {
             if (ComposerController::managedComposers().size() > composersBefore)
                 ComposerController::managedComposers().back()->window()->close();
             settle();
         }},
        {"&File", "openSettings:", QKeySequence(Qt::CTRL | Qt::Key_Comma), none,
         [&](Tabs) { EXPECT_TRUE(appServices.settings().isBuilt() && appServices.settings().window().isVisible()); },
         [&](Tabs) {
             if (appServices.settings().isBuilt())
                 appServices.settings().window().hide();
         }},
        // Quit asks about the unsaved tabs; Cancel keeps everything.
        {"&File", "terminate:", QKeySequence(Qt::CTRL | Qt::Key_Q),
         [&](Tabs) {
             alertsBefore = alerts.shown.size();
             alerts.sheetsAnswerAtOnce = true;
             alerts.sheetAnswers = {testing::kCancel};
         },
         [&](Tabs t) {
             ASSERT_GT(alerts.shown.size(), alertsBefore) << "asked to save";
             EXPECT_EQ(alerts.shown.back().messageText,
                       QStringLiteral("Do you want to save this session before closing?"));
             EXPECT_EQ(quits, 0);
             EXPECT_TRUE(t.shown->window() && t.other->window());
         },
         [&](Tabs) { alerts.sheetsAnswerAtOnce = false; }},
        // Edit > Find… from the list goes to the search bar.
        {"&Edit", "performFindPanelAction:", QKeySequence(Qt::CTRL | Qt::Key_F),
         [](Tabs t) { listOf(t.shown).tableView()->setFocus(); },
         focusIsIn([](SessionWindowController* tab) { return static_cast<QWidget*>(searchBarOf(tab).view()); })},
        // View
        {"&View", "viewAsList:", QKeySequence(Qt::CTRL | Qt::Key_1), showContent(SessionContentTab::gallery),
         showsContent(SessionContentTab::flows, SessionContentTab::gallery), backToList},
        {"&View", "viewAsGallery:", QKeySequence(Qt::CTRL | Qt::Key_2), showContent(SessionContentTab::flows),
         showsContent(SessionContentTab::gallery, SessionContentTab::flows), backToList},
        {"&View", "viewAsOverview:", QKeySequence(Qt::CTRL | Qt::Key_3), showContent(SessionContentTab::flows),
         showsContent(SessionContentTab::overview, SessionContentTab::flows), backToList},
        {"&View",
         "toggleList:",
         {},
         backToList,
         [](Tabs t) {
             EXPECT_FALSE(t.shown->dispatcher().isListVisible());
             EXPECT_TRUE(t.other->dispatcher().isListVisible()) << "the other tab";
         },
         [](Tabs t) {
             if (!t.shown->dispatcher().isListVisible())
                 t.shown->performMenuCommand(QStringLiteral("toggleList:"), nullptr);
         }},
        {"&View",
         "toggleInspector:",
         {},
         [&](Tabs t) {
             infoBarCollapsed = t.shown->splitViewController()->isInfoBarCollapsed();
             ASSERT_EQ(t.other->splitViewController()->isInfoBarCollapsed(), infoBarCollapsed);
         },
         [&](Tabs t) {
             EXPECT_NE(t.shown->splitViewController()->isInfoBarCollapsed(), infoBarCollapsed);
             EXPECT_EQ(t.other->splitViewController()->isInfoBarCollapsed(), infoBarCollapsed) << "the other tab";
         },
         [&](Tabs t) {
             if (t.shown->splitViewController()->isInfoBarCollapsed() != infoBarCollapsed)
                 t.shown->splitViewController()->toggleInfoBar();
         }},
        inspector("showHeadersInspector:", InspectorIdentifiers::singleHeaders, InspectorIdentifiers::singleRequest),
        inspector("showRequestInspector:", InspectorIdentifiers::singleRequest, InspectorIdentifiers::singleHeaders),
        inspector("showResponseInspector:", InspectorIdentifiers::singleResponse, InspectorIdentifiers::singleHeaders),
        inspector("showCombinedMessagesInspector:", InspectorIdentifiers::combinedMessages,
                  InspectorIdentifiers::singleHeaders),
        protocol(InspectorIdentifiers::websocket, "WebSocket",
                 [](int) { return testing::makeTestFlow(testing::webSocketUpgradeRequest); }),
        protocol(InspectorIdentifiers::sse, "Event Stream",
                 [](int) {
                     testing::TestFlow stream = testing::makeTestFlow();
                     stream.respond(testing::eventStreamResponse);
                     return stream;
                 }),
        // Session
        {"&Session", "toggleRecording:", QKeySequence(Qt::CTRL | Qt::Key_R),
         [&](Tabs t) {
             ASSERT_TRUE(sessionManager->activateSession(t.shown->session())
                         || sessionManager->activeSession() == t.shown->session());
             t.shown->session()->setRecording(true);
         },
         [](Tabs t) { EXPECT_FALSE(t.shown->session()->isRecording()); }},
        {"&Session",
         "toggleRecording:",
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R),
         [&](Tabs t) {
             ASSERT_TRUE(sessionManager->activateSession(t.shown->session())
                         || sessionManager->activeSession() == t.shown->session());
             t.shown->session()->setRecording(true);
         },
         [](Tabs t) { EXPECT_FALSE(t.shown->session()->isRecording()); },
         {},
         false},
        {"&Session",
         "activateSession:",
         {},
         [&](Tabs t) { sessionManager->activateSession(t.other->session()); },
         [&](Tabs t) { EXPECT_EQ(sessionManager->activeSession(), t.shown->session()); }},
        clears("clearCurrentList:", QKeySequence(Qt::CTRL | Qt::Key_K)),
        clears("clearSession:", {}),
        clears("clearSessionAndHosts:", {}),
        {"&Session",
         "toggleStarredForSelections:",
         {},
         [](Tabs t) {
             refill(t.shown, 2);
             refill(t.other, 2);
         },
         [](Tabs t) {
             ASSERT_EQ(selectedFlows(t.shown).size(), 1u);
             EXPECT_TRUE(selectedFlows(t.shown).front()->isStarred());
             EXPECT_FALSE(selectedFlows(t.other).front()->isStarred()) << "the other tab";
         }},
        {"&Session",
         "deleteSelectedFlows:",
         {},
         [](Tabs t) {
             refill(t.shown, 2);
             refill(t.other, 2);
         },
         [](Tabs t) {
             EXPECT_EQ(t.shown->session()->allFlows().size(), 1u);
             EXPECT_EQ(t.other->session()->allFlows().size(), 2u) << "the other tab";
         }},
        {"&Session", "focusList:", {}, focusElsewhere, focusIsIn([](SessionWindowController* tab) {
             return static_cast<QWidget*>(listOf(tab).tableView());
         })},
        {"&Session",
         "selectLastInList:",
         {},
         [](Tabs t) {
             refill(t.shown, 2);
             refill(t.other, 2);
         },
         [](Tabs t) {
             const auto listed = listOf(t.shown).flowList()->count();
             ASSERT_EQ(selectedFlows(t.shown).size(), 1u);
             EXPECT_EQ(
                 selectedFlows(t.shown).front()->flowID(),
                 t.shown->dispatcher().flowListHandler()->displayedFlowIDs().value(static_cast<qsizetype>(listed) - 1));
             EXPECT_EQ(selectedFlows(t.other).front()->flowID(),
                       t.other->dispatcher().flowListHandler()->displayedFlowIDs().value(0))
                 << "the other tab";
         }},
        {"&Session", "focusSidebar:", {}, focusElsewhere, focusIsIn([](SessionWindowController* tab) {
             return static_cast<QWidget*>(tab->splitViewController()->sidebarController()->outlineView());
         })},
        {"&Session", "searchInSession:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), none,
         [](Tabs t) {
             ASSERT_NE(t.shown->sessionSearch().searchWindow(), nullptr);
             EXPECT_TRUE(t.shown->sessionSearch().searchWindow()->isVisible());
             EXPECT_TRUE(!t.other->sessionSearch().searchWindow()
                         || !t.other->sessionSearch().searchWindow()->isVisible())
                 << "the other tab";
         },
         [](Tabs t) { t.shown->sessionSearch().close(); }},
        {"&Session",
         "toggleStatusPanel:",
         {},
         none,
         [&](Tabs t) {
             EXPECT_TRUE(statusPanel(t.shown));
             EXPECT_FALSE(statusPanel(t.other)) << "the other tab";
         },
         [&](Tabs t) {
             if (statusPanel(t.shown))
                 t.shown->performMenuCommand(QStringLiteral("toggleStatusPanel:"), nullptr);
         }},
        {"&Session", "focusSearchBar:", {}, focusElsewhere, focusIsIn([](SessionWindowController* tab) {
             return static_cast<QWidget*>(searchBarOf(tab).view());
         })},
        {"&Session",
         "toggleQuickFiltersPanel:",
         {},
         none,
         [&](Tabs t) {
             EXPECT_TRUE(quickFilters(t.shown));
             EXPECT_FALSE(quickFilters(t.other)) << "the other tab";
         },
         [](Tabs t) { t.shown->dispatcher().searchBarHandler()->closeQuickFiltersPopover(); }},
        {"&Session",
         "newCustomFilter:",
         {},
         [&](Tabs) { editorsBefore = CustomFilterEditors::openCount(); },
         [&](Tabs) { EXPECT_EQ(CustomFilterEditors::openCount(), editorsBefore + 1); },
         [](Tabs) {
             for (QWidget* window : QApplication::topLevelWidgets()) {
                 if (qobject_cast<FilterEditorWindow*>(window) && window->isVisible())
                     window->close();
             }
             settle();
         }},
    };

    for (SessionWindowController* tab : {first, second}) {
        const TabPair tabs {tab, tab == first ? second : first};
        SCOPED_TRACE(tab->session()->title().toStdString() + " in front");
        for (const TabbedCommandCase& c : cases) {
            for (const bool byKey : {false, true}) {
                if (byKey ? c.key.isEmpty() : !c.byItem)
                    continue;
                SCOPED_TRACE(std::string(c.selector)
                             + (byKey ? " by " + c.key.toString().toStdString() : " by its item"));
                showInFront(tab);
                c.prepare(tabs);
                settle();
                showInFront(tab);
                if (byKey)
                    press(c.key);
                else
                    EXPECT_TRUE(pickInMenuBar(QString::fromLatin1(c.menu), item(c.selector)))
                        << "the item may be chosen";
                c.check(tabs);
                if (c.cleanUp)
                    c.cleanUp(tabs);
                settle();
            }
        }
        // View > Columns lists the columns of the tab's flow list.
        showInFront(tab);
        QMenu* view = testing::openMenuBarMenu(QStringLiteral("&View"));
        ASSERT_NE(view, nullptr);
        QMenu* columns = delegate->mainMenu().columnsMenu();
        for (int i = 0; i <= view->actions().size() && view->activeAction() != columns->menuAction(); ++i)
            QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Right);
        ASSERT_TRUE(testing::spinUntil([&] { return columns->isVisible(); }));
        ASSERT_FALSE(columns->actions().isEmpty());
        EXPECT_NE(columns->actions().first()->text(), QStringLiteral("No Columns Available"));
        QTest::keyClick(columns, Qt::Key_Escape);
        QTest::keyClick(view, Qt::Key_Escape);
    }
}

// New Rule… and New Rule Set… are the rules window's: with a tab in front
// they are off and cannot be picked; with the rules window in front of the
// tabs they go to it, and the tabs stay as they were.
TEST_F(TabbedWindowCommandsTest, NewRuleAndNewRuleSetGoToTheRulesWindowNotToATab)
{
    RulesLibraryStore(RulesStorageLocation::rulesRootDirectory()).createProfile(QStringLiteral("Default"));
    for (SessionWindowController* tab : {first, second}) {
        SCOPED_TRACE(tab->session()->title().toStdString() + " in front");
        showInFront(tab);
        EXPECT_FALSE(pickInMenuBar(QStringLiteral("&File"), item("newRule:")));
        EXPECT_FALSE(pickInMenuBar(QStringLiteral("&File"), item("newRuleSet:")));
        EXPECT_FALSE(RulesWindowController::hasOpenWindow());
        EXPECT_TRUE(rulesPrompter.namePrompts.isEmpty());
    }

    showInFront(second);
    press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    ASSERT_TRUE(RulesWindowController::hasOpenWindow());
    RulesWindowController& rules = *RulesWindowController::current();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rules.window()));
    EXPECT_TRUE(pickInMenuBar(QStringLiteral("&File"), item("newRuleSet:")));
    EXPECT_EQ(rulesPrompter.namePrompts.join(u", ").toStdString(), "New Rule Set");
    EXPECT_FALSE(pickInMenuBar(QStringLiteral("&File"), item("newRule:"))) << "no rule set selected";
    rules.sidebarController()->selectItems({RulesOutlineItemID::ruleSet(QStringLiteral("Examples"))});
    EXPECT_TRUE(pickInMenuBar(QStringLiteral("&File"), item("newRule:")));
    EXPECT_EQ(rulesPrompter.namePrompts.join(u", ").toStdString(), "New Rule Set, New Rule");
    EXPECT_EQ(delegate->sessionWindowManager().windowControllers().size(), 2u);
    EXPECT_EQ(WindowTabGroup::of(second->window())->selectedWindow(), second->window());
    EXPECT_EQ(second->session()->allFlows().size(), 3u);
}

// Close Window closes the tab in front, by its key and its item, and
// leaves the others.
TEST_F(TabbedWindowCommandsTest, CloseWindowClosesTheTabInFront)
{
    for (int front : {0, 1}) {
        for (const bool byKey : {false, true}) {
            SCOPED_TRACE(std::to_string(front) + (byKey ? " by Ctrl+W" : " by its item"));
            SessionWindowManager& windows = delegate->sessionWindowManager();
            showInFront(first);
            SessionWindowController* left = testing::openTab(windows);
            SessionWindowController* right = testing::openTab(windows);
            ASSERT_EQ(WindowTabGroup::of(left->window()), WindowTabGroup::of(first->window()));
            ASSERT_EQ(WindowTabGroup::of(right->window()), WindowTabGroup::of(first->window()));
            SessionWindowController* shown = front == 0 ? left : right;
            QPointer<SessionWindowController> closing = shown;
            QPointer<SessionWindowController> staying = front == 0 ? right : left;
            showInFront(shown);
            if (byKey)
                press(QKeySequence(Qt::CTRL | Qt::Key_W));
            else
                EXPECT_TRUE(pickInMenuBar(QStringLiteral("&File"), item("performClose:")));
            EXPECT_TRUE(testing::spinUntil([&] { return !closing || !closing->window(); })) << "the tab in front";
            ASSERT_TRUE(staying && staying->window()) << "the other tab stays";
            EXPECT_EQ(WindowTabGroup::of(staying->window()), WindowTabGroup::of(first->window()));
            staying->window()->close();
            settle();
        }
    }
}

// Escape in an empty search field or in the sidebar's empty host field
// hands the focus to the list of the tab in front.
TEST_F(TabbedWindowCommandsTest, EscapeInTheFieldsHandsTheFocusToTheListOfTheTabInFront)
{
    for (SessionWindowController* tab : {first, second}) {
        SCOPED_TRACE(tab->session()->title().toStdString() + " in front");
        showInFront(tab);
        QWidget* list = listOf(tab).tableView();
        QWidget* fields[] = {searchBarOf(tab).view()->searchField(),
                             tab->splitViewController()->sidebarController()->searchField()};
        for (QWidget* field : fields) {
            SCOPED_TRACE(field->metaObject()->className());
            field->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), field);
            QTest::keyClick(field, Qt::Key_Escape);
            EXPECT_EQ(QApplication::focusWidget(), list);
        }
    }
}

} // namespace
} // namespace vardun
