#include "helper/protocol/HelperProtocol.h"
#include "platform/AtomicFile.h"
#include "settings/model/HelperToolSectionModel.h"
#include "tests/platform/FakeSystemctl.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using platform::HelperRegistrationStatus;
using S = HelperRegistrationStatus;

// The real helper tool over a scratch unit folder, systemctl answered by
// the fake.
class HelperToolSectionModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(helperProgram().parent_path());
        platform::writeFileAtomically(helperProgram(), "#!/bin/sh\n", 0755);
    }
    std::filesystem::path helperProgram() const { return folder.path() / "libexec" / "vardun-helper"; }
    std::filesystem::path unitFolder() const { return folder.path() / "systemd" / "user"; }

    testing::TemporaryDirectory folder;
    testing::FakeSystemctl systemctl;
    platform::PrivilegedHelperTool tool {
        {{helperProgram()}, "/usr/bin/vardun", unitFolder(), true, systemctl.runner()}};
    HelperStatusMonitor monitor {[this] { return tool.status(); }};
};

// Until the monitor's reads asked for so far have answered.
std::optional<HelperRegistrationStatus> settledStatus(HelperToolSectionModel& model, HelperStatusMonitor& monitor)
{
    EXPECT_TRUE(vardun::testing::spinUntil([&] { return !monitor.isReading(); }));
    return model.status();
}

TEST(HelperToolRowLookTest, EachStatusHasItsIconTextAndButton)
{
    const struct {
        S status;
        const char* symbol;
        HelperToolIconColor color;
        const char* text;
        const char* button;
    } cases[] = {
        {S::notRegistered, "xmark.circle.fill", HelperToolIconColor::secondary, "Not Installed", "Install"},
        {S::enabled, "checkmark.circle.fill", HelperToolIconColor::green, "Installed", "Uninstall"},
        {S::requiresApproval, "exclamationmark.triangle.fill", HelperToolIconColor::approval, "Approval Required",
         "Enable"},
        {S::notFound, "xmark.circle.fill", HelperToolIconColor::secondary, "Not Found", "Install"},
        {static_cast<S>(7), "xmark.circle.fill", HelperToolIconColor::secondary, "Not Installed", "Install"},
    };
    for (const auto& c : cases) {
        const HelperToolRowLook look = helperToolRowLook(c.status);
        EXPECT_EQ(look.symbol, QString::fromLatin1(c.symbol)) << c.text;
        EXPECT_EQ(look.color, c.color) << c.text;
        EXPECT_EQ(look.statusText, QString::fromLatin1(c.text));
        EXPECT_EQ(look.buttonTitle, QString::fromLatin1(c.button)) << c.text;
    }
}

// No systemd user manager: nothing is registered, so there is nothing to
// offer, and no action that would run the uninstall hook (which gives the
// system proxy back) for nothing.
TEST_F(HelperToolSectionModelTest, WithoutASystemdUserManagerTheRowOffersNothing)
{
    platform::PrivilegedHelperTool bare(
        {{helperProgram()}, "/usr/bin/vardun", unitFolder(), false, systemctl.runner()});
    bool uninstallHookRan = false;
    bare.prepareForUninstall = [&] { uninstallHookRan = true; };
    HelperStatusMonitor bareMonitor([&] { return bare.status(); });
    HelperToolSectionModel model(bare, bareMonitor);
    ASSERT_EQ(settledStatus(model, bareMonitor), S::enabled);
    const HelperToolRowLook look = model.look();
    EXPECT_EQ(look.statusText, QStringLiteral("Ready"));
    EXPECT_EQ(look.color, HelperToolIconColor::green);
    EXPECT_EQ(look.buttonTitle, QString());
    EXPECT_EQ(model.performAction().kind, HelperToolAlert::Kind::none);
    EXPECT_FALSE(uninstallHookRan);
    EXPECT_TRUE(systemctl.commands.empty());
}

