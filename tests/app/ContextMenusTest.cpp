#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/MenuBarExtraController.h"
#include "app/services/ApplicationServices.h"
#include "composer/ComposerController.h"
#include "composer/RequestLineController.h"
#include "core/services/ProxiesController.h"
#include "find/TextFindableTableViewController.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableView.h"
#include "flow_list/model/FlowList.h"
#include "flow_list/model/FlowListKeys.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/ResponderChain.h"
#include "hosting/InspectorChoice.h"
#include "hex_view/HexRepresenterTextView.h"
#include "hosting/SessionWindowDefinitions.h"
#include "inspector_views/MessageImageView.h"
#include "inspectors/MessageNavigationBarController.h"
#include "inspectors/RequestResponseInspectors.h"
#include "inspectors/streaming/SSEListController.h"
#include "inspectors/streaming/WebSocketMessageListController.h"
#include "inspectors/streaming/WebSocketMessageListSearchBarController.h"
#include "inspectors/structured/StructuredInspector.h"
#include "inspectors/structured/StructuredNodeViewController.h"
#include "inspectors/structured/StructuredPathControl.h"
#include "rules/RulesLibraryStore.h"
#include "rules_window/RulesSidebarController.h"
#include "rules_window/RulesSidebarOutlineView.h"
#include "rules_window/RulesWindowController.h"
#include "session_search/SessionSearchControls.h"
#include "session_search/SessionSearchResultView.h"
#include "session_search/SessionSearchWindowController.h"
#include "session_window/SessionContentTabViewController.h"
#include "session_window/SessionSearchOpener.h"
#include "session_window/WindowSplitViewController.h"
#include "settings/SettingsManager.h"
#include "settings/SettingsWindow.h"
#include "settings/model/SettingsChoices.h"
#include "settings_certificates/CertificateIcon.h"
#include "settings_certificates/CertificatesPane.h"
#include "sidebar/SidebarController.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/model/SidebarOutlineModel.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/app/TabbedWindowTestSupport.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/inspectors/TestImages.h"
#include "tests/inspectors/streaming/WebSocketTestSupport.h"
#include "ui_common/Commands.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::localClient;
using testing::shownChild;

// QObject::receivers() is protected; a pointer to it, named through a class
// that makes it public, may be used on any object.
struct ReceiverCount : QObject {
    using QObject::receivers;
};
constexpr int (QObject::*receiversOf)(const char*) const = &ReceiverCount::receivers;

int connectionsTo(const QAction& item)
{
    return (item.*receiversOf)(SIGNAL(triggered(bool))) + (item.*receiversOf)(SIGNAL(toggled(bool)));
}

// Whether choosing `item` runs code of its own: something other than the
// menus it is in (each of which follows its items) is connected to it.
bool hasHandler(const QAction& item)
{
    static const int ownedByMenu = [] {
        QMenu menu;
        return connectionsTo(*menu.addAction(QStringLiteral("Probe")));
    }();
    int menus = 0;
    for (QObject* object : item.associatedObjects())
        menus += qobject_cast<QMenu*>(object) ? 1 : 0;
    return connectionsTo(item) > ownedByMenu * menus;
}

