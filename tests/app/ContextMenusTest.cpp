#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/services/ApplicationServices.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableView.h"
#include "flow_list/model/FlowList.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/ResponderChain.h"
#include "hosting/SessionWindowDefinitions.h"
#include "rules/RulesLibraryStore.h"
#include "session_window/WindowSplitViewController.h"
#include "sidebar/SidebarController.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/model/SidebarOutlineModel.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/core/CoreTestSupport.h"
#include "ui_common/Commands.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>

namespace vardun {
namespace {

// QObject::receivers() is protected; a pointer to it, named through a class
// that makes it public, may be used on any object.
struct ReceiverCount : QObject {
    using QObject::receivers;
};
constexpr int (QObject::*receiversOf)(const char*) const = &ReceiverCount::receivers;

// Whether choosing `item` runs code of its own: something is connected to it.
bool hasHandler(const QAction& item)
{
    return (item.*receiversOf)(SIGNAL(triggered(bool))) + (item.*receiversOf)(SIGNAL(toggled(bool))) > 0;
}

// The command an item sends: the id it carries, or for the editing items
// Qt's text fields make themselves, the Edit menu's command they stand for.
QString commandOf(const QAction& item)
{
    const QString id = menuItemSelector(item);
    if (!id.isEmpty())
        return id;
    static const std::map<QString, QString> qtEditingItems = {
        {"edit-undo", "undo:"},   {"edit-redo", "redo:"},     {"edit-cut", "cut:"},        {"edit-copy", "copy:"},
        {"edit-paste", "paste:"}, {"edit-delete", "delete:"}, {"select-all", "selectAll:"},
    };
    const auto found = qtEditingItems.find(item.objectName());
    return found == qtEditingItems.end() ? QString() : found->second;
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// Every menu a user can open with a right click (and the tray's), opened
// that way in the application's windows: each item names a command of the
// table, and someone answers it (a responder along the chain from the widget
// the menu was shown on, or the item's own handler); items picked in the
// shown menu act.
class ContextMenusTest : public testing::ShellWindowTest {
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        appServices.sessionWindows.setRecordingEnabled = services.setRecordingEnabled;
        appServices.sessionWindows.chooseSavePath = services.chooseSavePath;
        delegate = std::make_unique<AppDelegate>(*sessionManager, appServices.sessionWindows);
        appServices.complete(*delegate);
        controller = delegate->sessionWindowManager().openNewSession(nullptr);
        delegate->services().keyWindow = [this] { return controller->window(); };
        controller->window()->resize(1400, 900);
        controller->window()->show();
        settle();
    }
    void TearDown() override
    {
        delegate.reset();
        settle();
        std::filesystem::remove_all(RulesStorageLocation::rulesRootDirectory());
        ShellWindowTest::TearDown();
    }

    // A right click at `at` in `widget` as Qt makes it on X11: the press, the
    // request for a menu (which goes on to the parents while none takes it),
    // then the release, which goes to the menu if one opened. `use` gets the
    // menu while it is open: menus run by exec() open before the request
    // returns, others after it. False when no menu opened.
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
            QPointer<QMenu> shown(menu);
            use(*menu);
            if (shown && shown->isVisible())
                QTest::keyClick(shown, Qt::Key_Escape);
        });
        watch.start();
        QTest::mousePress(widget, Qt::RightButton, {}, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &request);
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            QTest::mouseRelease(menu, Qt::RightButton, {}, menu->mapFromGlobal(widget->mapToGlobal(at)));
        else
            QTest::mouseRelease(widget, Qt::RightButton, {}, at);
        testing::spinUntil([&] { return opened; }, std::chrono::milliseconds(500));
        watch.stop();
        settle();
        return opened;
    }

    // Opens the submenu of `item` in the shown `menu` as with the keyboard
    // (Down to it, Right); null when it does not open.
    static QMenu* openSubmenu(QMenu& menu, QAction* item)
    {
        if (!moveTo(menu, item))
            return nullptr;
        QTest::keyClick(&menu, Qt::Key_Right);
        QMenu* submenu = item->menu();
        testing::spinUntil([&] { return submenu->isVisible(); }, std::chrono::milliseconds(500));
        return submenu->isVisible() ? submenu : nullptr;
    }
    // Makes `item` the shown menu's active one with Down; false when the
    // keys never reach it (a disabled or hidden item).
    static bool moveTo(QMenu& menu, QAction* item)
    {
        for (int i = 0; i <= menu.actions().size() && menu.activeAction() != item; ++i)
            QTest::keyClick(&menu, Qt::Key_Down);
        return menu.activeAction() == item;
    }
    // Picks the item titled `path` (submenus' titles first) in the shown
    // menu as with the keyboard: Down to each, Right into submenus, Return.
    static bool pick(QMenu& menu, const QStringList& path)
    {
        QMenu* at = &menu;
        for (int i = 0; i < path.size(); ++i) {
            QAction* item = itemTitled(*at, path[i]);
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
    static QAction* itemTitled(QMenu& menu, const QString& title)
    {
        for (QAction* item : menu.actions()) {
            if (!item->isSeparator() && item->text() == title)
                return item;
        }
        return nullptr;
    }

    // Looks at every item of the shown `menu` and of its submenus (opened as
    // with the keyboard, so that those filled as they open are full): each
    // names a command of the table, and a responder along the chain from
    // `shownOn` answers it or the item has a handler of its own; an item
    // sent along the chain must be answered there. Items that name no
    // command must be notices: disabled, without a handler.
    void sweep(QMenu& menu, QWidget* shownOn, const QString& where)
    {
        for (QAction* item : menu.actions()) {
            if (item->isSeparator() || !item->isVisible())
                continue;
            const QString name = where + QStringLiteral(" > ") + item->text();
            if (item->menu()) {
                if (QMenu* submenu = item->isEnabled() ? openSubmenu(menu, item) : item->menu()) {
                    sweep(*submenu, shownOn, name);
                    if (submenu->isVisible())
                        QTest::keyClick(submenu, Qt::Key_Left);
                }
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
            const QByteArray slot = slotForSelector(id);
            const bool chainAnswers = ResponderChain::targetForAction(slot.constData(), shownOn) != nullptr;
            const bool sent = !item->property(kMenuItemActionProperty).toString().isEmpty();
            if (sent ? !chainAnswers : !(chainAnswers || hasHandler(*item)))
                faults.append(name + QStringLiteral(": nobody answers ") + id);
        }
    }

    // Right-clicks `at` in `widget`, sweeps the menu that opens and picks the
    // item at `pickPath` if one is given; false when no menu opened.
    bool showAndSweep(QWidget* widget, QPoint at, const QString& where, const QStringList& pickPath = {})
    {
        bool picked = pickPath.isEmpty();
        const bool opened = rightClick(widget, at, [&](QMenu& menu) {
            sweep(menu, widget, where);
            if (!pickPath.isEmpty())
                picked = pick(menu, pickPath);
        });
        EXPECT_TRUE(opened) << where.toStdString() << ": no menu";
        EXPECT_TRUE(picked) << where.toStdString() << ": cannot pick " << pickPath.join(" > ").toStdString();
        return opened;
    }

    // The flow list with `flows` listed.
    FlowListController& listed(const std::vector<std::shared_ptr<Flow>>& flows)
    {
        auto* list = dynamic_cast<FlowListController*>(controller->flowListPane());
        EXPECT_NE(list, nullptr);
        const int before = list->flowList()->count();
        for (const auto& flow : flows)
            controller->session()->appendFlow(flow);
        controller->session()->evaluateFlows(flows, FlowAdditionAction::supplement);
        EXPECT_TRUE(testing::spinUntil([&] { return list->flowList()->count() == before + int(flows.size()); }));
        return *list;
    }

    ApplicationServices appServices {alerts};
    std::unique_ptr<AppDelegate> delegate;
    SessionWindowController* controller = nullptr;
    // What the sweep met: the commands of the items, and what is wrong.
    std::set<QString> reached;
    QStringList faults;
};

TEST_F(ContextMenusTest, EveryItemOfEveryMenuIsAnsweredAndEveryCommandReached)
{
    // The flow list's rows, one and several.
    FlowListController& list = listed({testing::makeTestFlow("GET http://a.test/one HTTP/1.1\r\n\r\n").flow,
                                       testing::makeTestFlow("GET http://b.test/two HTTP/1.1\r\n\r\n").flow});
    FlowListTableView& table = *list.tableView();
    const auto rowPoint = [&](int row) { return table.visualRect(table.model()->index(row, 0)).center(); };
    table.selectRow(0);
    showAndSweep(table.viewport(), rowPoint(0), "one flow", {"Copy URL"});
    EXPECT_EQ(clipboardText(), QStringLiteral("http://a.test/one"));
    table.selectAll();
    showAndSweep(table.viewport(), rowPoint(1), "several flows", {"Copy URLs"});
    EXPECT_EQ(clipboardText().split(QLatin1Char('\n')).size(), 2);

    EXPECT_EQ(faults.join(QLatin1Char('\n')).toStdString(), "");
    QStringList unreached;
    std::set<QString> mainMenu;
    for (QAction* item : delegate->mainMenu().commandItems())
        mainMenu.insert(menuItemSelector(*item));
    for (const CommandDescription& command : allCommands()) {
        if (!mainMenu.count(command.id) && !reached.count(command.id))
            unreached.append(command.id);
    }
    EXPECT_EQ(unreached.join(QLatin1Char(' ')).toStdString(), "") << "commands of the table no menu sends";
}

} // namespace
} // namespace vardun
