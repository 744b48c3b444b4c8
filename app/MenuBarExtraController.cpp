#include "app/MenuBarExtraController.h"

#include "sessions/SessionManager.h"
#include "core/services/HTTPProxyEnvironment.h"
#include "core/services/ProxiesController.h"
#include "core/services/ProxyServerAddress.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/Images.h"
#include "shell/SystemProxyErrorAlert.h"
#include "status_panel/StatusPanelView.h"
#include "ui_common/Commands.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace vardun {

namespace {

constexpr char kRulesSubmenuIdentifier[] = "RulesSubmenu";

// The application's mark, drawn so that no image format plugin is needed.
QIcon applicationMark()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2f, 0x6f, 0xeb));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(4, 4, 56, 56), Qt::AlignCenter, QStringLiteral("V"));
    return QIcon(pixmap);
}

void run(const std::function<void()>& action)
{
    if (action)
        action();
}

void copyToClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// A check item that can never be chosen: the switches whose services this
// build does not have.
void addUnavailableSwitch(QMenu& menu, const QString& id)
{
    QAction* item = addCommandItem(menu, id);
    item->setCheckable(true);
    item->setChecked(false);
    item->setEnabled(false);
}

} // namespace

MenuBarExtraProxyControls MenuBarExtraProxyControls::shared()
{
    return {
        [] { return ProxiesController::shared().httpProxyState(); },
        [] { ProxiesController::shared().start(); },
        [] { ProxiesController::shared().stop(); },
        [] { return SystemProxyOverrideStatus::load(); },
        [](const std::optional<SystemProxyStatus>& status) { return SystemProxyController::shared().toggle(status); },
    };
}

Qt::CheckState systemProxyCheckState(const SystemProxyOverrideStatus& status)
{
    if (!status.httpProxyState.isRunning() || !status.systemProxyStatus)
        return Qt::Unchecked;
    switch (status.systemProxyStatus->matchState) {
    case SystemProxyMatchState::full:
        return Qt::Checked;
    case SystemProxyMatchState::partial:
    case SystemProxyMatchState::conflict:
        return Qt::PartiallyChecked;
    case SystemProxyMatchState::none:
        break;
    }
    return status.systemProxyStatus->isEnabled ? Qt::PartiallyChecked : Qt::Unchecked;
}

QString shellExportText(const QString& address)
{
    return HTTPProxyEnvironment(address).shellExportLines().join(QLatin1Char('\n'));
}

MenuBarExtraController::MenuBarExtraController(SessionManager& sessionManager, AlertPresenter& alerts,
                                               MenuBarExtraProxyControls proxy)
    : sessionManager_(sessionManager), alerts_(alerts), proxy_(std::move(proxy)), menu_(std::make_unique<QMenu>())
{
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(menu_.get()); });
}

MenuBarExtraController::~MenuBarExtraController()
{
    stop();
}

void MenuBarExtraController::start()
{
    showIconObservation_ = Keys::showIconInMenubar().observe([this](bool shows) { setShowsStatusItem(shows); }, true);
}

void MenuBarExtraController::stop()
{
    showIconObservation_.reset();
    setShowsStatusItem(false);
}

bool MenuBarExtraController::isShowingStatusItem() const
{
    return statusItem_ && QSystemTrayIcon::isSystemTrayAvailable();
}

void MenuBarExtraController::setRulesProfiles(std::function<RulesProfiles()> fetch,
                                              std::function<void(const QString&)> activate)
{
    fetchRulesProfiles_ = std::move(fetch);
    activateRulesProfile_ = std::move(activate);
}

void MenuBarExtraController::setShowsStatusItem(bool shows)
{
    if (shows && !statusItem_) {
        // Filled now as well: not every tray host announces that it opens
        // the menu.
        rebuildMenu();
        statusItem_ = new QSystemTrayIcon(applicationMark(), this);
        statusItem_->setToolTip(QStringLiteral("Vardun"));
        statusItem_->setContextMenu(menu_.get());
        statusItem_->show();
    } else if (!shows && statusItem_) {
        statusItem_->hide();
        delete std::exchange(statusItem_, nullptr);
    }
}

void MenuBarExtraController::menuNeedsUpdate(QMenu* menu)
{
    if (menu == menu_.get())
        rebuildMenu();
    else if (menu && menu->objectName() == QLatin1String(kRulesSubmenuIdentifier))
        rebuildRulesMenu(menu);
}

