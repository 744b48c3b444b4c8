#include "settings/model/HelperToolSectionModel.h"

namespace vardun {

using platform::HelperRegistrationStatus;

HelperToolRowLook helperToolRowLook(HelperRegistrationStatus status, bool startedByVardun, bool restoreAtLogin)
{
    switch (status) {
    case HelperRegistrationStatus::enabled:
        // Nothing was registered; only the restore at login, once written,
        // is left behind for "Uninstall" to take away.
        if (startedByVardun) {
            QString note = QStringLiteral("%1\n%2").arg(QLatin1String(kHelperToolNote),
                                                        QLatin1String(kHelperStartedByVardunNote));
            if (restoreAtLogin)
                note += QStringLiteral("\n") + QLatin1String(kHelperRestoreAtLoginNote);
            return {QStringLiteral("checkmark.circle.fill"), HelperToolIconColor::green, QStringLiteral("Ready"),
                    restoreAtLogin ? QStringLiteral("Uninstall") : QString(), note};
        }
        return {QStringLiteral("checkmark.circle.fill"), HelperToolIconColor::green, QStringLiteral("Installed"),
                QStringLiteral("Uninstall")};
    case HelperRegistrationStatus::requiresApproval:
        return {QStringLiteral("exclamationmark.triangle.fill"), HelperToolIconColor::approval,
                QStringLiteral("Approval Required"), QStringLiteral("Enable")};
    case HelperRegistrationStatus::notFound:
        return {QStringLiteral("xmark.circle.fill"), HelperToolIconColor::secondary, QStringLiteral("Not Found"),
                QStringLiteral("Install")};
    case HelperRegistrationStatus::notRegistered:
        break;
    }
    return {QStringLiteral("xmark.circle.fill"), HelperToolIconColor::secondary, QStringLiteral("Not Installed"),
            QStringLiteral("Install")};
}

HelperToolRowLook helperToolRowLook(const std::optional<HelperRegistrationStatus>& status, bool startedByVardun,
                                    bool restoreAtLogin)
{
    return status ? helperToolRowLook(*status, startedByVardun, restoreAtLogin) : HelperToolRowLook {};
}

HelperToolSectionModel::HelperToolSectionModel(platform::PrivilegedHelperTool& tool, HelperStatusMonitor& monitor,
                                               QObject* parent)
    : QObject(parent), tool_(tool), monitor_(monitor), restoreAtLogin_(tool.hasRestoreAutostartEntry())
{
    connect(&monitor_, &HelperStatusMonitor::statusChanged, this, &HelperToolSectionModel::statusChanged);
    if (!monitor_.status())
        monitor_.refresh();
}

HelperToolAlert HelperToolSectionModel::fromInstallOutcome(const platform::HelperInstallOutcome& outcome)
{
    switch (outcome.alert) {
    case platform::HelperInstallOutcome::Alert::none:
        return {};
    case platform::HelperInstallOutcome::Alert::approval:
        return {HelperToolAlert::Kind::approval, QString::fromLatin1(platform::kHelperApprovalText)};
    case platform::HelperInstallOutcome::Alert::failure:
        break;
    }
    return {HelperToolAlert::Kind::installFailed, QString::fromStdString(outcome.detail)};
}

HelperToolAlert HelperToolSectionModel::performAction()
{
    const auto status = monitor_.status();
    if (!status || look().buttonTitle.isEmpty())
        return {};
    HelperToolAlert alert;
    switch (*status) {
    case HelperRegistrationStatus::requiresApproval:
        alert = fromInstallOutcome(tool_.approve());
        break;
    case HelperRegistrationStatus::enabled:
        if (const auto failure = tool_.uninstall())
            alert = {HelperToolAlert::Kind::uninstallFailed, QString::fromStdString(*failure)};
        break;
    default:
        alert = fromInstallOutcome(tool_.install());
        break;
    }
    monitor_.readNow();
    noteRestoreAtLogin();
    return alert;
}

HelperToolAlert HelperToolSectionModel::approve()
{
    HelperToolAlert alert = fromInstallOutcome(tool_.approve());
    monitor_.readNow();
    noteRestoreAtLogin();
    return alert;
}

void HelperToolSectionModel::refresh()
{
    monitor_.refresh();
    noteRestoreAtLogin();
}

void HelperToolSectionModel::noteRestoreAtLogin()
{
    const bool present = tool_.hasRestoreAutostartEntry();
    if (present == restoreAtLogin_)
        return;
    restoreAtLogin_ = present;
    emit statusChanged();
}

void HelperToolSectionModel::windowActiveChanged(bool active)
{
    if (!active) {
        needsRefresh_ = true;
        return;
    }
    if (!needsRefresh_)
        return;
    needsRefresh_ = false;
    refresh();
}

} // namespace vardun

#include "moc_HelperToolSectionModel.cpp"