TEST_F(HelperToolSectionModelTest, TheButtonInstallsApprovesAndUninstalls)
{
    HelperToolSectionModel model(tool, monitor);
    EXPECT_EQ(model.status(), std::nullopt) << "before the first answer";
    EXPECT_EQ(model.look().buttonTitle, QString()) << "nothing to offer before the first answer";
    int changes = 0;
    QObject::connect(&model, &HelperToolSectionModel::statusChanged, [&] { ++changes; });
    EXPECT_EQ(settledStatus(model, monitor), S::notRegistered);
    EXPECT_EQ(changes, 1);

    // The user has masked the units: the install asks for approval.
    systemctl.isEnabled = "masked";
    HelperToolAlert alert = model.performAction();
    EXPECT_EQ(alert.kind, HelperToolAlert::Kind::approval);
    EXPECT_EQ(model.status(), S::requiresApproval);
    EXPECT_EQ(model.look().buttonTitle, QStringLiteral("Enable"));

    alert = model.performAction();
    EXPECT_EQ(alert.kind, HelperToolAlert::Kind::none);
    EXPECT_EQ(model.status(), S::enabled);

    int hookRuns = 0;
    tool.prepareForUninstall = [&] { ++hookRuns; };
    alert = model.performAction();
    EXPECT_EQ(alert.kind, HelperToolAlert::Kind::none);
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(model.status(), S::notRegistered);
    EXPECT_FALSE(std::filesystem::exists(unitFolder() / helper::kHelperSocketUnit));
    EXPECT_EQ(changes, 4);
}

TEST_F(HelperToolSectionModelTest, FailuresAreReportedAndTheRowShowsWhatHappened)
{
    HelperToolSectionModel model(tool, monitor);
    ASSERT_EQ(settledStatus(model, monitor), S::notRegistered);
    systemctl.isEnabled = "not-found";
    systemctl.enableStatus = 1;
    HelperToolAlert alert = model.performAction();
    EXPECT_EQ(alert.kind, HelperToolAlert::Kind::installFailed);
    EXPECT_EQ(alert.detail, QStringLiteral("systemctl could not enable com.vardunapp.Vardun.Helper.socket."));
    EXPECT_EQ(model.status(), S::notRegistered);

    systemctl.isEnabled = "enabled";
    systemctl.enableStatus = 0;
    model.performAction();
    ASSERT_EQ(model.status(), S::enabled);
    systemctl.disableStatus = 1;
    alert = model.performAction();
    EXPECT_EQ(alert.kind, HelperToolAlert::Kind::uninstallFailed);
    EXPECT_EQ(alert.detail, QStringLiteral("systemctl could not disable com.vardunapp.Vardun.Helper.socket."));
    EXPECT_EQ(model.status(), S::enabled);

    std::filesystem::remove(helperProgram());
    model.refresh();
    EXPECT_EQ(settledStatus(model, monitor), S::notFound);
    alert = model.performAction();
    EXPECT_EQ(alert.kind, HelperToolAlert::Kind::installFailed);
    EXPECT_EQ(alert.detail, QString::fromLatin1(platform::kHelperNotFoundDetail) + QStringLiteral(" Looked for ")
                                + QString::fromStdString(helperProgram().string()) + QStringLiteral("."));
}

TEST_F(HelperToolSectionModelTest, ReadsTheStatusAgainOnlyWhenTheWindowComesBackActive)
{
    tool.install();
    systemctl.isEnabled = "disabled";
    HelperToolSectionModel model(tool, monitor);
    ASSERT_EQ(settledStatus(model, monitor), S::requiresApproval);

    // Approved elsewhere while the window stays active: not seen yet.
    systemctl.isEnabled = "enabled";
    const std::size_t commands = systemctl.commands.size();
    model.windowActiveChanged(true);
    EXPECT_EQ(settledStatus(model, monitor), S::requiresApproval);

    model.windowActiveChanged(false);
    EXPECT_EQ(settledStatus(model, monitor), S::requiresApproval);
    EXPECT_EQ(systemctl.commands.size(), commands) << "read without a reason";
    model.windowActiveChanged(true);
    EXPECT_EQ(model.status(), S::requiresApproval) << "the answer is not awaited on the main thread";
    EXPECT_EQ(settledStatus(model, monitor), S::enabled);
}

} // namespace
} // namespace vardun
