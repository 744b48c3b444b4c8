// The profile strip over a real rules folder: the pop-up and the action
// menu built from the workspace, and each request passed to the delegate.

#include "foundation/widgets/ApplyAppearance.h"
#include "foundation/widgets/SystemBeep.h"
#include "rules_window/ProfilePickerController.h"
#include "tests/rules_window/RulesWindowTestSupport.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace vardun {
namespace {

namespace fs = std::filesystem;
using testing::RulesRoot;

// Answers each request as told, and records it.
class RecordingProfileDelegate final : public QObject, public ProfilePickerControllerDelegate {
public:
    bool switchToProfile(const QString& name) override { return record("switch " + name); }
    bool renameProfile(const QString& from, const QString& to) override { return record("rename " + from + " " + to); }
    bool makeProfileCurrent(const QString& name) override { return record("current " + name); }
    bool deleteProfile(const QString& name) override { return record("delete " + name); }
    bool createProfile(const QString& name, const std::optional<QString>& copying) override
    {
        return record("create " + name + (copying ? " from " + *copying : QString()));
    }

    bool record(const QString& call)
    {
        calls.append(call);
        return answer;
    }
    QStringList calls;
    bool answer = true;
};

class ProfilePickerControllerTest : public ::testing::Test {
protected:
    RulesRoot root;
    RulesWorkspaceModel workspace {root.libraryStore(), root.remover()};
    testing::ScriptedPrompter prompter;
    QWidget window;
    ProfilePickerController* picker = nullptr;
    RecordingProfileDelegate delegate;
    int beeps = 0;

    void SetUp() override
    {
        setSystemBeepForTesting([this] { ++beeps; });
        picker = new ProfilePickerController(workspace, &window);
        picker->setDelegate(&delegate);
        picker->revealer = {[](const QStringList&) { return true; },
                            [](const QUrl&, FileRevealer::FolderOpenFailed) {}};
    }
    void TearDown() override { setSystemBeepForTesting({}); }

