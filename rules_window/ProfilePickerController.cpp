#include "rules_window/ProfilePickerController.h"

#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "rules/RulesFileKinds.h"
#include "rules_window/RulesPrompter.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QUrl>

namespace vardun {

ProfilePickerController::ProfilePickerController(RulesWorkspaceModel& workspace, QWidget* parent)
    : QWidget(parent), workspace_(workspace)
{
    profilePopUpButton_ = new ProfilePicker(this);
    profileActionButton_ = new ProfileActionButton(this);
    actionMenu_ = new QMenu(this);
    showSeparatorsOnDark(*actionMenu_);
    profileActionButton_->setMenu(actionMenu_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 10);
    layout->setSpacing(6);
    layout->addWidget(profilePopUpButton_, 1);
    layout->addWidget(profileActionButton_);
    connect(profilePopUpButton_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        const QVariant name = profilePopUpButton_->itemData(index);
        if (!isRebuilding_ && name.isValid())
            selectProfile(name.toString());
    });
    reloadProfiles();
}

QWidget* ProfilePickerController::presentingWindow()
{
    QWidget* top = window();
    return top == this ? nullptr : top;
}

std::filesystem::path ProfilePickerController::profileFolder(const QString& name) const
{
    return workspace_.libraryStore().rootDirectoryURL() / pathOf(name);
}

void ProfilePickerController::reloadProfiles()
{
    const RulesWorkspaceSnapshot& snapshot = workspace_.snapshot();
    profileNames_ = snapshot.library.profileNames;
    activeProfileName_ = snapshot.library.persistedActiveProfileName;
    selectedProfileName_ = snapshot.displayedProfileName;
    profilePopUpButton_->setActiveProfile(activeProfileName_);
    rebuildProfileMenu();
    rebuildActionMenu();
}

void ProfilePickerController::rebuildProfileMenu()
{
    isRebuilding_ = true;
    profilePopUpButton_->clear();
    for (const QString& name : profileNames_)
        profilePopUpButton_->addItem(name, name);
    int index = selectedProfileName_ ? profilePopUpButton_->findData(*selectedProfileName_) : -1;
    if (index < 0 && !profileNames_.isEmpty())
        index = 0;
    profilePopUpButton_->setCurrentIndex(index);
    isRebuilding_ = false;
    profilePopUpButton_->update();
}

void ProfilePickerController::rebuildActionMenu()
{
    actionMenu_->clear();
    const auto add = [this](const QString& title, ProfileAction action, bool enabled) {
        QAction* item = actionMenu_->addAction(title, this, [this, action] { handleAction(action); });
        item->setData(int(action));
        item->setEnabled(enabled);
    };
    const bool selected = selectedProfileName_.has_value();
    add(QStringLiteral("Show in Folder"), ProfileAction::showInFolder,
        selected && isRealDirectory(profileFolder(*selectedProfileName_)));
    actionMenu_->addSeparator();
    add(selected ? QStringLiteral("Set “%1” as Current").arg(*selectedProfileName_) : QStringLiteral("Set as Current"),
        ProfileAction::setSelectedProfileAsCurrent,
        selected && (!activeProfileName_ || *activeProfileName_ != *selectedProfileName_));
    actionMenu_->addSeparator();
    add(QStringLiteral("Add Profile…"), ProfileAction::addProfile, true);
    add(QStringLiteral("Rename Profile…"), ProfileAction::renameSelectedProfile, selected);
    add(QStringLiteral("Delete Profile"), ProfileAction::deleteSelectedProfile, selected);
}

void ProfilePickerController::selectProfile(const QString& name)
{
    const std::optional<QString> previous = selectedProfileName_;
    selectedProfileName_ = name;
    if (auto* delegate = delegate_.get()) {
        if (!delegate->switchToProfile(name)) {
            selectedProfileName_ = previous;
            rebuildProfileMenu();
        }
    }
    profilePopUpButton_->setActiveProfile(activeProfileName_);
    rebuildActionMenu();
}

