#pragma once

#include "foundation/settings_keys/SettingsKey.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace vardun {

class SessionManager;

// The tray icon, shown while "showIconInMenubar" is on, with the quick
// switches: recording of the active session, the main window, quitting.
class MenuBarExtraController final : public QObject {
    Q_OBJECT

public:
    explicit MenuBarExtraController(SessionManager& sessionManager);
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

    std::function<void()> showVardunAction;
    std::function<void()> toggleActiveSessionRecordingAction;
    std::function<void()> openRulesWindowAction;
    std::function<void()> quitAction;

private:
    void setShowsStatusItem(bool shows);

    SessionManager& sessionManager_; // Not owned.
    std::optional<SettingsObservation> showIconObservation_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* statusItem_ = nullptr; // Owned.
};

} // namespace vardun
