#pragma once

// The strip above the rules sidebar: the pop-up of the library's profiles,
// showing the displayed one (and marking the active one), and the actions
// "Show in Folder", "Set as Current", "Add Profile…", "Rename Profile…" and
// "Delete Profile". It reads the profiles from the workspace's snapshot and
// asks its delegate (the window) to carry out every change; a refused
// switch puts the pop-up back on the displayed profile. Main thread only.

#include "foundation/widgets/RevealInFileManager.h"
#include "rules_window/ProfileControls.h"
#include "rules_window/model/RulesWorkspaceModel.h"
#include "ui_common/WeakDelegate.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QMenu;

namespace vardun {

// The profile requests, carried out by the rules window; each answers
// whether it was carried out.
class ProfilePickerControllerDelegate {
public:
    virtual ~ProfilePickerControllerDelegate() = default;
    virtual bool switchToProfile(const QString& name) = 0;
    virtual bool renameProfile(const QString& from, const QString& to) = 0;
    virtual bool makeProfileCurrent(const QString& name) = 0;
    virtual bool deleteProfile(const QString& name) = 0;
    virtual bool createProfile(const QString& name, const std::optional<QString>& copying) = 0;
};

class ProfilePickerController final : public QWidget {
    Q_OBJECT

public:
    enum class ProfileAction {
        showInFolder,
        setSelectedProfileAsCurrent,
        addProfile,
        renameSelectedProfile,
        deleteSelectedProfile
    };

    explicit ProfilePickerController(RulesWorkspaceModel& workspace, QWidget* parent = nullptr);

    // A QObject implementing ProfilePickerControllerDelegate; held weakly.
    void setDelegate(QObject* delegate) { delegate_.set(delegate); }
    // How folders are shown in the file manager (tests replace it).
    FileRevealer revealer = FileRevealer::system();

    ProfilePicker* profilePopUpButton() const { return profilePopUpButton_; }
    ProfileActionButton* profileActionButton() const { return profileActionButton_; }
    QMenu* actionMenu() const { return actionMenu_; }
    const QStringList& profileNames() const { return profileNames_; }
    const std::optional<QString>& activeProfileName() const { return activeProfileName_; }
    const std::optional<QString>& selectedProfileName() const { return selectedProfileName_; }

    // Reads the workspace's snapshot again and rebuilds both menus.
    void reloadProfiles();
    // As if the user chose the profile in the pop-up.
    void selectProfile(const QString& name);
    void handleAction(ProfileAction action);

private:
    void rebuildProfileMenu();
    void rebuildActionMenu();
    void setSelectedProfileAsCurrent();
    void showSelectedProfileInFolder();
    void presentAddProfileSheet();
    void promptRenameProfile(const QString& name);
    bool confirmDeleteProfile(const QString& name);
    std::filesystem::path profileFolder(const QString& name) const;
    QWidget* presentingWindow();

    RulesWorkspaceModel& workspace_;
    ProfilePicker* profilePopUpButton_;
    ProfileActionButton* profileActionButton_;
    QMenu* actionMenu_;
    QStringList profileNames_;
    std::optional<QString> activeProfileName_;
    std::optional<QString> selectedProfileName_;
    WeakDelegate<ProfilePickerControllerDelegate> delegate_;
    bool isRebuilding_ = false;
};

} // namespace vardun