void MenuBarExtraController::rebuildMenu()
{
    // clear() keeps the submenus made last time: they are children.
    qDeleteAll(menu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
    menu_->clear();
    const HTTPProxyState state = proxy_.state ? proxy_.state() : HTTPProxyState::stopped();

    QAction* recording = addCommandItem(*menu_, QStringLiteral("toggleActiveSessionRecording:"), this,
                                        [this] { run(toggleActiveSessionRecordingAction); });
    const auto& active = sessionManager_.activeSession();
    recording->setChecked(active && active->isRecording());
    menu_->addSeparator();

    QAction* proxyServer = addCommandItem(*menu_, QStringLiteral("toggleHTTPProxy:"), this,
                                          [this] { toggleHTTPProxy(); });
    proxyServer->setChecked(state.isRunning());
    if (const std::optional<quint16> port = state.listeningPort()) {
        const QStringList addresses = ProxyServerAddress::listeningAddresses(
            *port, Keys::httpProxyListenOnAllInterfaces().get());
        if (!addresses.isEmpty()) {
            QMenu* addressMenu = menu_->addMenu(QStringLiteral("Listening on Port %1").arg(*port));
            addressMenu->addSection(QStringLiteral("Addresses"));
            // No modifier-key alternates in Qt menus: each address's export
            // item follows it as an item of its own.
            for (const QString& address : addresses) {
                QAction* copyAddress = addCommandItem(
                    *addressMenu, QStringLiteral("copyProxyAddress:"), this, [address] { copyToClipboard(address); },
                    address);
                copyAddress->setData(address);
                const QString copyExportsCommand = QStringLiteral("copyShellExports:");
                QAction* copyExports = addCommandItem(
                    *addressMenu, copyExportsCommand, this, [address] { copyToClipboard(shellExportText(address)); },
                    commandTitle(copyExportsCommand) + QStringLiteral(" for \"%1\"").arg(address));
                copyExports->setData(address);
            }
        }
    }
    menu_->addSeparator();

    const SystemProxyOverrideStatus systemProxy = proxy_.systemProxyStatus ? proxy_.systemProxyStatus()
                                                                           : SystemProxyOverrideStatus {};
    QAction* useAsSystemProxy = addCommandItem(*menu_, QStringLiteral("toggleSystemProxy:"), this,
                                               [this] { toggleSystemProxy(); });
    useAsSystemProxy->setCheckable(true);
    const Qt::CheckState checkState = systemProxyCheckState(systemProxy);
    useAsSystemProxy->setChecked(checkState == Qt::Checked);
    // Menus have no mixed mark: a dash stands for it.
    if (checkState == Qt::PartiallyChecked) {
        if (const auto dash = symbolImage(QStringLiteral("minus"), QStringLiteral("Partly")))
            useAsSystemProxy->setIcon(dash->icon);
    }
    useAsSystemProxy->setEnabled(bool(proxy_.toggleSystemProxy) && systemProxy.canUpdateSystemProxySettings);
    addUnavailableSwitch(*menu_, QStringLiteral("toggleMCPServer:"));
    menu_->addSeparator();

    QMenu* rules = menu_->addMenu(QStringLiteral("Rules"));
    rules->setObjectName(QLatin1String(kRulesSubmenuIdentifier));
    connect(rules, &QMenu::aboutToShow, this, [this, rules] { menuNeedsUpdate(rules); });
    menu_->addSeparator();

    addCommandItem(*menu_, QStringLiteral("showMainWindow:"), this, [this] { run(showVardunAction); });
    addCommandItem(*menu_, QStringLiteral("terminate:"), this, [this] { run(quitAction); });
}

void MenuBarExtraController::rebuildRulesMenu(QMenu* menu)
{
    menu->clear();
    menu->addSection(QStringLiteral("Profiles"));
    try {
        const RulesProfiles profiles = fetchRulesProfiles_ ? fetchRulesProfiles_() : RulesProfiles {};
        if (profiles.profileNames.isEmpty())
            menu->addAction(QStringLiteral("No Profiles"))->setEnabled(false);
        for (const QString& name : profiles.profileNames) {
            QAction* item = addCommandItem(
                *menu, QStringLiteral("activateRulesProfile:"), this, [this, name] { selectRulesProfile(name); }, name);
            item->setData(name);
            item->setChecked(profiles.activeProfileName == name);
        }
    } catch (const std::exception& error) {
        QAction* failure = menu->addAction(QStringLiteral("Unable to Load Profiles"));
        failure->setEnabled(false);
        failure->setToolTip(QString::fromUtf8(error.what()));
        menu->setToolTipsVisible(true);
    }
    menu->addSeparator();
    QAction* manage = addCommandItem(*menu, QStringLiteral("manageRules:"), this,
                                     [this] { run(openRulesWindowAction); });
    // Nothing to open until the owner gives a rules window.
    manage->setEnabled(bool(openRulesWindowAction));
}

void MenuBarExtraController::toggleHTTPProxy()
{
    if (proxy_.state && proxy_.state().isRunning()) {
        if (proxy_.stop)
            proxy_.stop();
        return;
    }
    if (!proxy_.start)
        return;
    try {
        proxy_.start();
    } catch (const std::exception& error) {
        showError(error);
    }
}

void MenuBarExtraController::toggleSystemProxy()
{
    if (!proxy_.toggleSystemProxy)
        return;
    try {
        const SystemProxyOverrideStatus status = proxy_.systemProxyStatus ? proxy_.systemProxyStatus()
                                                                          : SystemProxyOverrideStatus {};
        proxy_.toggleSystemProxy(status.systemProxyStatus);
    } catch (...) {
        if (presentSystemProxyError)
            presentSystemProxyError(std::current_exception());
        else
            SystemProxyErrorAlert::showUpdateError(alerts_, std::current_exception());
    }
}

void MenuBarExtraController::selectRulesProfile(const QString& name)
{
    if (!activateRulesProfile_)
        return;
    try {
        activateRulesProfile_(name);
    } catch (const std::exception& error) {
        showError(error);
    }
}

void MenuBarExtraController::showError(const std::exception& error)
{
    if (presentError) {
        presentError(error);
        return;
    }
    // Called only while the error is being handled.
    showErrorAlert(alerts_, std::current_exception());
}

} // namespace vardun

#include "moc_MenuBarExtraController.cpp"
