#include "settings/model/HelperToolSectionModel.h"

namespace vardun {

using platform::HelperRegistrationStatus;

HelperToolRowLook helperToolRowLook(HelperRegistrationStatus status, bool startedByVardun)
{
    switch (status) {
    case HelperRegistrationStatus::enabled:
        // Nothing was registered that "Uninstall" could take away.
        if (startedByVardun)
            return {QStringLiteral("checkmark.circle.fill"), HelperToolIconColor::green, QStringLiteral("Ready"),
                    QString(),
                    QStringLiteral("%1\n%2").arg(QLatin1String(kHelperToolNote),
                                                 QLatin1String(kHelperStartedByVardunNote))};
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

HelperToolRowLook helperToolRowLook(const std::optional<HelperRegistrationStatus>& status, bool startedByVardun)
{
    return status ? helperToolRowLook(*status, startedByVardun) : HelperToolRowLook {};
}

HelperToolSectionModel::HelperToolSectionModel(platform::PrivilegedHelperTool& tool, HelperStatusMonitor& monitor,
                                               QObject* parent)
    : QObject(parent), tool_(tool), monitor_(monitor)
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
    return alert;
}

HelperToolAlert HelperToolSectionModel::approve()
{
    HelperToolAlert alert = fromInstallOutcome(tool_.approve());
    monitor_.readNow();
    return alert;
}

void HelperToolSectionModel::refresh()
{
    monitor_.refresh();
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
