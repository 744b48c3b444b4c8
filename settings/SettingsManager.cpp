#include "settings/SettingsManager.h"

#include "settings/AccessControlPane.h"
#include "settings/AdvancedPane.h"
#include "settings/DisplayEditingPane.h"
#include "settings/GeneralPane.h"
#include "settings/ProxiesPane.h"
#include "settings/SettingsPaneLayout.h"
#include "settings/SettingsWindow.h"
#include "settings/model/SettingsChoices.h"
#include "shell/AppUpdateSettings.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vardun {

namespace {

// The freedesktop icon each pane's toolbar item shows.
QString paneIconName(const QString& identifier)
{
    if (identifier == SettingsPane::general)
        return QStringLiteral("preferences-system-symbolic");
    if (identifier == SettingsPane::displayAndEditing)
        return QStringLiteral("view-reveal-symbolic");
    if (identifier == SettingsPane::proxies)
        return QStringLiteral("network-wired-symbolic");
    if (identifier == SettingsPane::certificates)
        return QStringLiteral("security-high-symbolic");
    if (identifier == SettingsPane::accessControl)
        return QStringLiteral("system-lock-screen-symbolic");
    return QStringLiteral("preferences-other-symbolic");
}

QWidget* makeCertificatesPlaceholder()
{
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("certificatesPlaceholder"));
    pane->setFixedWidth(kSettingsPaneWidth);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(20, 40, 20, 40);
    auto* label = makeSecondaryNote(QStringLiteral("The root certificate's settings are not available yet."));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return pane;
}

} // namespace

SettingsManager::SettingsManager(SettingsWindowServices services) : services_(std::move(services))
{
    if (!services_.appUpdateSettings) {
        ownUpdates_ = std::make_unique<AppUpdateSettings>();
        services_.appUpdateSettings = ownUpdates_.get();
    }
    if (!services_.systemProxy)
        services_.systemProxy = makeSystemProxyActionsWithoutHelper();
}

SettingsManager::~SettingsManager()
{
    // Its panes hold on to the services.
    delete window_.data();
}

SettingsWindow& SettingsManager::window()
{
    if (window_)
        return *window_;
    window_ = new SettingsWindow;
    for (const SettingsPaneInfo& info : settingsPanes()) {
        QWidget* pane = nullptr;
        if (info.identifier == SettingsPane::general) {
            auto* general = new GeneralPane(*services_.appUpdateSettings, services_.systemProxy, services_.alerts);
            if (services_.makeHelperToolSection)
                general->setHelperToolSection(services_.makeHelperToolSection());
            if (services_.globalShortcut)
                general->setGlobalShortcut(services_.globalShortcut());
            pane = general;
        } else if (info.identifier == SettingsPane::displayAndEditing) {
            pane = new DisplayEditingPane;
        } else if (info.identifier == SettingsPane::proxies) {
            pane = new ProxiesPane;
        } else if (info.identifier == SettingsPane::certificates) {
            pane = services_.makeCertificatesPane ? services_.makeCertificatesPane() : makeCertificatesPlaceholder();
        } else if (info.identifier == SettingsPane::accessControl) {
            pane = new AccessControlPane;
        } else {
            pane = new AdvancedPane;
        }
        pane->setObjectName(pane->objectName().isEmpty() ? info.identifier : pane->objectName());
        window_->addPane(info.identifier, info.title, paneIconName(info.identifier), pane);
    }
    return *window_;
}

void SettingsManager::present(bool restore)
{
    SettingsWindow& w = window();
    if (restore)
        w.restoreFrame();
    w.show();
    w.raise();
    w.activateWindow();
}

void SettingsManager::showSettings()
{
    // Later shows only bring the window forward, on the pane it shows.
    present(!windowWasShown_);
    windowWasShown_ = true;
}

void SettingsManager::showSettings(const QString& pane)
{
    window().selectPane(pane);
    present(!windowWasShown_);
    windowWasShown_ = true;
}

void SettingsManager::showGeneralPane()
{
    showSettings(SettingsPane::general);
}

void SettingsManager::showProxiesPane()
{
    showSettings(SettingsPane::proxies);
}

void SettingsManager::showCertificatesPane()
{
    showSettings(SettingsPane::certificates);
}

} // namespace vardun
