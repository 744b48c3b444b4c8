#pragma once

// A window with tabs as a user meets it, for every test that builds one:
// its host brought forward and its tabs brought to the front, keys pressed
// where the focus is, items picked in the menus of its menu bar, a tab's
// lists refilled, what a tab opens (quick filters dragged off, the status
// panel), the questions of a close answered, and every session window
// closed at the end. Each step waits for its own outcome; a test waits for
// the outcome of what it did after it.

#include "app/SessionWindowManager.h"
#include "flow_list/FlowListController.h"
#include "flow_list/model/FlowList.h"
#include "foundation/settings_keys/Keys.h"
#include "hosting/SessionToolbarItems.h"
#include "hosting/SessionWindowDefinitions.h"
#include "hosting/SessionWindowDispatcher.h"
#include "inspectors/ImageInspector.h"
#include "inspectors/InspectorIdentifier.h"
#include "inspectors/MessageInspection.h"
#include "inspectors/MessageNavigationBarController.h"
#include "inspectors/RequestResponseInspectors.h"
#include "search_bar/QuickFilterPopover.h"
#include "search_bar/SearchBar.h"
#include "search_bar/SearchBarController.h"
#include "session_window/SessionWindowController.h"
#include "session_window/WindowTabGroup.h"
#include "sessions/Session.h"
#include "status_panel/StatusPanelWindow.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/inspectors/TestImages.h"
#include "tests/support/TestSupport.h"
#include "tests/ui_common/ActiveWindow.h"
#include "ui_common/SegmentedControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vardun::testing {

// --- Keys ---

// Where the user's focus is, as X delivers a key: the open popup (a menu or
// a popover holds the keyboard), else the active window; its focus widget,
// else itself. Null when no window has the keys.
inline QWidget* keyTarget()
{
    QWidget* window = QApplication::activePopupWidget();
    if (!window)
        window = QApplication::activeWindow();
    if (!window)
        return nullptr;
    return window->focusWidget() ? window->focusWidget() : window;
}

// Waits until what was queued before it has run: what a key, a click or
// an answer handed on to the event loop, so that a check of what did not
// happen is made once it could have.
[[nodiscard]] inline bool runQueued()
{
    bool reached = false;
    QObject marker;
    QMetaObject::invokeMethod(
        &marker, [&reached] { reached = true; }, Qt::QueuedConnection);
    return spinUntil([&] { return reached; });
}

// Waits until `object` is gone: a closed window or a dissolved group is
// deleted later, and a wait at the test's own level of the event loop has
// to deliver that deletion itself.
template <class T>
[[nodiscard]] bool waitUntilGone(const QPointer<T>& object)
{
    return spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return object.isNull();
    });
}

// A key pressed where the user's focus is (keyTarget()), through Qt's
// shortcut map as a typed key goes, once what it queued has run. The test
// waits for any later outcome of what the key does.
inline void press(const QKeySequence& key)
{
    for (int i = 0; i < key.count(); ++i) {
        QWidget* target = keyTarget();
        ASSERT_NE(target, nullptr) << "no window has the keys";
        QTest::keyClick(target, key[i].key(), key[i].keyboardModifiers());
        ASSERT_TRUE(runQueued());
    }
}

// --- The menu bar ---

// The menu bar the active window shows (a tab group's host has its own).
inline QMenuBar* activeMenuBar()
{
    QWidget* front = QApplication::activeWindow();
    if (!front)
        return nullptr;
    if (front->layout() && qobject_cast<QMenuBar*>(front->layout()->menuBar()))
        return qobject_cast<QMenuBar*>(front->layout()->menuBar());
    auto* main = qobject_cast<QMainWindow*>(front);
    return main ? qobject_cast<QMenuBar*>(main->menuWidget()) : nullptr;
}

