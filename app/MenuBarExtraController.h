#pragma once

#include "core/services/HTTPProxyState.h"
#include "foundation/settings_keys/SettingsKey.h"
#include "shell/SystemProxyOverrideStatus.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace vardun {

class AlertPresenter;
class SessionManager;

// The rules profiles as the tray menu lists them: the profile names in the
// store's order and the active one, when it is valid and listed.
struct RulesProfiles {
    QStringList profileNames;
    std::optional<QString> activeProfileName;
};

// What the tray menu reads and switches of the proxy listeners. shared()
// asks ProxiesController::shared() at each use; tests pass their own.
struct MenuBarExtraProxyControls {
    std::function<HTTPProxyState()> state;
    // Throws the start failure.
    std::function<void()> start;
    std::function<void()> stop;
    // The desktop's proxy against the listener, read at each opening; and
    // "Use as System Proxy", throwing its failure. Without them the item
    // is shown off and cannot be chosen.
    std::function<SystemProxyOverrideStatus()> systemProxyStatus;
    std::function<SystemProxyActionResult(const std::optional<SystemProxyStatus>&)> toggleSystemProxy;

    static MenuBarExtraProxyControls shared();
};

// The tray icon, shown while "showIconInMenubar" is on, with the quick
// switches: recording of the active session, the proxy server and the
// addresses it listens on, the rules profile, the main window, quitting.
// Its menus are rebuilt each time they open, so they always show the
// current state. Main thread only.
class MenuBarExtraController final : public QObject {
    Q_OBJECT

public:
    // `alerts` (the failures) outlives the controller.
    MenuBarExtraController(SessionManager& sessionManager, AlertPresenter& alerts,
                           MenuBarExtraProxyControls proxy = MenuBarExtraProxyControls::shared());
    ~MenuBarExtraController() override;

    // Follows the setting, the current value at once.
    void start();
    // Ends following it and removes the icon.
    void stop();

    // Whether the icon is shown where the user can reach it: on a desktop
    // without a tray area it is not, however the setting reads.
    bool isShowingStatusItem() const;
    // Rebuilt each time the menu opens.
    QMenu* menu() const { return menu_.get(); }
    void rebuildMenu();
    // Rebuilds the icon's menu or the "RulesSubmenu"; leaves others alone.
    void menuNeedsUpdate(QMenu* menu);

    // Where the "Rules" submenu gets its profiles (throwing when they cannot
    // be read) and how it activates one (throwing when that fails). Without
    // a source the submenu lists no profiles.
    void setRulesProfiles(std::function<RulesProfiles()> fetch, std::function<void(const QString&)> activate);

    std::function<void()> showVardunAction;
    std::function<void()> toggleActiveSessionRecordingAction;
    // "Manage Rules..." is enabled only when this is set.
    std::function<void()> openRulesWindowAction;
    std::function<void()> quitAction;
    // Shows a failure to start the proxy or to activate a profile; a modal
    // alert made from the error, through the presenter given, when unset.
    std::function<void(const std::exception&)> presentError;
    // Shows a failure of "Use as System Proxy"; the system proxy's error
    // alert, through the presenter given, when unset.
    std::function<void(const std::exception_ptr&)> presentSystemProxyError;

private:
    void setShowsStatusItem(bool shows);
    void rebuildRulesMenu(QMenu* menu);
    void toggleHTTPProxy();
    void toggleSystemProxy();
    void selectRulesProfile(const QString& name);
    void showError(const std::exception& error);

    SessionManager& sessionManager_; // Not owned.
    AlertPresenter& alerts_;
    MenuBarExtraProxyControls proxy_;
    std::function<RulesProfiles()> fetchRulesProfiles_;
    std::function<void(const QString&)> activateRulesProfile_;
    std::optional<SettingsObservation> showIconObservation_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* statusItem_ = nullptr; // Owned.
};

// The check mark of "Use as System Proxy": on for our listener in both
// proxies, partly for a partial or conflicting match or for a proxy that
// points elsewhere, off otherwise (and whenever the listener is stopped).
Qt::CheckState systemProxyCheckState(const SystemProxyOverrideStatus& status);

// The text the shell-exports item copies for a listening address: one
// export line per proxy variable, joined by line feeds, none at the end.
QString shellExportText(const QString& address);

} // namespace vardun
