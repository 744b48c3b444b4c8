#pragma once

#include "settings/model/SystemProxyOverride.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace vardun {

class AlertPresenter;
class AppUpdateSettings;
class GlobalShortcut;
class SettingsWindow;

// What the settings window gets from the application: the alert presenter,
// the updater's model, the system proxy's actions, and the panes others
// provide (the root certificate's pane, the helper tool's row); those
// without a maker show a placeholder.
struct SettingsWindowServices {
    AlertPresenter& alerts; // Outlives the window.
    AppUpdateSettings* appUpdateSettings = nullptr;
    std::shared_ptr<SystemProxyActions> systemProxy = {};
    std::function<QWidget*()> makeCertificatesPane = {};
    std::function<QWidget*()> makeHelperToolSection = {};
    // The show/hide shortcut the General pane's recorder reports on; none
    // (nothing reported) before the application started up.
    std::function<GlobalShortcut*()> globalShortcut = {};
};

// A settings window, built at its first showing and kept (closing only
// hides it) until the manager goes; the application's services hold the
// application's one. The first show opens on the General pane; later ones
// keep the pane the user left it on, unless a pane is named.
class SettingsManager {
public:
    explicit SettingsManager(SettingsWindowServices services);
    ~SettingsManager();
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    void showSettings();
    void showSettings(const QString& pane);
    void showGeneralPane();
    void showProxiesPane();
    void showCertificatesPane();

    // The window, built if needed.
    SettingsWindow& window();
    bool isBuilt() const { return !window_.isNull(); }

private:
    void present(bool activate);

    SettingsWindowServices services_;
    std::unique_ptr<AppUpdateSettings> ownUpdates_;
    QPointer<SettingsWindow> window_;
    bool windowWasShown_ = false;
};

} // namespace vardun