// The command an item sends: the id it carries, or for the editing items
// Qt's text fields make themselves, the Edit menu's command they stand for.
QString commandOf(const QAction& item)
{
    const QString id = menuItemSelector(item);
    if (!id.isEmpty())
        return id;
    // Qt's standard menu of a text field: Qt 6.4 names none of its items,
    // their titles tell them apart.
    const auto* menu = qobject_cast<const QMenu*>(item.parent());
    if (!menu || menu->objectName() != QLatin1String("qt_edit_menu"))
        return {};
    static const std::map<QString, QString> qtEditingItems = {
        {"Undo", "undo:"},
        {"Redo", "redo:"},
        {"Cut", "cut:"},
        {"Copy", "copy:"},
        {"Paste", "paste:"},
        {"Delete", "delete:"},
        {"Select All", "selectAll:"},
    };
    const auto found = qtEditingItems.find(item.text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')));
    return found == qtEditingItems.end() ? QString() : found->second;
}

// Items whose command nobody carries out, and why that is right.
const std::map<QString, const char*> kUnavailableCommands = {
    {"toggleMCPServer:", "the tray's switch of a server this build does not have: never enabled"},
};

std::string clipboardText()
{
    return QGuiApplication::clipboard()->text().toStdString();
}

std::shared_ptr<Flow> flowWithResponse(const std::string& request, const std::string& contentType,
                                       const std::string& body)
{
    testing::TestFlow flow = testing::makeTestFlow(request);
    flow.respond("HTTP/1.1 200 OK\r\nContent-Type: " + contentType
                 + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
        ->setCompleted(true);
    return flow.flow;
}

// Every menu a user opens with a right click (and the tray's), opened that
// way in the application's windows. Each item names a command of the table,
// someone answers it (a responder along the chain from the widget the menu
// was shown on, or the item's own handler), and items picked in the shown
// menu act.
class ContextMenusTest : public testing::ApplicationTest {
protected:
    // Picks an item of the shown menu: the titles or commands of the
    // submenus that lead to it, then its own; empty picks nothing.
    using Chooser = std::function<QStringList(QMenu&)>;

    void SetUp() override
    {
        ApplicationTest::SetUp();
        makeDelegate();
        controller = delegate->sessionWindowManager().openNewSession(nullptr);
        delegate->services().keyWindow = [this] { return controller->window(); };
        controller->window()->resize(1400, 900);
        controller->window()->show();
        settle();
    }

    // A right click at `at` in `widget` as Qt makes it on X11: the press, the
    // request for a menu (which goes on to the parents while none takes it),
    // then the release, which goes to the menu if one opened. `use` gets the
    // menu while it is open (menus run by exec() open before the request
    // returns, others after it); a menu still open after it is closed with
    // Escape. False when no menu opened.
    bool rightClick(QWidget* widget, QPoint at, const std::function<void(QMenu&)>& use)
    {
        bool opened = false;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (opened || !menu || !menu->isVisible())
                return;
            opened = true;
            watch.stop();
            use(*menu);
            while (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                QTest::keyClick(open, Qt::Key_Escape);
        });
        watch.start();
        QTest::mousePress(widget, Qt::RightButton, {}, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &request);
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            QTest::mouseRelease(menu, Qt::RightButton, {}, menu->mapFromGlobal(widget->mapToGlobal(at)));
        else
            QTest::mouseRelease(widget, Qt::RightButton, {}, at);
        testing::spinUntil([&] { return opened; }, std::chrono::milliseconds(300));
        watch.stop();
        settle();
        return opened;
    }

    // Makes `item` the shown menu's active one with Down; false when the
    // keys never reach it (a disabled or hidden item).
    static bool moveTo(QMenu& menu, QAction* item)
    {
        for (int i = 0; i <= menu.actions().size() && menu.activeAction() != item; ++i)
            QTest::keyClick(&menu, Qt::Key_Down);
        return menu.activeAction() == item;
    }
    // Opens the submenu of `item` in the shown `menu` as with the keyboard
    // (Down to it, Right); null when it does not open.
    static QMenu* openSubmenu(QMenu& menu, QAction* item)
    {
        if (!moveTo(menu, item))
            return nullptr;
        QTest::keyClick(&menu, Qt::Key_Right);
        QMenu* submenu = item->menu();
        testing::spinUntil([&] { return submenu->isVisible(); }, std::chrono::milliseconds(300));
        return submenu->isVisible() ? submenu : nullptr;
    }
    static QAction* itemNamed(QMenu& menu, const QString& name)
    {
        for (QAction* item : menu.actions()) {
            if (!item->isSeparator() && (item->text() == name || commandOf(*item) == name))
                return item;
        }
        return nullptr;
    }
    // Picks the item at `path` in the shown menu as with the keyboard: Down
    // to each, Right into the submenus, Return on the item.
    static bool pick(QMenu& menu, const QStringList& path)
    {
        QMenu* at = &menu;
        for (int i = 0; i < path.size(); ++i) {
            QAction* item = itemNamed(*at, path[i]);
            if (!item)
                return false;
            if (i + 1 < path.size()) {
                at = openSubmenu(*at, item);
                if (!at)
                    return false;
                continue;
            }
            if (!moveTo(*at, item))
                return false;
            QTest::keyClick(at, Qt::Key_Return);
            return true;
        }
        return false;
    }

    // Looks at every item of the shown `menu` and of its submenus (opened as
    // with the keyboard, so that those filled as they open are full, and
    // closed again): each names a command of the table, and a responder
    // along the chain from `shownOn` answers it or the item has a handler of
    // its own; an item sent along the chain must be answered there. The
    // alternates shown while Alt is held are looked at too. An item naming
    // no command must be a notice: disabled, without a handler.
    void sweep(QMenu& menu, QWidget* shownOn, const QString& where)
    {
        for (QAction* item : menu.actions()) {
            if (item->isSeparator())
                continue;
            const QString name = where + QStringLiteral(" > ") + item->text();
            if (item->menu()) {
                QMenu* submenu = item->isEnabled() && item->isVisible() ? openSubmenu(menu, item) : nullptr;
                if (!submenu) {
                    faults.append(name + QStringLiteral(": the submenu does not open"));
                    continue;
                }
                sweep(*submenu, shownOn, name);
                QTest::keyClick(submenu, Qt::Key_Left);
                continue;
            }
            const QString id = commandOf(*item);
            if (id.isEmpty()) {
                if (item->isEnabled() || hasHandler(*item))
                    faults.append(name + QStringLiteral(": no command"));
                continue;
            }
            reached.insert(id);
            if (!commandDescription(id))
                faults.append(name + QStringLiteral(": ") + id + QStringLiteral(" is not in the command table"));
            if (kUnavailableCommands.count(id)) {
                if (item->isEnabled())
                    faults.append(name + QStringLiteral(": enabled, but nobody carries it out"));
                continue;
            }
            const QByteArray slot = slotForSelector(id);
            const bool chainAnswers = ResponderChain::targetForAction(slot.constData(), shownOn) != nullptr;
            const bool sent = !item->property(kMenuItemActionProperty).toString().isEmpty();
            if (sent ? !chainAnswers : !(chainAnswers || hasHandler(*item)))
                faults.append(name + QStringLiteral(": nobody answers ") + id);
        }
    }

    // Right-clicks `at` in `widget`, sweeps the menu that opens and picks
    // what `choose` says; false when no menu opened.
    bool showAndSweep(QWidget* widget, QPoint at, const QString& where, const Chooser& choose)
    {
        QStringList path;
        bool picked = false;
        const bool opened = rightClick(widget, at, [&](QMenu& menu) {
            sweep(menu, widget, where);
            path = choose ? choose(menu) : QStringList();
            picked = path.isEmpty() || pick(menu, path);
        });
        EXPECT_TRUE(picked || !opened) << where.toStdString() << ": cannot pick " << path.join(" > ").toStdString();
        return opened;
    }
    bool showAndSweep(QWidget* widget, QPoint at, const QString& where, const QStringList& pickPath = {})
    {
        const bool opened = showAndSweep(widget, at, where, [&](QMenu&) { return pickPath; });
        EXPECT_TRUE(opened) << where.toStdString() << ": no menu";
        return opened;
    }
    // The same for a menu that its owner pops up (the tray's, which the
    // desktop's tray opens: the tests' platform has no tray).
    void popUpAndSweep(QMenu& menu, const QString& where, const Chooser& choose)
    {
        QStringList path;
        bool picked = false;
        QTimer::singleShot(0, &menu, [&] {
            sweep(menu, nullptr, where);
            path = choose ? choose(menu) : QStringList();
            picked = path.isEmpty() || pick(menu, path);
            while (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                QTest::keyClick(open, Qt::Key_Escape);
        });
        menu.exec(QPoint(20, 20));
        settle();
        EXPECT_TRUE(picked) << where.toStdString() << ": cannot pick " << path.join(" > ").toStdString();
    }

    // Right-clicks every row of `view` that shows (its parents expanded):
    // the titles of the rows that have a menu.
    QStringList sweepRows(QAbstractItemView& view, const QString& where)
    {
        QStringList withMenus;
        std::vector<QModelIndex> pending {QModelIndex()};
        QList<QPersistentModelIndex> rows;
        while (!pending.empty()) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            for (int row = view.model()->rowCount(parent) - 1; row >= 0; --row) {
                const QModelIndex index = view.model()->index(row, 0, parent);
                rows.prepend(index);
                pending.push_back(index);
            }
        }
        for (const QPersistentModelIndex& row : rows) {
            if (!row.isValid())
                continue;
            view.scrollTo(row);
            const QRect rect = view.visualRect(row);
            if (rect.isEmpty())
                continue;
            const QString title = row.data().toString();
            if (showAndSweep(view.viewport(), rect.center(), where + QStringLiteral(" ") + title, Chooser()))
                withMenus.append(title);
        }
        return withMenus;
    }

    // The flow list with `flows` added to the session.
    FlowListController& listed(const std::vector<std::shared_ptr<Flow>>& flows)
    {
        auto* list = dynamic_cast<FlowListController*>(controller->flowListPane());
        EXPECT_NE(list, nullptr);
        const int before = list->flowList()->count();
        for (const auto& flow : flows)
            controller->session()->appendFlow(flow);
        controller->session()->evaluateFlows(flows, FlowAdditionAction::supplement);
        controller->session()->announceNewFlows(flows);
        EXPECT_TRUE(testing::spinUntil([&] { return list->flowList()->count() == before + int(flows.size()); }));
        return *list;
    }
    // Shows `flow` in the detail pane, in the inspector `identifier`.
    void inspect(const std::shared_ptr<Flow>& flow, const char* identifier)
    {
        controller->session()->selectedFlows().send({flow});
        auto* content = controller->splitViewController()->contentTabViewController();
        EXPECT_TRUE(content->selectInspector(QString::fromLatin1(identifier))) << identifier;
        settle();
    }

    // Shows the tab titled `title` of a message inspector, as a click on it
    // picks it.
    static void selectTab(MessageInspector& inspector, const QString& title)
    {
        NavigationControlController& tabs = *inspector.navigationBarController();
        QStringList titles;
        for (const NavigationItem& item : tabs.items()) {
            titles.append(item.title());
            if (item.title() == title) {
                tabs.setSelectedItem(item.identifier());
                inspector.navigationControlControllerDidSelect(tabs, item);
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no tab " << title.toStdString() << " among " << titles.join(" ").toStdString();
    }

    void sweepFlowList();
    void sweepToolbar();
    void sweepSidebar();
    void sweepInspectors();
    void sweepSessionSearch();
    void sweepComposer();
    void sweepRulesWindow();
    void sweepSettings();
    void sweepTray();

    SessionWindowController* controller = nullptr;
    // What the sweep met: the commands of the items, and what is wrong.
    std::set<QString> reached;
    QStringList faults;
};

// The rows with one flow and with several, and the table's header.
void ContextMenusTest::sweepFlowList()
{
    FlowListController& list = listed(
        {flowWithResponse("GET http://a.test/one HTTP/1.1\r\n\r\n", "text/plain", "first"),
         flowWithResponse("POST http://b.test/two HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody", "text/plain", "second")});
    FlowListTableView& table = *list.tableView();
    const auto rowPoint = [&](int row) { return table.visualRect(table.model()->index(row, 0)).center(); };
    table.selectRow(0);
    showAndSweep(table.viewport(), rowPoint(0), "one flow", {"Copy URL"});
    EXPECT_EQ(clipboardText(), "http://a.test/one");
    showAndSweep(table.viewport(), rowPoint(0), "one flow", {"Copy", "as curl"});
    EXPECT_EQ(clipboardText().rfind("curl ", 0), 0u) << clipboardText();
    table.selectAll();
    showAndSweep(table.viewport(), rowPoint(1), "several flows", {"Copy URLs"});
    EXPECT_EQ(clipboardText(), "http://a.test/one\nhttp://b.test/two");

    // The header: a column shown from it is inserted.
    QHeaderView* header = table.horizontalHeader();
    const size_t columns = table.tableColumns().size();
    showAndSweep(header->viewport(), QPoint(header->sectionViewportPosition(0) + 8, header->height() / 2),
                 "flow list header", [](QMenu& menu) {
                     for (QAction* item : menu.actions()) {
                         if (commandOf(*item) == QLatin1String("toggleColumn:") && !item->isChecked())
                             return QStringList {item->text()};
                     }
                     return QStringList();
                 });
    EXPECT_EQ(table.tableColumns().size(), columns + 1);

    // A custom column of the settings, chosen in the header's submenu, asks
    // what to do with it.
    FlowListKeys::flowListCustomColumns().set({std::make_shared<FlowListCustomColumn>(
        FlowListCustomColumn::Collection::requestHeaders, QStringLiteral("x-trace"), QStringLiteral("Trace"))});
    const size_t asked = alerts.shown.size();
    showAndSweep(header->viewport(), QPoint(header->sectionViewportPosition(0) + 8, header->height() / 2),
                 "flow list header", {"Custom Columns", "Trace\tRequest"});
    ASSERT_EQ(alerts.shown.size(), asked + 1) << "the custom column's item did nothing";
    EXPECT_EQ(alerts.shown.back().messageText.toStdString(), "Trace");
}

// The session window's toolbar: Qt's menu of the window's bars.
void ContextMenusTest::sweepToolbar()
{
    auto* toolbar = controller->window()->findChild<QToolBar*>(QStringLiteral("SessionWindowToolbar"));
    ASSERT_NE(toolbar, nullptr);
    // A spot of the bar itself, between its items.
    QPoint spot(-1, -1);
    for (int x = toolbar->width() - 1; x >= 0 && spot.x() < 0; --x) {
        for (int y = 0; y < toolbar->height() && spot.x() < 0; ++y) {
            if (!toolbar->childAt(x, y))
                spot = QPoint(x, y);
        }
    }
    ASSERT_GE(spot.x(), 0);
    showAndSweep(toolbar, spot, "toolbar", {"Toolbar"});
    EXPECT_TRUE(toolbar->isHidden());
    toolbar->toggleViewAction()->trigger();
    EXPECT_FALSE(toolbar->isHidden());
}

// The sidebar's rows of each kind. Pin, Unpin and Copy act on the row that
// was clicked, which the menu forgets as it hides: before the item acts.
void ContextMenusTest::sweepSidebar()
{
    listed(
        {testing::makeTestFlow("GET http://api.example.com:8443/ HTTP/1.1\r\n\r\n", localClient("/usr/bin/curl")).flow,
         testing::makeTestFlow("GET http://r.test/ HTTP/1.1\r\n\r\n", localClient("/usr/lib/systemd/resolved")).flow});
    SidebarController& sidebar = *controller->splitViewController()->sidebarController();
    SidebarOutlineView& outline = *sidebar.outlineView();
    SidebarOutlineModel& model = *sidebar.outlineModel();
    const auto find = [&](const QString& title, const QString& under = {}) {
        bool inside = under.isEmpty();
        for (const QModelIndex& index : model.allIndexes()) {
            if (!inside && index.data().toString() == under)
                inside = true;
            else if (inside && index.data().toString() == title)
                return index;
        }
        return QModelIndex();
    };
    ASSERT_TRUE(testing::spinUntil([&] { return find(QStringLiteral("curl")).isValid(); }));
    outline.expandAll();
    settle();
    const QStringList withMenus = sweepRows(outline, QStringLiteral("sidebar"));
    for (const char* title : {"My Custom", "curl", "resolved", "127.0.0.1", "example.com", "api.example.com:8443"})
        EXPECT_TRUE(withMenus.contains(QString::fromUtf8(title))) << title << " has no menu";

    const auto rightClickRow = [&](const QModelIndex& row, const QString& name, const QStringList& pickPath) {
        ASSERT_TRUE(row.isValid()) << name.toStdString();
        outline.scrollTo(row);
        showAndSweep(outline.viewport(), outline.visualRect(row).center(), QStringLiteral("sidebar ") + name, pickPath);
    };
    const Application curl(QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"));
    rightClickRow(find(QStringLiteral("curl")), QStringLiteral("curl"), {"Pin Application"});
    EXPECT_TRUE(SessionWindowKeys::pinnedApplications().get().contains(curl)) << "Pin Application did nothing";
    rightClickRow(find(QStringLiteral("127.0.0.1")), QStringLiteral("127.0.0.1"), {"Pin Client"});
    EXPECT_TRUE(SessionWindowKeys::pinnedClients().get().contains(QStringLiteral("127.0.0.1")))
        << "Pin Client did nothing";
    rightClickRow(find(QStringLiteral("example.com"), QStringLiteral("Hosts")), QStringLiteral("example.com"),
                  {"Pin Host"});
    EXPECT_TRUE(SessionWindowKeys::pinnedRootHosts().get().contains(QStringLiteral("example.com")))
        << "Pin Host did nothing";
    rightClickRow(find(QStringLiteral("curl")), QStringLiteral("curl"), {"Unpin Application"});
    EXPECT_FALSE(SessionWindowKeys::pinnedApplications().get().contains(curl)) << "Unpin Application did nothing";
    QGuiApplication::clipboard()->clear();
    rightClickRow(find(QStringLiteral("example.com"), QStringLiteral("Hosts")), QStringLiteral("example.com"),
                  {"Copy"});
    EXPECT_EQ(clipboardText(), "example.com") << "Copy on a host did nothing";
    outline.expandAll();
    settle();
    rightClickRow(find(QStringLiteral("api.example.com:8443"), QStringLiteral("Hosts")),
                  QStringLiteral("api.example.com:8443"), {"Copy"});
    EXPECT_EQ(clipboardText(), "api.example.com:8443") << "Copy on a subdomain did nothing";
}

// The inspectors' tables and their headers, the stream lists, the JSON tree
// and its path, the image view.
void ContextMenusTest::sweepInspectors()
{
    QWidget* window = controller->window();
    const auto json = flowWithResponse("GET http://j.test/ HTTP/1.1\r\n\r\n", "application/json",
                                       R"({"a": {"b": 1}, "c": [1, 2]})");
    const QByteArray png = testing::encodedImage(16, 16, "PNG");
    const auto image = flowWithResponse("GET http://i.test/ HTTP/1.1\r\n\r\n", "image/png", png.toStdString());
    testing::WebSocketConversation webSocket;
    webSocket.add(testing::Frame::text, "hello");
    testing::TestFlow events = testing::makeTestFlow();
    events.respond("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
    listed({json, image, webSocket.flow(), events.flow});

    // The headers' table: its rows and its header.
    inspect(json, InspectorIdentifiers::singleResponse);
    auto* response = shownChild<ResponseInspector>(window);
    ASSERT_NE(response, nullptr);
    QStringList tables;
    for (auto* table : window->findChildren<TextFindableTableViewController*>()) {
        if (!table->isVisible() || table->tableView()->model()->rowCount() == 0)
            continue;
        QTableView& view = *table->tableView();
        QGuiApplication::clipboard()->clear();
        showAndSweep(view.viewport(), view.visualRect(view.model()->index(0, 0)).center(),
                     QStringLiteral("inspector table"), {"Copy"});
        EXPECT_FALSE(clipboardText().empty()) << "Copy of an inspector table's row did nothing";
        QHeaderView* header = view.horizontalHeader();
        showAndSweep(header->viewport(), QPoint(10, header->height() / 2), QStringLiteral("inspector table header"));
        tables.append(table->objectName());
    }
    EXPECT_FALSE(tables.isEmpty()) << "no inspector table with rows";

    // The JSON tree, every row of it, and its path's components.
    selectTab(*response, QStringLiteral("JSON"));
    auto* structured = qobject_cast<StructuredInspector*>(response->tabView()->currentWidget());
    ASSERT_NE(structured, nullptr);
    StructuredNodeViewController* tree = structured->originalNodeViewController();
    ASSERT_TRUE(testing::spinUntil([&] { return tree->isVisible() && tree->outlineView()->model()->rowCount() > 0; }))
        << "the JSON tree is not shown";
    tree->outlineView()->expandAll();
    settle();
    sweepRows(*tree->outlineView(), QStringLiteral("JSON tree"));
    // The object "a": its key copied, then collapsed and expanded again.
    QTreeView& outline = *tree->outlineView();
    const QModelIndex firstChild = outline.model()->index(0, 0, outline.model()->index(0, 0));
    ASSERT_TRUE(firstChild.isValid());
    const QPoint a = outline.visualRect(firstChild).center();
    QGuiApplication::clipboard()->clear();
    showAndSweep(outline.viewport(), a, QStringLiteral("JSON tree a"), {"copyKey:"});
    EXPECT_EQ(clipboardText(), "a") << "Copy Key did nothing";
    showAndSweep(outline.viewport(), a, QStringLiteral("JSON tree a"), {"Collapse Node"});
    EXPECT_FALSE(outline.isExpanded(firstChild)) << "Collapse Node did nothing";
    showAndSweep(outline.viewport(), a, QStringLiteral("JSON tree a, collapsed"), {"Expand Node"});
    EXPECT_TRUE(outline.isExpanded(firstChild)) << "Expand Node did nothing";
    outline.setCurrentIndex(firstChild);
    settle();
    auto* path = shownChild<StructuredPathControl>(window);
    ASSERT_NE(path, nullptr);
    QToolButton* component = path->componentButton(0);
    ASSERT_NE(component, nullptr);
    QGuiApplication::clipboard()->clear();
    showAndSweep(component, component->rect().center(), QStringLiteral("JSON path"), {"Copy Path"});
    EXPECT_FALSE(clipboardText().empty()) << "Copy Path did nothing";

    // The image view.
    inspect(image, InspectorIdentifiers::singleResponse);
    selectTab(*response, QStringLiteral("Image"));
    auto* imageView = shownChild<MessageImageView>(window);
    ASSERT_NE(imageView, nullptr) << "the response's image is not shown";
    QGuiApplication::clipboard()->clear();
    showAndSweep(imageView, imageView->rect().center(), QStringLiteral("image"), {"Copy Image"});
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull()) << "Copy Image did nothing";

    // The hex view has no menu of its own; one it gets is swept.
    inspect(json, InspectorIdentifiers::singleResponse);
    selectTab(*response, QStringLiteral("Hex"));
    auto* hex = shownChild<HexRepresenterTextView>(window);
    ASSERT_NE(hex, nullptr) << "the response's bytes are not shown";
    showAndSweep(hex, hex->rect().center(), QStringLiteral("hex view"), Chooser());

    // The stream lists: the list and its trash button.
    inspect(webSocket.flow(), InspectorIdentifiers::websocket);
    auto* messages = shownChild<WebSocketMessageListController>(window);
    ASSERT_NE(messages, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return messages->tableModel()->rowCount() == 1; }));
    QTableView& messageTable = *messages->tableView();
    showAndSweep(messageTable.viewport(), messageTable.visualRect(messageTable.model()->index(0, 0)).center(),
                 QStringLiteral("WebSocket messages"), {"Clear"});
    EXPECT_EQ(messages->tableModel()->rowCount(), 0) << "Clear did nothing";
    QToolButton* trash = messages->searchBarController()->clearButton();
    showAndSweep(trash, trash->rect().center(), QStringLiteral("WebSocket trash"));
    QHeaderView* messageHeader = messageTable.horizontalHeader();
    showAndSweep(messageHeader->viewport(), QPoint(10, messageHeader->height() / 2),
                 QStringLiteral("WebSocket header"));

    inspect(events.flow, InspectorIdentifiers::sse);
    auto* eventList = shownChild<SSEListController>(window);
    ASSERT_NE(eventList, nullptr);
    showAndSweep(eventList->tableView()->viewport(), QPoint(20, 20), QStringLiteral("events"));
    QHeaderView* eventHeader = eventList->tableView()->horizontalHeader();
    showAndSweep(eventHeader->viewport(), QPoint(10, eventHeader->height() / 2), QStringLiteral("events header"));
}

// The session search's results: hosts, paths and matches.
void ContextMenusTest::sweepSessionSearch()
{
    const auto found = testing::makeTestFlow("POST http://one.test/a HTTP/1.1\r\nContent-Type: text/plain\r\n"
                                             "Content-Length: 13\r\n\r\na needle here")
                           .flow;
    listed({found});
    controller->sessionSearch().show(nullptr);
    SessionSearchWindowController* search = controller->sessionSearch().searchWindow();
    ASSERT_NE(search, nullptr);
    search->searchField()->setText(QStringLiteral("needle"));
    QTest::keyClick(search->searchField(), Qt::Key_Return);
    QAbstractItemView& results = *search->resultViewController()->outlineView();
    ASSERT_TRUE(testing::spinUntil([&] { return results.model()->rowCount() > 0; }));
    auto& tree = static_cast<QTreeView&>(results);
    tree.expandAll();
    settle();
    EXPECT_GE(sweepRows(results, QStringLiteral("search results")).size(), 3) << "a host, a path, a match";

    // The host's Collapse, then Expand.
    const QModelIndex host = results.model()->index(0, 0);
    showAndSweep(results.viewport(), results.visualRect(host).center(), QStringLiteral("search host"), {"Collapse"});
    EXPECT_FALSE(tree.isExpanded(host)) << "Collapse did nothing";
    showAndSweep(results.viewport(), results.visualRect(host).center(), QStringLiteral("search host"), {"Expand All"});
    EXPECT_TRUE(tree.isExpanded(results.model()->index(0, 0, host))) << "Expand All did nothing";

    // Show in Session selects the match's flow in the session window.
    const QModelIndex match = results.model()->index(0, 0, results.model()->index(0, 0, host));
    ASSERT_TRUE(match.isValid());
    controller->session()->selectedFlows().send({});
    showAndSweep(results.viewport(), results.visualRect(match).center(), QStringLiteral("search match"),
                 {"Show in Session"});
    const auto selected = controller->session()->selectedFlows().value();
    EXPECT_TRUE(selected.size() == 1 && selected.front() == found) << "Show in Session did nothing";
    search->close();
    settle();
}

// The composer's fields: the URL field's menu pastes a curl command.
void ContextMenusTest::sweepComposer()
{
    delegate->commands().perform(QStringLiteral("newRequest:"), nullptr);
    ComposerController* composer = ComposerController::managedComposers().back();
    settle();
    QLineEdit* url = composer->requestLine()->urlTextField();
    QGuiApplication::clipboard()->setText(QStringLiteral("curl http://c.test/pasted"));
    showAndSweep(url, url->rect().center(), QStringLiteral("URL field"), {"paste:"});
    EXPECT_EQ(url->text().toStdString(), "http://c.test/pasted") << "Paste did not read the curl command";
    for (QLineEdit* field : composer->window()->findChildren<QLineEdit*>()) {
        if (field != url && field->isVisible()) {
            showAndSweep(field, field->rect().center(), QStringLiteral("composer field"));
            break;
        }
    }
    composer->window()->close();
    settle();
}

// The rules window's sidebar: the rule sets' category, the general rules,
// a rule set, a rule.
void ContextMenusTest::sweepRulesWindow()
{
    delegate->commands().perform(QStringLiteral("openRuleManager:"), nullptr);
    RulesWindowController& rules = *RulesWindowController::current();
    settle();
    auto& outline = static_cast<QTreeView&>(*rules.sidebarController()->outlineView());
    outline.expandAll();
    settle();
    const QStringList withMenus = sweepRows(outline, QStringLiteral("rules sidebar"));
    for (const char* title : {"Rule Sets", "Examples", "Welcome"})
        EXPECT_TRUE(withMenus.contains(QString::fromUtf8(title))) << title << " has no menu";
    // Disable, then Enable, a rule; collapse and expand the rule sets.
    const auto row = [&](const QString& title) {
        const QModelIndexList found = outline.model()->match(outline.model()->index(0, 0), Qt::DisplayRole, title, 1,
                                                             Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.front();
    };
    const auto rightClickRow = [&](const QString& title, const QStringList& pickPath) {
        const QModelIndex index = row(title);
        ASSERT_TRUE(index.isValid()) << title.toStdString();
        outline.scrollTo(index);
        showAndSweep(outline.viewport(), outline.visualRect(index).center(), QStringLiteral("rules ") + title,
                     pickPath);
    };
    rightClickRow(QStringLiteral("Welcome"), {"Disable"});
    rightClickRow(QStringLiteral("Welcome"), {"Enable"});
    rightClickRow(QStringLiteral("Rule Sets"), {"Collapse All"});
    EXPECT_FALSE(outline.isExpanded(row(QStringLiteral("Examples")))) << "Collapse All did nothing";
    rightClickRow(QStringLiteral("Rule Sets"), {"Expand All"});
    EXPECT_TRUE(outline.isExpanded(row(QStringLiteral("Examples")))) << "Expand All did nothing";
    rules.window()->close();
    settle();
}

// The settings window: the root certificate's icon.
void ContextMenusTest::sweepSettings()
{
    testing::ensureRuntimeStarted();
    SettingsWindow& window = appServices.settings().window();
    window.show();
    window.selectPane(SettingsPane::certificates);
    settle();
    auto* pane = qobject_cast<CertificatesPane*>(window.pane(SettingsPane::certificates));
    ASSERT_NE(pane, nullptr);
    CertificateIcon* icon = pane->certificateIcon();
    ASSERT_TRUE(icon && icon->isVisible()) << "no certificate shown";
    showAndSweep(icon, icon->rect().center(), QStringLiteral("certificate"));
    window.hide();
}

// The tray's menu, shown as its host shows it, while the proxy listens.
void ContextMenusTest::sweepTray()
{
    delegate->configureMenuBarExtraActions();
    ProxiesController& proxies = listeningProxies();
    ASSERT_TRUE(proxies.httpProxyState().listeningPort());
    QMenu& tray = *delegate->menuBarExtraController().menu();
    const size_t switched = recording.size();
    popUpAndSweep(tray, QStringLiteral("tray"), [](QMenu&) { return QStringList {"Enable Recording"}; });
    EXPECT_EQ(recording.size(), switched + 1) << "Enable Recording did nothing";
    QGuiApplication::clipboard()->clear();
    popUpAndSweep(tray, QStringLiteral("tray"), [](QMenu& menu) {
        for (QAction* item : menu.actions()) {
            if (item->menu() && item->text().startsWith(QStringLiteral("Listening on Port")))
                return QStringList {item->text(), "copyShellExports:"};
        }
        return QStringList {"Listening on Port"};
    });
    EXPECT_NE(clipboardText().find("export "), std::string::npos) << "Copy Shell Exports did nothing";
    if (RulesWindowController* open = RulesWindowController::current())
        open->window()->close();
    popUpAndSweep(tray, QStringLiteral("tray"), [](QMenu&) { return QStringList {"Rules", "manageRules:"}; });
    ASSERT_TRUE(RulesWindowController::current()) << "Manage Rules… opened no rules window";
    EXPECT_TRUE(RulesWindowController::current()->window()->isVisible());
    RulesWindowController::current()->window()->close();
    proxies.stop();
}

TEST_F(ContextMenusTest, EveryItemOfEveryMenuIsAnsweredAndEveryCommandIsReached)
{
    // A profile that is active: the rules window opens without a question.
    RulesLibraryStore(RulesStorageLocation::rulesRootDirectory()).createProfile(QStringLiteral("Default"));
    sweepFlowList();
    sweepToolbar();
    sweepInspectors();
    sweepSessionSearch();
    sweepSidebar();
    sweepComposer();
    sweepRulesWindow();
    sweepSettings();
    sweepTray();

    EXPECT_EQ(faults.join(QLatin1Char('\n')).toStdString(), "");
    // Every command of the table is sent by a menu: the main menu, or one
    // of those swept.
    std::set<QString> sent = reached;
    for (QAction* item : delegate->mainMenu().commandItems())
        sent.insert(menuItemSelector(*item));
    QStringList unreached;
    std::set<std::pair<QString, int>> described;
    for (const CommandDescription& command : allCommands()) {
        EXPECT_TRUE(described.insert({command.id, command.tag}).second)
            << command.id.toStdString() << " is in the table twice";
        if (!sent.count(command.id))
            unreached.append(command.id);
    }
    EXPECT_EQ(unreached.join(QLatin1Char(' ')).toStdString(), "") << "commands of the table no menu sends";
}

// Copy > as curl picked in a row's menu for a request whose header holds a
// byte that is not UTF-8 (ISO 8859-1's "ë"): the clipboard gets text, the
// byte written by printf, and no alert.
TEST_F(ContextMenusTest, CopyAsCurlOfARequestWithALatin1HeaderCopiesText)
{
    FlowListController& list = listed({flowWithResponse(
        "GET http://127.0.0.1:9/latin HTTP/1.1\r\nHost: 127.0.0.1:9\r\nX-Name: Zo\xeb\r\n\r\n", "text/plain", "ok")});
    QGuiApplication::clipboard()->setText(QStringLiteral("previous"));
    FlowListTableView& table = *list.tableView();
    table.selectRow(0);
    bool picked = false;
    ASSERT_TRUE(rightClick(table.viewport(), table.visualRect(table.model()->index(0, 0)).center(), [&](QMenu& menu) {
        picked = pick(menu, {QStringLiteral("Copy"), QStringLiteral("as curl")});
    }));
    ASSERT_TRUE(picked);
    EXPECT_EQ(clipboardText(),
              "curl http://127.0.0.1:9/latin -H 'X-Name: Zo'\"$(printf '\\353')\" -H User-Agent: -H Accept:");
    QStringList shown;
    for (const Alert& alert : alerts.shown)
        shown << alert.messageText + QStringLiteral(": ") + alert.informativeText;
    EXPECT_EQ(shown.join(QLatin1Char('\n')).toStdString(), "");
}

// The save and export panels, opened as a user opens them (the rows' Export
// items, Ctrl+S, Ctrl+O), start in the home folder when Vardun was started
// from another folder, never in that one; after a file is chosen, the next
// panel starts where it was saved.
TEST_F(ContextMenusTest, FilePanelsStartInTheHomeFolderNotWhereVardunWasStarted)
{
    QTemporaryDir startedIn;
    QTemporaryDir chosen;
    ASSERT_TRUE(startedIn.isValid() && chosen.isValid());
    struct WorkingFolderKept {
        QString path = QDir::currentPath();
        ~WorkingFolderKept() { QDir::setCurrent(path); }
    } workingFolder;
    ASSERT_TRUE(QDir::setCurrent(startedIn.path()));
    // The application's own panels, not the test's.
    appServices.sessionWindows.chooseSavePath = beginFilePanel;
    FlowListController& list = listed(
        {flowWithResponse("GET http://a.test/one HTTP/1.1\r\n\r\n", "text/plain", "first")});
    const auto canonical = [](const QString& path) { return QFileInfo(path).canonicalFilePath(); };
    ASSERT_NE(canonical(QDir::homePath()), canonical(startedIn.path()));
    const auto visiblePanel = []() -> QFileDialog* {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* panel = qobject_cast<QFileDialog*>(window); panel && panel->isVisible())
                return panel;
        }
        return nullptr;
    };
    const auto shownPanel = [&] {
        testing::spinUntil([&] { return visiblePanel() != nullptr; });
        return visiblePanel();
    };
    // Opens the panel with `open` and answers where it started.
    const auto startingFolder = [&](const std::function<void()>& open, const QString& saveIn = {}) {
        open();
        QFileDialog* panel = shownPanel();
        if (!panel)
            return QStringLiteral("no panel");
        const QString folder = canonical(panel->directory().absolutePath());
        if (saveIn.isEmpty()) {
            QTest::keyClick(panel, Qt::Key_Escape);
        } else {
            // Gone to the folder, then Return on the proposed name.
            panel->setDirectory(saveIn);
            QTest::keyClick(panel, Qt::Key_Return);
        }
        settle();
        EXPECT_TRUE(testing::spinUntil([&] { return !visiblePanel(); }));
        return folder;
    };
    const auto exportItem = [&](const QString& item) {
        return [&, item] {
            FlowListTableView& table = *list.tableView();
            const QPoint at = table.visualRect(table.model()->index(0, table.columnAt(0))).center();
            bool picked = false;
            EXPECT_TRUE(rightClick(table.viewport(), at, [&](QMenu& menu) {
                picked = pick(menu, {QStringLiteral("Export"), item});
            }));
            EXPECT_TRUE(picked) << item.toStdString();
        };
    };
    const auto key = [&](Qt::Key pressed) {
        return [&, pressed] {
            ASSERT_NO_FATAL_FAILURE(testing::showInFront(controller));
            testing::press(QKeySequence(Qt::CTRL | pressed));
        };
    };
    const struct {
        const char* name;
        std::function<void()> open;
    } panels[] = {
        {"Export > as CSV", exportItem(QStringLiteral("as CSV"))},
        {"Export > as HAR", exportItem(QStringLiteral("as HAR"))},
        {"Export > Response Body", exportItem(QStringLiteral("Response Body"))},
        {"File > Save…", key(Qt::Key_S)},
        {"File > Open…", key(Qt::Key_O)},
    };
    const QString home = canonical(QDir::homePath());
    for (const auto& panel : panels)
        EXPECT_EQ(startingFolder(panel.open).toStdString(), home.toStdString()) << panel.name;

    const QString saved = QDir(chosen.path()).filePath(QStringLiteral("Requests.csv"));
    EXPECT_EQ(startingFolder(panels[0].open, chosen.path()).toStdString(), home.toStdString());
    EXPECT_TRUE(testing::spinUntil([&] { return QFileInfo::exists(saved); })) << "the CSV was not written";
    for (const auto& panel : panels)
        EXPECT_EQ(startingFolder(panel.open).toStdString(), canonical(chosen.path()).toStdString())
            << panel.name << " after a file was saved in another folder";
}

} // namespace
} // namespace vardun