    void load(std::initializer_list<const char*> profiles, std::optional<QString> shown = std::nullopt)
    {
        for (const char* name : profiles)
            root.makeProfile(QString::fromUtf8(name));
        workspace.reload(shown);
        picker->reloadProfiles();
    }
    // "title [enabled]" per item; separators as "-".
    QStringList actionRows() const
    {
        QStringList rows;
        for (QAction* action : picker->actionMenu()->actions())
            rows.append(action->isSeparator() ? QStringLiteral("-")
                                              : action->text() + (action->isEnabled() ? " +" : " ."));
        return rows;
    }
    QStringList popUpItems() const
    {
        QStringList items;
        for (int i = 0; i < picker->profilePopUpButton()->count(); ++i)
            items.append(picker->profilePopUpButton()->itemText(i));
        return items;
    }
};

TEST_F(ProfilePickerControllerTest, WithoutProfilesOnlyAddIsEnabled)
{
    load({});
    EXPECT_TRUE(popUpItems().isEmpty());
    EXPECT_EQ(actionRows(), (QStringList {"Show in Folder .", "-", "Set as Current .", "-", "Add Profile… +",
                                          "Rename Profile… .", "Delete Profile ."}));
}

// The action menu's separators show in either appearance: on the dark
// palette the style's own line was barely darker than the menu.
TEST_F(ProfilePickerControllerTest, TheActionMenusSeparatorsShowInEitherAppearance)
{
    load({"A"});
    QMenu* menu = picker->actionMenu();
    for (const auto& [name, palette] : {std::pair("light", lightPalette()), std::pair("dark", darkPalette())}) {
        menu->setPalette(palette);
        menu->popup(QPoint(0, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        const QImage image = menu->grab().toImage();
        int separators = 0;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                continue;
            ++separators;
            // The strongest difference across the separator's row from the
            // menu's background at the row's top.
            const QRect row = menu->actionGeometry(action);
            const int x = row.center().x();
            const int background = qGray(image.pixel(x, row.top()));
            int strongest = 0;
            for (int y = row.top(); y <= row.bottom(); ++y)
                strongest = std::max(strongest, std::abs(qGray(image.pixel(x, y)) - background));
            EXPECT_GE(strongest, 24) << name << " separator " << separators;
        }
        EXPECT_EQ(separators, 2) << name;
        menu->hide();
    }
}

TEST_F(ProfilePickerControllerTest, TheMenusFollowTheDisplayedAndTheActiveProfile)
{
    load({"A", "B"}, QStringLiteral("B"));
    EXPECT_EQ(popUpItems(), (QStringList {"A", "B"}));
    EXPECT_EQ(picker->profilePopUpButton()->currentText(), QStringLiteral("B"));
    EXPECT_EQ(picker->activeProfileName(), QStringLiteral("A")) << "the first profile made became active";
    EXPECT_FALSE(picker->profilePopUpButton()->showsActiveProfile());
    EXPECT_EQ(actionRows(), (QStringList {"Show in Folder +", "-", "Set “B” as Current +", "-", "Add Profile… +",
                                          "Rename Profile… +", "Delete Profile +"}));

    workspace.reload(QStringLiteral("A"));
    picker->reloadProfiles();
    EXPECT_TRUE(picker->profilePopUpButton()->showsActiveProfile());
    EXPECT_EQ(actionRows()[2], QStringLiteral("Set “A” as Current ."));
    picker->handleAction(ProfilePickerController::ProfileAction::setSelectedProfileAsCurrent);
    EXPECT_EQ(beeps, 1) << "it is the active one already";
    EXPECT_TRUE(delegate.calls.isEmpty());
}

TEST_F(ProfilePickerControllerTest, ARefusedSwitchPutsThePopUpBack)
{
    load({"A", "B"}, QStringLiteral("A"));
    delegate.answer = false;
    picker->selectProfile(QStringLiteral("B"));
    EXPECT_EQ(delegate.calls, QStringList {"switch B"});
    EXPECT_EQ(picker->selectedProfileName(), QStringLiteral("A"));
    EXPECT_EQ(picker->profilePopUpButton()->currentText(), QStringLiteral("A"));
}

TEST_F(ProfilePickerControllerTest, RenamingAsksForANewNameAndSwitchesToIt)
{
    load({"Work"});
    prompter.names = {{testing::kFirstButton, QStringLiteral("Work")},
                      {testing::kFirstButton, QStringLiteral("  ")},
                      {testing::kFirstButton + 1, QStringLiteral("Other")},
                      {testing::kFirstButton, QStringLiteral(" Home ")}};
    for (int i = 0; i < 4; ++i)
        picker->handleAction(ProfilePickerController::ProfileAction::renameSelectedProfile);
    EXPECT_EQ(prompter.prompts[0], (RulesNamePrompt {QStringLiteral("Rename Profile"),
                                                     {QStringLiteral("OK"), QStringLiteral("Cancel")},
                                                     QStringLiteral("Work"),
                                                     QStringLiteral("Profile Name"),
                                                     AlertStyle::warning}));
    EXPECT_EQ(delegate.calls, (QStringList {"rename Work Home", "switch Home"}));
}

TEST_F(ProfilePickerControllerTest, DeletingAsksFirst)
{
    load({"A"});
    prompter.answers = {testing::kFirstButton + 1, testing::kFirstButton};
    picker->handleAction(ProfilePickerController::ProfileAction::deleteSelectedProfile);
    EXPECT_TRUE(delegate.calls.isEmpty());
    picker->handleAction(ProfilePickerController::ProfileAction::deleteSelectedProfile);
    EXPECT_EQ(prompter.alerts[0].messageText, QStringLiteral("Delete Profile “A”?"));
    EXPECT_EQ(prompter.alerts[0].informativeText, QStringLiteral("This removes the profile directory from disk."));
    EXPECT_EQ(prompter.alerts[0].destructiveButton, 0) << "Delete";
    EXPECT_EQ(delegate.calls, QStringList {"delete A"});
}

TEST_F(ProfilePickerControllerTest, TheAddSheetCreatesFreshOrCopiedProfiles)
{
    load({"A", "B"});
    prompter.fillSheet = [](AddProfileSheetModel& model) {
        EXPECT_EQ(model.sourceProfileName(), QStringLiteral("A")) << "the active profile";
        model.setProfileName(QStringLiteral(" New "));
        return 1;
    };
    picker->handleAction(ProfilePickerController::ProfileAction::addProfile);
    prompter.fillSheet = [](AddProfileSheetModel& model) {
        model.setProfileName(QStringLiteral("Copy"));
        model.setCreationMode(AddProfileSheetModel::CreationMode::duplicate);
        model.setSourceProfileName(QStringLiteral("B"));
        return 1;
    };
    picker->handleAction(ProfilePickerController::ProfileAction::addProfile);
    prompter.fillSheet = [](AddProfileSheetModel& model) {
        model.setProfileName(QStringLiteral("Blank source"));
        model.setCreationMode(AddProfileSheetModel::CreationMode::duplicate);
        model.setSourceProfileName(QStringLiteral(" "));
        return 1;
    };
    picker->handleAction(ProfilePickerController::ProfileAction::addProfile);
    EXPECT_EQ(delegate.calls, (QStringList {"create New", "create Copy from B"}));
    EXPECT_EQ(prompter.sheetProfileNames.front(), (QStringList {"A", "B"}));
}

TEST_F(ProfilePickerControllerTest, AFolderGoneSinceTheMenuWasBuiltBeeps)
{
    load({"A"});
    fs::remove_all(root.profile("A"));
    picker->handleAction(ProfilePickerController::ProfileAction::showInFolder);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(actionRows()[0], QStringLiteral("Show in Folder .")) << "rebuilt";
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

TEST(AddProfileSheetTest, CreateFollowsTheNameAndTheSourceAndTheSourceShowsOnlyToDuplicate)
{
    auto shared = std::make_shared<AddProfileSheetModel>(QStringList {"A", "B"}, QStringLiteral("B"));
    AddProfileSheetModel& model = *shared;
    AddProfileSheet sheet(shared, {"A", "B"});
    EXPECT_FALSE(sheet.createButton()->isEnabled());
    EXPECT_TRUE(sheet.sourcePicker()->isHidden());
    sheet.nameField()->setText(QStringLiteral("  Work "));
    EXPECT_TRUE(sheet.createButton()->isEnabled());
    const int narrow = sheet.width();
    sheet.duplicateButton()->setChecked(true);
    EXPECT_EQ(model.creationMode(), AddProfileSheetModel::CreationMode::duplicate);
    EXPECT_FALSE(sheet.sourcePicker()->isHidden());
    EXPECT_EQ(sheet.sourcePicker()->currentText(), QStringLiteral("B"));
    EXPECT_EQ(sheet.width(), narrow + 20);
    sheet.sourcePicker()->setCurrentIndex(0);
    EXPECT_EQ(model.sourceProfileName(), QStringLiteral("A"));
}

TEST(AddProfileSheetTest, ReturnCreatesOnlyWhileCreateIsEnabledAndTheSheetKeepsItsModel)
{
    auto model = std::make_shared<AddProfileSheetModel>(QStringList {"A"}, QStringLiteral("A"));
    const std::weak_ptr<AddProfileSheetModel> watched = model;
    AddProfileSheet sheet(model, {"A"});
    std::vector<int> results;
    // The opener lets go of the model as the sheet ends.
    QObject::connect(&sheet, &QDialog::finished, [&](int result) {
        results.push_back(result);
        model.reset();
    });
    sheet.show();
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(results.empty()) << "no name: Return does nothing";
    EXPECT_TRUE(sheet.isVisible());
    QTest::keyClicks(sheet.nameField(), QStringLiteral("Work"));
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_EQ(results, std::vector {1}) << "Return creates";
    ASSERT_FALSE(watched.expired()) << "the sheet still holds its model";
    sheet.nameField()->setText(QStringLiteral("Later"));
    EXPECT_EQ(watched.lock()->profileName(), QStringLiteral("Later"));
}

} // namespace
} // namespace vardun
