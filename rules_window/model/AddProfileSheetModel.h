#pragma once

// What the add-profile sheet collects: the new profile's name, whether it
// starts from the templates or as a copy, and which profile to copy (the
// active one at first, else the first). "Create" stays disabled while the
// trimmed name is empty or a copy has no source. Main thread only.

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vardun {

class AddProfileSheetModel final : public QObject {
    Q_OBJECT

public:
    enum class CreationMode { fresh, duplicate };

    AddProfileSheetModel(const QStringList& profileNames, const std::optional<QString>& sourceProfileName,
                         QObject* parent = nullptr);

    const QString& profileName() const { return profileName_; }
    CreationMode creationMode() const { return creationMode_; }
    const QString& sourceProfileName() const { return sourceProfileName_; }
    // Each notifies only when the value really changes.
    void setProfileName(const QString& name);
    void setCreationMode(CreationMode mode);
    void setSourceProfileName(const QString& name);

    bool isCreateDisabled() const;
    // The trimmed name and, for a copy, the trimmed source; none when either
    // is needed and empty.
    std::optional<std::pair<QString, std::optional<QString>>> result() const;

signals:
    void changed();

private:
    QString profileName_;
    CreationMode creationMode_ = CreationMode::fresh;
    QString sourceProfileName_;
};

// "New", "Duplicate".
QString title(AddProfileSheetModel::CreationMode mode);

} // namespace vardun