// The menu `title` ("&View") opened with a click on the active window's
// menu bar, once it shows with the keyboard; null when it does not. The
// offscreen platform gives every window it shows the focus, a moment
// later: a menu not waited for would take it from where a command went.
inline QMenu* openMenuBarMenu(const QString& title)
{
    QMenuBar* bar = activeMenuBar();
    if (!bar)
        return nullptr;
    for (QAction* top : bar->actions()) {
        if (top->text() != title || !top->menu())
            continue;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
        QMenu* menu = top->menu();
        return spinUntil([&] { return menu->isVisible() && QGuiApplication::focusWindow() == menu->windowHandle(); })
                   ? menu
                   : nullptr;
    }
    return nullptr;
}

// Picks the item that `isItem` tells in the menu `title` of the active
// window's menu bar, with Down and Return as a user does, once the menu has
// gone and what the item queued has run; false (the menu closed with Escape) when it shows no such item that
// may be chosen.
inline bool pickInMenuBar(const QString& title, const std::function<bool(const QAction&)>& isItem)
{
    QMenu* menu = openMenuBarMenu(title);
    if (!menu)
        return false;
    bool picked = false;
    for (int i = 0; i <= menu->actions().size() && !picked; ++i) {
        if (menu->activeAction() && isItem(*menu->activeAction()))
            picked = true;
        else
            QTest::keyClick(menu, Qt::Key_Down);
    }
    QTest::keyClick(menu, picked ? Qt::Key_Return : Qt::Key_Escape);
    return spinUntil([&] { return !menu->isVisible(); }) && runQueued() && picked;
}

inline bool pickInMenuBar(const QString& title, const QString& itemText)
{
    return pickInMenuBar(title, [&](const QAction& item) { return item.text() == itemText; });
}

inline bool pickInMenuBar(const QString& title, const QAction* item)
{
    return pickInMenuBar(title, [&](const QAction& shown) { return &shown == item; });
}

// --- Tabs ---

// The tab widget of the host showing `tab`; null for a window alone.
inline QTabWidget* tabsOf(const SessionWindowController* tab)
{
    return WindowTabGroup::hostOf(tab->window())->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

// The page the user sees in the top level showing `window`: its tab bar's
// current page, else the window itself. Read from the tab widget, not asked
// of WindowTabGroup::selectedWindowOf() or SessionWindowController::shownIn(),
// for the tests that check those answers against what is shown.
inline QWidget* pageShownWith(QWidget* window)
{
    QWidget* host = WindowTabGroup::hostOf(window);
    auto* tabs = host->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly);
    return tabs ? tabs->currentWidget() : host;
}

// Whether `tab` is in front: the page shown in the active window, which
// Qt and the platform both have active.
inline bool isInFront(const SessionWindowController* tab)
{
    QWidget* host = WindowTabGroup::hostOf(tab->window());
    return QApplication::activeWindow() == host && host->windowHandle()
           && QGuiApplication::focusWindow() == host->windowHandle() && pageShownWith(tab->window()) == tab->window();
}

// Waits until `tab` is in front: a new tab's host, say, is made and
// activated a moment after the key that opened it.
[[nodiscard]] inline bool waitUntilInFront(const SessionWindowController* tab)
{
    return spinUntil([&] { return isInFront(tab); });
}

// The top levels whose focus widget (the one Qt gives the keys to as the
// window becomes active) is not inside them, as "host -> focus" by class:
// one left behind by a tab that moved to another window is read after its
// window is freed.
inline std::vector<std::string> focusHeldOutside()
{
    std::vector<std::string> held;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const QWidget* focus = window->focusWidget();
        if (focus && !window->isAncestorOf(focus))
            held.push_back(std::string(window->metaObject()->className()) + " -> " + focus->metaObject()->className());
    }
    return held;
}

// `tab` in front, as the Window menu brings it, its host the active window
// (as the window manager makes it).
inline void showInFront(const SessionWindowController* tab)
{
    WindowTabGroup::bringForward(tab->window());
    QWidget* host = WindowTabGroup::hostOf(tab->window());
    ASSERT_NO_FATAL_FAILURE(activate(*host));
    ASSERT_TRUE(waitUntilInFront(tab)) << tab->session()->title().toStdString() << " is not in front";
    ASSERT_EQ(WindowTabGroup::selectedWindowOf(host), tab->window()) << "the group does not say it is in front";
}

