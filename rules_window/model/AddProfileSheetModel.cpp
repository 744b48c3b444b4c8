#include "rules_window/model/AddProfileSheetModel.h"

namespace vardun {

AddProfileSheetModel::AddProfileSheetModel(const QStringList& profileNames,
                                           const std::optional<QString>& sourceProfileName, QObject* parent)
    : QObject(parent)
    , sourceProfileName_(sourceProfileName.value_or(profileNames.isEmpty() ? QString() : profileNames.front()))
{
}

void AddProfileSheetModel::setProfileName(const QString& name)
{
    if (name == profileName_)
        return;
    profileName_ = name;
    emit changed();
}

void AddProfileSheetModel::setCreationMode(CreationMode mode)
{
    if (mode == creationMode_)
        return;
    creationMode_ = mode;
    emit changed();
}

void AddProfileSheetModel::setSourceProfileName(const QString& name)
{
    if (name == sourceProfileName_)
        return;
    sourceProfileName_ = name;
    emit changed();
}

bool AddProfileSheetModel::isCreateDisabled() const
{
    if (profileName_.trimmed().isEmpty())
        return true;
    return creationMode_ == CreationMode::duplicate && sourceProfileName_.isEmpty();
}

std::optional<std::pair<QString, std::optional<QString>>> AddProfileSheetModel::result() const
{
    const QString name = profileName_.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    if (creationMode_ == CreationMode::fresh)
        return std::pair {name, std::optional<QString>()};
    const QString source = sourceProfileName_.trimmed();
    if (source.isEmpty())
        return std::nullopt;
    return std::pair {name, std::optional<QString>(source)};
}

QString title(AddProfileSheetModel::CreationMode mode)
{
    return mode == AddProfileSheetModel::CreationMode::fresh ? QStringLiteral("New") : QStringLiteral("Duplicate");
}

} // namespace vardun

#include "moc_AddProfileSheetModel.cpp"
