#include "app/shell/widgets/MainMenu.h"

#include "app/shell/widgets/AppDelegate.h"
#include "app/shell/widgets/ColumnsMenuController.h"
#include "session_window/WindowTabGroup.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace vardun {

namespace {
constexpr const char* kSelectorProperty = "vardunSelector";
} // namespace

MainMenu::MainMenu(AppDelegate& delegate)
    : delegate_(delegate)
{
    AppDelegate* d = &delegate;
    const auto none = [](QObject*) {};

    QMenu* file = addMenu(QStringLiteral("&File"));
    addCommand(file, QStringLiteral("New Session"), QStringLiteral("newDocument:"),
               [d](QObject* sender) { d->newDocument(sender); }, QKeySequence::New);
    addCommand(file, QStringLiteral("New Tab"), QStringLiteral("newWindowForTab:"),
               [d](QObject* sender) { d->newWindowForTab(sender); }, QKeySequence(Qt::CTRL | Qt::Key_T));
    addCommand(file, QStringLiteral("Open…"), QStringLiteral("openDocument:"),
               [d](QObject* sender) { d->openDocument(sender); }, QKeySequence::Open);
    addCommand(file, QStringLiteral("Import HAR…"), QStringLiteral("importHAR:"),
               [d](QObject* sender) { d->importHAR(sender); }, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    addCommand(file, QStringLiteral("Save…"), QStringLiteral("saveDocument:"),
               [d](QObject* sender) { d->saveDocument(sender); }, QKeySequence::Save);
    addCommand(file, QStringLiteral("Export HAR…"), QStringLiteral("exportHAR:"),
               [d](QObject* sender) { d->exportHAR(sender); }, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    file->addSeparator();
    addCommand(file, QStringLiteral("New Request"), QStringLiteral("newRequest:"), none,
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    file->addSeparator();
    addCommand(file, QStringLiteral("Close Window"), QStringLiteral("performClose:"), [](QObject*) {
        // In a tab group the selected tab closes, as with any tabbed window.
        if (QWidget* key = QApplication::activeWindow()) {
            if (auto* group = qobject_cast<WindowTabGroup*>(key))
                group->selectedWindow()->close();
            else
                key->close();
        }
    }, QKeySequence::Close);
    file->addSeparator();
    addCommand(file, QStringLiteral("Settings…"), QStringLiteral("openSettings:"), none,
               QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addCommand(file, QStringLiteral("Quit Vardun"), QStringLiteral("terminate:"),
               [d](QObject* sender) { d->requestTermination(sender); }, QKeySequence::Quit);

    QMenu* view = addMenu(QStringLiteral("&View"));
    columnsMenu_ = view->addMenu(QStringLiteral("Columns"));
    columnsMenuController_ = std::make_unique<ColumnsMenuController>(columnsMenu_);

    QMenu* proxy = addMenu(QStringLiteral("&Proxy"));
    addCommand(proxy, QStringLiteral("Use as System Proxy"), QStringLiteral("toggleSystemProxy:"), none);
    proxy->addSeparator();
    addCommand(proxy, QStringLiteral("Rules…"), QStringLiteral("openRuleManager:"), none,
               QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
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
    addCommand(window, QStringLiteral("Get Ready"), QStringLiteral("showGetReady:"), none);

    QMenu* help = addMenu(QStringLiteral("&Help"));
    addCommand(help, QStringLiteral("Vardun Help"), QStringLiteral("showHelp:"),
               [d](QObject* sender) { d->showHelp(sender); }, QKeySequence::HelpContents);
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
    action->setProperty(kSelectorProperty, selector);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [action, run = std::move(run)] { run(action); });
    actions_.insert(selector, action);
    return action;
}

void MainMenu::validate(QMenu* menu) const
{
    for (QAction* action : menu->actions()) {
        const QString selector = action->property(kSelectorProperty).toString();
        if (!selector.isEmpty())
            action->setEnabled(delegate_.validateMenuItem(selector));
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