// A click on `tab`'s tab in its host's tab bar; waits until it shows and
// its group says it is in front.
inline void clickTab(const SessionWindowController* tab)
{
    QTabWidget* tabs = tabsOf(tab);
    ASSERT_NE(tabs, nullptr) << "not a tab";
    const int index = tabs->indexOf(tab->window());
    ASSERT_GE(index, 0);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
    ASSERT_TRUE(spinUntil([&] {
        return tabs->currentIndex() == index
               && WindowTabGroup::selectedWindowOf(WindowTabGroup::hostOf(tab->window())) == tab->window();
    })) << tab->session()->title().toStdString()
        << " is not in front";
}

// A click on the close button of `tab`'s tab; the test waits for what it asks.
inline void clickCloseButton(const SessionWindowController* tab)
{
    QTabWidget* tabs = tabsOf(tab);
    ASSERT_NE(tabs, nullptr) << "not a tab";
    QWidget* button = tabs->tabBar()->tabButton(tabs->indexOf(tab->window()), QTabBar::RightSide);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// --- Session windows ---

// A new session opened as a tab of the window in front, once it shows in
// front of its tabs.
inline SessionWindowController* openTab(SessionWindowManager& windows)
{
    SessionWindowController* tab = windows.openNewSession(nullptr, true);
    EXPECT_TRUE(spinUntil([&] {
        return WindowTabGroup::of(tab->window()) && tab->window()->isVisible()
               && pageShownWith(tab->window()) == tab->window();
    })) << "not a tab in front";
    return tab;
}

// A session window and a second session opened as its tab: the window of
// two tabs the tab tests start from.
inline std::pair<SessionWindowController*, SessionWindowController*> openTwoTabs(SessionWindowManager& windows)
{
    SessionWindowController* first = windows.openNewSession(nullptr);
    EXPECT_TRUE(spinUntil([&] { return first->window()->isVisible(); }) && runQueued());
    SessionWindowController* second = openTab(windows);
    EXPECT_EQ(WindowTabGroup::of(first->window()), WindowTabGroup::of(second->window())) << "one window of two tabs";
    return {first, second};
}

// Whether `controller`'s window is still open.
inline bool isOpen(const SessionWindowManager& windows, const SessionWindowController* controller)
{
    const auto& open = windows.windowControllers();
    return std::find(open.begin(), open.end(), controller) != open.end();
}

// Closes every session window without asking to save, once each has gone.
inline void closeSessionWindows(SessionWindowManager& windows)
{
    Keys::promptBeforeClosingUnsavedSessionWindow().set(false);
    std::vector<QPointer<SessionWindow>> closing;
    for (SessionWindowController* each : windows.windowControllers())
        closing.emplace_back(each->window());
    for (const QPointer<SessionWindow>& window : closing) {
        if (window)
            window->close();
    }
    EXPECT_TRUE(spinUntil([&] {
        return windows.windowControllers().empty()
               && std::all_of(closing.begin(), closing.end(), [](const QPointer<SessionWindow>& w) { return !w; });
    })) << windows.windowControllers().size()
        << " session windows stayed";
}

inline FlowListController& listOf(const SessionWindowController* tab)
{
    return *dynamic_cast<FlowListController*>(tab->flowListPane());
}

inline SearchBarController& searchBarOf(SessionWindowController* tab)
{
    return dynamic_cast<SearchBarController&>(*tab->dispatcher().searchBarHandler());
}

// A plain exchange, the `i`th of a session.
inline TestFlow plainExchange(int i)
{
    TestFlow exchange = makeTestFlow("GET /tab/" + std::to_string(i) + " HTTP/1.1\r\nHost: example.test\r\n\r\n");
    exchange.respond("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok");
    return exchange;
}

// The tab's session holding nothing but `count` exchanges (request and
// response) as `make` makes them, all listed, the first selected.
inline void refill(SessionWindowController* tab, int count, const std::function<TestFlow(int)>& make = plainExchange)
{
    tab->dispatcher().clearSession();
    std::vector<std::shared_ptr<Flow>> flows;
    for (int i = 0; i < count; ++i) {
        TestFlow exchange = make(i);
        flows.push_back(exchange.flow);
        tab->session()->appendFlow(exchange.flow);
    }
    tab->session()->evaluateFlows(flows, FlowAdditionAction::supplement);
    ASSERT_TRUE(spinUntil([&] { return listOf(tab).flowList()->count() == count; }));
    if (flows.empty())
        return;
    tab->dispatcher().selectFlow(flows.front()->flowID());
    ASSERT_TRUE(spinUntil([&] {
        const std::vector<std::shared_ptr<Flow>> selected = tab->session()->selectedFlows().value().vector();
        return selected.size() == 1 && selected.front() == flows.front();
    })) << "the first selected";
}

// An exchange for a picture: a PNG response to a request from `client`
// (none: the engine's default).
inline TestFlow imageExchange(ostra::flow::ClientInfo client = {})
{
    const std::string picture = encodedImage(120, 80, "PNG").toStdString();
    TestFlow exchange = makeTestFlow("GET /logo.png HTTP/1.1\r\nHost: images.test\r\n\r\n", std::move(client));
    exchange
        .respond("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(picture.size())
                 + "\r\n\r\n" + picture)
        ->body()
        .setFinalized();
    return exchange;
}

// --- What a tab opens ---

// The visible widget of type T in `window` (the first found), or null.
template <class T>
T* shownChild(QWidget* window)
{
    for (T* child : window->findChildren<T*>()) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

// The selected flow's response in its tab titled `title`, picked the user's
// way (View > Response, then a click on its segment), once it shows; null
// when any step fails.
inline MessageInspection* showResponseTab(SessionWindowController* tab, const QString& title,
                                          const InspectorIdentifier& identifier)
{
    if (!pickInMenuBar(QStringLiteral("&View"), QStringLiteral("Response")))
        return nullptr;
    ResponseInspector* response = nullptr;
    if (!spinUntil([&] {
            response = shownChild<ResponseInspector>(tab->window());
            return response != nullptr;
        }))
        return nullptr;
    NavigationControlController& tabs = *response->navigationBarController();
    int segment = -1;
    for (int i = 0; i < tabs.items().size(); ++i) {
        if (tabs.items()[i].title() == title)
            segment = i;
    }
    if (segment < 0)
        return nullptr;
    BaseSegmentedControl& segments = *tabs.navigationControl();
    QTest::mouseClick(&segments, Qt::LeftButton, {}, segments.cell().rectForSegment(segment).center().toPoint());
    MessageInspection* shown = nullptr;
    const bool found = spinUntil([&] {
        shown = response->existingInspector(identifier);
        auto* widget = dynamic_cast<QWidget*>(shown);
        return widget && widget->isVisible();
    });
    return found ? shown : nullptr;
}

// The selected flow's response picture in the Response inspector's Image
// tab, picked as showResponseTab() picks it, once the picture shows; null
// when any step fails.
inline ImageInspector* showResponseImage(SessionWindowController* tab)
{
    auto* inspector = dynamic_cast<ImageInspector*>(
        showResponseTab(tab, QStringLiteral("Image"), InspectorIdentifier::messageImage()));
    if (!inspector || !spinUntil([&] { return inspector->imageView()->displayedImageRect().has_value(); }))
        return nullptr;
    return inspector;
}

// The quick filters of a session window (its tab, in a window with tabs)
// opened with the funnel and dragged off by their title into a panel of
// their own; null when any step fails.
inline QuickFilterController* detachQuickFilters(SessionWindowController* window)
{
    auto* bar = window->window()->findChild<SearchBar*>();
    if (!bar)
        return nullptr;
    QTest::mouseClick(bar->filterButton(), Qt::LeftButton);
    QuickFilterController* popover = searchBarOf(window).quickFiltersPopover();
    if (!popover || !QTest::qWaitForWindowExposed(popover))
        return nullptr;
    QWidget* title = popover->titleLabel();
    const QPoint grip = title->rect().center();
    const QPoint start = popover->mapToGlobal(QPoint(0, 0));
    const QPoint moved(300, 200);
    QTest::mousePress(title, Qt::LeftButton, {}, grip);
    QTest::mouseMove(title, grip + moved / 2);
    const QPoint end = grip + moved - (popover->mapToGlobal(QPoint(0, 0)) - start);
    QTest::mouseMove(title, end);
    QTest::mouseRelease(title, Qt::LeftButton, {}, end);
    if (!spinUntil([popover] { return popover->isVisible() && popover->isDetached(); })
        || !QTest::qWaitForWindowExposed(popover))
        return nullptr;
    return popover;
}

// The status panel of a session window (its tab, in a window with tabs)
// opened with its toolbar button, once it has the keys; null when it does
// not come.
inline StatusPanelWindow* openStatusPanel(SessionWindowController* window)
{
    QToolButton* button = nullptr;
    for (const ToolbarItemGroup* group : window->window()->findChildren<ToolbarItemGroup*>()) {
        for (const QAction* item : group->subitems()) {
            if (item->objectName() == QLatin1String(SessionToolbarItem::statusPanelButton))
                button = group->buttonFor(item);
        }
    }
    if (!button)
        return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    StatusPanelWindow* panel = nullptr;
    spinUntil([&] {
        for (QWidget* each : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<StatusPanelWindow*>(each); shown && shown->isVisible())
                panel = shown;
        }
        return panel && QApplication::activeWindow() == panel;
    });
    return panel && QApplication::activeWindow() == panel ? panel : nullptr;
}

// --- The questions of a close ---

// The application's message boxes on screen.
inline std::vector<QMessageBox*> shownQuestions()
{
    std::vector<QMessageBox*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            shown.push_back(box);
    }
    return shown;
}