void ProfilePickerController::handleAction(ProfileAction action)
{
    switch (action) {
    case ProfileAction::showInFolder:
        showSelectedProfileInFolder();
        break;
    case ProfileAction::setSelectedProfileAsCurrent:
        setSelectedProfileAsCurrent();
        break;
    case ProfileAction::addProfile:
        presentAddProfileSheet();
        break;
    case ProfileAction::renameSelectedProfile:
        if (selectedProfileName_)
            promptRenameProfile(*selectedProfileName_);
        else
            reloadProfiles();
        break;
    case ProfileAction::deleteSelectedProfile:
        if (selectedProfileName_) {
            const QString name = *selectedProfileName_;
            if (confirmDeleteProfile(name)) {
                if (auto* delegate = delegate_.get())
                    delegate->deleteProfile(name);
            }
        }
        reloadProfiles();
        break;
    }
}

void ProfilePickerController::setSelectedProfileAsCurrent()
{
    if (!selectedProfileName_)
        return;
    if (activeProfileName_ == selectedProfileName_) {
        systemBeep();
        return;
    }
    auto* delegate = delegate_.get();
    if (!delegate)
        return;
    delegate->makeProfileCurrent(*selectedProfileName_);
    reloadProfiles();
}

void ProfilePickerController::showSelectedProfileInFolder()
{
    if (!selectedProfileName_) {
        systemBeep();
        return;
    }
    const auto folder = profileFolder(*selectedProfileName_);
    if (!isRealDirectory(folder)) {
        systemBeep();
        reloadProfiles();
        return;
    }
    showInRulesFolder(revealer, {QUrl::fromLocalFile(pathText(folder)).toString(QUrl::FullyEncoded)},
                      pathText(folder.parent_path()), presentingWindow());
}

void ProfilePickerController::presentAddProfileSheet()
{
    QWidget* window = presentingWindow();
    if (!window) {
        reloadProfiles();
        return;
    }
    auto model = std::make_shared<AddProfileSheetModel>(profileNames_, activeProfileName_);
    QPointer<ProfilePickerController> self(this);
    RulesPrompter::shared().beginAddProfileSheet(model, profileNames_, *window, [self, model](int response) {
        if (!self)
            return;
        if (response == 1) {
            if (auto result = model->result()) {
                if (auto* delegate = self->delegate_.get()) {
                    if (delegate->createProfile(result->first, result->second))
                        self->selectedProfileName_ = result->first;
                }
            }
        }
        self->reloadProfiles();
    });
}

void ProfilePickerController::promptRenameProfile(const QString& name)
{
    QWidget* window = presentingWindow();
    if (!window) {
        reloadProfiles();
        return;
    }
    QPointer<ProfilePickerController> self(this);
    RulesPrompter::shared().beginNamePrompt({QStringLiteral("Rename Profile"),
                                             {QStringLiteral("OK"), QStringLiteral("Cancel")},
                                             name,
                                             QStringLiteral("Profile Name"),
                                             AlertStyle::warning},
                                            *window, [self, name](int response, const QString& text) {
                                                if (!self)
                                                    return;
                                                const auto newName = confirmedName(response, text);
                                                auto* delegate = self->delegate_.get();
                                                if (newName && *newName != name && delegate
                                                    && delegate->renameProfile(name, *newName)
                                                    && delegate->switchToProfile(*newName))
                                                    self->selectedProfileName_ = *newName;
                                                self->reloadProfiles();
                                            });
}

bool ProfilePickerController::confirmDeleteProfile(const QString& name)
{
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = QStringLiteral("Delete Profile “%1”?").arg(name);
    alert.informativeText = QStringLiteral("This removes the profile directory from disk.");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    alert.destructiveButton = 0;
    return RulesPrompter::shared().runSheet(alert, presentingWindow()) == Alert::firstButtonReturn;
}

} // namespace vardun

#include "moc_ProfilePickerController.cpp"
