#include "app/MainMenu.h"

#include "app/AppDelegate.h"
#include "app/ColumnsMenuController.h"
#include "app/RecentDocumentsMenu.h"
#include "foundation/widgets/MenuItems.h"
#include "session_window/WindowTabGroup.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace vardun {

MainMenu::MainMenu(AppDelegate& delegate) : delegate_(delegate)
{
    AppDelegate* d = &delegate;

    const auto session = [d](const char* selector) {
        return [d, selector](QObject* sender) { d->performSessionCommand(QString::fromLatin1(selector), sender); };
    };

    QMenu* file = addMenu(QStringLiteral("&File"));
    addCommand(
        file, QStringLiteral("New Session"), QStringLiteral("newDocument:"),
        [d](QObject* sender) { d->newDocument(sender); }, QKeySequence::New);
    addCommand(
        file, QStringLiteral("New Tab"), QStringLiteral("newWindowForTab:"),
        [d](QObject* sender) { d->newWindowForTab(sender); }, QKeySequence(Qt::CTRL | Qt::Key_T));
    addCommand(
        file, QStringLiteral("Open…"), QStringLiteral("openDocument:"),
        [d](QObject* sender) { d->openDocument(sender); }, QKeySequence::Open);
    recentDocumentsMenu_ = new RecentDocumentsMenu(file->addMenu(QStringLiteral("Open Recent")),
                                                   delegate.recentDocuments(),
                                                   [d](const QString& path) { d->openFiles({path}); });
    addCommand(
        file, QStringLiteral("Import HAR…"), QStringLiteral("importHAR:"),
        [d](QObject* sender) { d->importHAR(sender); }, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    addCommand(file, QStringLiteral("Save…"), QStringLiteral("saveDocument:"), session("saveDocument:"),
               QKeySequence::Save);
    addCommand(file, QStringLiteral("Export HAR…"), QStringLiteral("exportHAR:"), session("exportHAR:"),
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    file->addSeparator();
    addCommand(
        file, QStringLiteral("New Request…"), QStringLiteral("newRequest:"),
        [d](QObject* sender) { d->newRequest(sender); }, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    file->addSeparator();
    addCommand(
        file, QStringLiteral("Close Window"), QStringLiteral("performClose:"),
        [](QObject*) {
            // In a tab group the selected tab closes, as with any tabbed window.
            if (QWidget* key = QApplication::activeWindow()) {
                if (auto* group = qobject_cast<WindowTabGroup*>(key))
                    group->selectedWindow()->close();
                else
                    key->close();
            }
        },
        QKeySequence::Close);
    file->addSeparator();
    addCommand(
        file, QStringLiteral("Settings…"), QStringLiteral("openSettings:"),
        [d](QObject* sender) { d->openSettings(sender); }, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addCommand(
        file, QStringLiteral("Quit Vardun"), QStringLiteral("terminate:"),
        [d](QObject* sender) { d->requestTermination(sender); }, QKeySequence::Quit);

    // The Edit menu's commands go where the key window's focus is.
    const auto edit = [d](const char* selector) {
        return [d, selector](QObject* sender) { d->performEditCommand(QString::fromLatin1(selector), sender); };
    };
    QMenu* editMenu = addMenu(QStringLiteral("&Edit"));
    addCommand(editMenu, QStringLiteral("Copy"), QStringLiteral("copy:"), edit("copy:"), QKeySequence::Copy);
    addCommand(editMenu, QStringLiteral("Select All"), QStringLiteral("selectAll:"), edit("selectAll:"),
               QKeySequence::SelectAll);
    editMenu->addSeparator();
    // The find panel's items by tag: 1 shows the find bar (in the flow list:
    // the search bar), 2 and 3 go to the next and previous match, 7 searches
    // for the selected text.
    const struct {
        const char* title;
        int tag;
        QKeySequence shortcut;
    } findItems[] = {
        {"Find…", 1, QKeySequence::Find},
        {"Find Next", 2, QKeySequence(Qt::CTRL | Qt::Key_G)},
        {"Find Previous", 3, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)},
        {"Use Selection for Find", 7, QKeySequence(Qt::CTRL | Qt::Key_E)},
    };
    for (const auto& item : findItems) {
        QAction* find = addCommand(editMenu, QString::fromUtf8(item.title), QStringLiteral("performFindPanelAction:"),
                                   edit("performFindPanelAction:"), item.shortcut);
        find->setProperty(kMenuItemTagProperty, item.tag);
    }

    QMenu* view = addMenu(QStringLiteral("&View"));
    addCommand(view, QStringLiteral("As List"), QStringLiteral("viewAsList:"), session("viewAsList:"),
               QKeySequence(Qt::CTRL | Qt::Key_1));
    addCommand(view, QStringLiteral("As Gallery"), QStringLiteral("viewAsGallery:"), session("viewAsGallery:"),
               QKeySequence(Qt::CTRL | Qt::Key_2));
    addCommand(view, QStringLiteral("As Overview"), QStringLiteral("viewAsOverview:"), session("viewAsOverview:"),
               QKeySequence(Qt::CTRL | Qt::Key_3));
    view->addSeparator();
    addCommand(view, QStringLiteral("Hide List"), QStringLiteral("toggleList:"), session("toggleList:"));
    addCommand(view, QStringLiteral("Hide Dashboard"), QStringLiteral("toggleInspector:"), session("toggleInspector:"));
    view->addSeparator();
    for (const auto& [title, selector] :
         {std::pair {"Headers", "showHeadersInspector:"}, std::pair {"Request", "showRequestInspector:"},
          std::pair {"Response", "showResponseInspector:"},
          std::pair {"Combined Messages", "showCombinedMessagesInspector:"},
          std::pair {"Protocol", "showProtocolInspector:"}}) {
        QAction* inspector = addCommand(view, QString::fromLatin1(title), QString::fromLatin1(selector),
                                        session(selector));
        inspector->setCheckable(true);
    }
    view->addSeparator();
    columnsMenu_ = view->addMenu(QStringLiteral("Columns"));

    QMenu* sessionMenu = addMenu(QStringLiteral("&Session"));
    addCommand(sessionMenu, QStringLiteral("Pause Recording"), QStringLiteral("toggleRecording:"),
               session("toggleRecording:"), QKeySequence(Qt::CTRL | Qt::Key_R));
    addCommand(sessionMenu, QStringLiteral("Activate Session"), QStringLiteral("activateSession:"),
               session("activateSession:"));
    sessionMenu->addSeparator();
    addCommand(sessionMenu, QStringLiteral("Clear List"), QStringLiteral("clearCurrentList:"),
               session("clearCurrentList:"), QKeySequence(Qt::CTRL | Qt::Key_K));
    addCommand(sessionMenu, QStringLiteral("Clear Session"), QStringLiteral("clearSession:"), session("clearSession:"));
    addCommand(sessionMenu, QStringLiteral("Clear Session and Hosts"), QStringLiteral("clearSessionAndHosts:"),
               session("clearSessionAndHosts:"));
    sessionMenu->addSeparator();
    addCommand(sessionMenu, QStringLiteral("Star Selected Requests"), QStringLiteral("toggleStarredForSelections:"),
               session("toggleStarredForSelections:"));
    addCommand(sessionMenu, QStringLiteral("Delete Selected Requests"), QStringLiteral("deleteSelectedFlows:"),
               session("deleteSelectedFlows:"), QKeySequence::Delete);
    sessionMenu->addSeparator();
    addCommand(sessionMenu, QStringLiteral("Focus List"), QStringLiteral("focusList:"), session("focusList:"));
    addCommand(sessionMenu, QStringLiteral("Select Last Request"), QStringLiteral("selectLastInList:"),
               session("selectLastInList:"));
    addCommand(sessionMenu, QStringLiteral("Focus Sidebar"), QStringLiteral("focusSidebar:"), session("focusSidebar:"));
    addCommand(sessionMenu, QStringLiteral("Search in Session…"), QStringLiteral("searchInSession:"),
               session("searchInSession:"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    addCommand(sessionMenu, QStringLiteral("Status Panel"), QStringLiteral("toggleStatusPanel:"),
               session("toggleStatusPanel:"));
    sessionMenu->addSeparator();
    addCommand(sessionMenu, QStringLiteral("Focus Search Bar"), QStringLiteral("focusSearchBar:"),
               session("focusSearchBar:"));
    addCommand(sessionMenu, QStringLiteral("Toggle Quick Filters"), QStringLiteral("toggleQuickFiltersPanel:"),
               session("toggleQuickFiltersPanel:"));
    addCommand(sessionMenu, QStringLiteral("New Custom Filter"), QStringLiteral("newCustomFilter:"),
               session("newCustomFilter:"));
    columnsMenuController_ = std::make_unique<ColumnsMenuController>(columnsMenu_);

    QMenu* proxy = addMenu(QStringLiteral("&Proxy"));
    addCommand(proxy, QStringLiteral("Use as System Proxy"), QStringLiteral("toggleSystemProxy:"),
               [d](QObject* sender) { d->toggleSystemProxy(sender); });
    proxy->addSeparator();
    addCommand(
        proxy, QStringLiteral("Rules…"), QStringLiteral("openRuleManager:"),
        [d](QObject* sender) { d->openRuleManager(sender); }, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    QMenu* logs = proxy->addMenu(QStringLiteral("Rule Logs"));
    connect(logs, &QMenu::aboutToShow, this, [this, logs] { validate(logs); });
    addCommand(logs, QStringLiteral("All Rule Logs"), QStringLiteral("showAllRuleLogs:"),
               [d](QObject* sender) { d->showAllRuleLogs(sender); });
    logs->addSeparator();
    addCommand(logs, QStringLiteral("Rule Match Logs"), QStringLiteral("showRuleMatchLogs:"),
               [d](QObject* sender) { d->showRuleMatchLogs(sender); });
    addCommand(logs, QStringLiteral("Rule Update Logs"), QStringLiteral("showRuleUpdateLogs:"),
               [d](QObject* sender) { d->showRuleUpdateLogs(sender); });
    addCommand(logs, QStringLiteral("Rule File Change Logs"), QStringLiteral("showRuleFileChangeLogs:"),
               [d](QObject* sender) { d->showRuleFileChangeLogs(sender); });

    QMenu* window = addMenu(QStringLiteral("&Window"));
    addCommand(window, QStringLiteral("Get Ready"), QStringLiteral("showGetReady:"),
               [d](QObject* sender) { d->showGetReady(sender); });

    QMenu* help = addMenu(QStringLiteral("&Help"));
    addCommand(
        help, QStringLiteral("Vardun Help"), QStringLiteral("showHelp:"), [d](QObject* sender) { d->showHelp(sender); },
        QKeySequence::HelpContents);
    addCommand(help, QStringLiteral("Report an Issue"), QStringLiteral("openGitHubIssuesPage:"),
               [d](QObject* sender) { d->openGitHubIssuesPage(sender); });
    addCommand(help, QStringLiteral("Contact Support"), QStringLiteral("composeSupportEmail:"),
               [d](QObject* sender) { d->composeSupportEmail(sender); });
    help->addSeparator();
    addCommand(help, QStringLiteral("Check for Updates…"), QStringLiteral("checkForUpdates:"),
               [d](QObject* sender) { d->checkForUpdates(sender); });
    for (QMenu* menu : menus_)
        validate(menu);
    validate(logs);
}

MainMenu::~MainMenu()
{
    qDeleteAll(menus_);
}

QMenu* MainMenu::addMenu(const QString& title)
{
    auto* menu = new QMenu(title);
    menus_.append(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validate(menu); });
    return menu;
}

QAction* MainMenu::addCommand(QMenu* menu, const QString& title, const QString& selector,
                              std::function<void(QObject*)> run, const QKeySequence& shortcut)
{
    QAction* action = menu->addAction(title);
    action->setProperty(kMenuItemSelectorProperty, selector);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [action, run = std::move(run)] { run(action); });
    // Items of one command told apart by their tags: action() answers the first.
    if (!actions_.contains(selector))
        actions_.insert(selector, action);
    return action;
}

void MainMenu::validate(QMenu* menu) const
{
    for (QAction* action : menu->actions()) {
        const QString selector = action->property(kMenuItemSelectorProperty).toString();
        if (!selector.isEmpty())
            action->setEnabled(delegate_.validateMenuItem(selector, action));
    }
}

QMenuBar* MainMenu::makeMenuBar(QWidget* window) const
{
    auto* bar = new QMenuBar(window);
    for (QMenu* menu : menus_)
        bar->addMenu(menu);
    return bar;
}

} // namespace vardun

#include "moc_MainMenu.cpp"