// The one question on screen, once it shows.
inline QMessageBox* theQuestion()
{
    spinUntil([] { return !shownQuestions().empty(); });
    const std::vector<QMessageBox*> shown = shownQuestions();
    EXPECT_EQ(shown.size(), 1u) << "one question at a time";
    return shown.empty() ? nullptr : shown.front();
}

// A click on the question's button `button`; waits until the question has
// gone and what the answer queued has run.
inline void answerQuestion(QMessageBox* box, const QString& button)
{
    ASSERT_NE(box, nullptr);
    QPointer<QMessageBox> question = box;
    for (QAbstractButton* candidate : box->buttons()) {
        if (candidate->text() == button) {
            QTest::mouseClick(candidate, Qt::LeftButton);
            ASSERT_TRUE(spinUntil([&] { return !question || !question->isVisible(); })) << "the question stays";
            ASSERT_TRUE(runQueued());
            return;
        }
    }
    FAIL() << "no button " << button.toStdString();
}

// The answers to the save questions of the session windows watched, as the
// windows tell them once carried out (the window closed, or staying).
class CloseAnswers final : public QObject {
public:
    void watch(SessionWindow* window)
    {
        connect(window, &SessionWindow::closeQuestionAnswered, this,
                [this, window](bool closed) { heard_.emplace_back(window, closed); });
    }
    // Once the answer for `window` was carried out and what its close went
    // on to on hearing it has run: a question asked next is on screen then,
    // and one that is not shown will not be.
    bool waitFor(const QWidget* window, bool closed)
    {
        const std::pair<const QWidget*, bool> answer(window, closed);
        return spinUntil([&] { return std::find(heard_.begin(), heard_.end(), answer) != heard_.end(); })
               && runQueued();
    }
    void clear() { heard_.clear(); }

private:
    std::vector<std::pair<const QWidget*, bool>> heard_;
};

} // namespace vardun::testing
