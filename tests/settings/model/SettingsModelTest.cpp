#include "foundation/settings_keys/Keys.h"
#include "foundation/alerts/ErrorDescription.h"
#include "settings/model/AccessRules.h"
#include "settings/model/ExternalProxiesEditor.h"
#include "settings/model/PortField.h"
#include "settings/model/SettingsChoices.h"
#include "settings/model/SystemProxyOverride.h"
#include "shell/SystemProxyErrorAlert.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::SettingsTest;

TEST(PortFieldTest, CommitsOnlyPortsAndGoesBackToTheStoredOneOtherwise)
{
    struct Case {
        const char* text;
        bool live;
        std::optional<qint64> stored;
        const char* shown;
    };
    const Case cases[] = {
        {"8081", false, 8081, "8081"},
        {" 8 0 8 1 ", false, 8081, "8081"},
        {"0 8 0 8 0", false, 8080, "8080"},
        {"65535", false, 65535, "65535"},
        {"0", false, 0, "0"},
        {"70000", false, std::nullopt, "8888"},
        {"99999999999999999999999", false, std::nullopt, "8888"}, // overflows
        {"abc", false, std::nullopt, "8888"},                     // no digits: back to the last valid port
        {"", false, std::nullopt, "8888"},
        {"\u0664\u0662", false, std::nullopt, "8888"}, // Arabic-Indic digits are not ASCII
        {"\u00b2", false, std::nullopt, "8888"},       // a superscript two
        {"0", true, 0, ""},                            // port 0 shows as empty in a live field
        {"123456", true, std::nullopt, "8888"},        // a sixth digit is undone
        {"", true, 0, ""},                             // a cleared live field is no port, and shows so
        {"  ", true, 0, ""},
        {"x", true, std::nullopt, "8888"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.live ? " (live)" : ""));
        const PortCommit result = commitPortText(QString::fromUtf8(c.text), 8888, c.live);
        EXPECT_EQ(result.port, c.stored);
        EXPECT_EQ(result.text, QString::fromUtf8(c.shown));
    }
    EXPECT_EQ(portDisplayText(0, false), QStringLiteral("0"));

    // A field whose 0 means something else takes ports from 1.
    EXPECT_EQ(commitPortText(QStringLiteral("0"), 8888, false, 1).port, std::nullopt);
    EXPECT_EQ(commitPortText(QStringLiteral("000"), 8888, false, 1).text, QStringLiteral("8888"));
    EXPECT_EQ(commitPortText(QStringLiteral("1"), 8888, false, 1).port, 1);
    EXPECT_EQ(portDisplayText(0, true), QString());
}

AccessControlEntry allow(const char* network)
{
    return {QString::fromUtf8(network), AccessDecision::allow};
}
AccessControlEntry deny(const char* network)
{
    return {QString::fromUtf8(network), AccessDecision::deny};
}

TEST(AccessRulesTest, NormalisationTrimsLowersKeepsUnknownAndKeepsOnePerAddress)
{
    struct Case {
        const char* name;
        AccessControlList stored;
        AccessControlList expected;
    };
    const Case cases[] = {
        {"the first keeps its place, the last decision wins",
         {allow(" 10.0.0.1"), deny("10.0.0.1"), allow("bogus")},
         {deny("10.0.0.1"), allow("bogus")}},
        {"lower-cased IPv6 subnets",
         {allow("2001:DB8::/32\n"), deny("192.168.1.0/24")},
         {allow("2001:db8::/32"), deny("192.168.1.0/24")}},
        {"order kept",
         {deny("10.0.0.2"), allow("10.0.0.1"), allow("10.0.0.2")},
         {allow("10.0.0.2"), allow("10.0.0.1")}},
        {"unknown entries kept as written, in place, even twice",
         {allow(" Host.Example "), deny("10.0.0.1"), allow(" Host.Example "), allow("")},
         {allow(" Host.Example "), deny("10.0.0.1"), allow(" Host.Example "), allow("")}},
        {"already normal", {allow("10.0.0.1")}, {allow("10.0.0.1")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizedAccessControlList(c.stored), c.expected);
    }
}

TEST(AccessRulesTest, EditsReplaceAppendRemoveAndMove)
{
    const AccessControlList list {allow("10.0.0.1"), deny("10.0.0.2"), allow("10.0.0.3")};
    EXPECT_EQ(withRuleAdded(list, deny("10.0.0.1")),
              (AccessControlList {deny("10.0.0.1"), deny("10.0.0.2"), allow("10.0.0.3")}))
        << "an address already listed keeps its place";
    EXPECT_EQ(withRuleAdded(list, deny("10.0.0.4")).back(), deny("10.0.0.4"));
    EXPECT_EQ(withDecisionChanged(list, 1, AccessDecision::allow)[1], allow("10.0.0.2"));
    EXPECT_EQ(withDecisionChanged(list, 3, AccessDecision::deny), list) << "outside the list: nothing";
    EXPECT_EQ(withRuleRemoved(list, 0), (AccessControlList {deny("10.0.0.2"), allow("10.0.0.3")}));
    EXPECT_EQ(withRuleRemoved(list, -1), list);

    struct Move {
        QList<int> rows;
        int destination;
        AccessControlList expected;
    };
    const Move moves[] = {
        {{0}, 3, {deny("10.0.0.2"), allow("10.0.0.3"), allow("10.0.0.1")}},
        {{2}, 0, {allow("10.0.0.3"), allow("10.0.0.1"), deny("10.0.0.2")}},
        {{0, 1}, 3, {allow("10.0.0.3"), allow("10.0.0.1"), deny("10.0.0.2")}},
        {{1}, 1, list},
        {{1}, 2, list},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(::testing::PrintToString(m.rows) + " to " + std::to_string(m.destination));
        EXPECT_EQ(withRulesMoved(list, m.rows, m.destination), m.expected);
    }
}

TEST(AccessRulesTest, ADropGoesBeforeTheFirstRowWhoseMiddleIsBelowIt)
{
    const QList<int> middles {10, 30, 50};
    const struct {
        int y;
        int destination;
    } cases[] = {{-5, 0}, {9, 0}, {10, 1}, {29, 1}, {45, 2}, {50, 3}, {500, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(accessRuleDropDestination(middles, c.y), c.destination) << c.y;
    EXPECT_EQ(accessRuleDropDestination({}, 20), 0);
}

TEST(AccessRulesTest, TheAddRuleSheetShowsAnInvalidAddressOnlyAfterTheDelay)
{
    AddAccessRuleModel model;
    EXPECT_EQ(model.accessDecision(), AccessDecision::allow);
    EXPECT_FALSE(model.canCreate());

    model.setNetwork(QStringLiteral("   "));
    model.fireValidationTimerForTesting();
    EXPECT_FALSE(model.isShowingValidationError()) << "blank never turns red";
    EXPECT_FALSE(model.canCreate());

    model.setNetwork(QStringLiteral("10.0.0"));
    EXPECT_FALSE(model.isShowingValidationError()) << "not while typing";
    model.fireValidationTimerForTesting();
    EXPECT_TRUE(model.isShowingValidationError());
    model.setNetwork(QStringLiteral("10.0.0."));
    EXPECT_FALSE(model.isShowingValidationError()) << "the next keystroke clears it";

    model.setNetwork(QStringLiteral(" FE80::1 "));
    model.fireValidationTimerForTesting();
    EXPECT_FALSE(model.isShowingValidationError());
    EXPECT_TRUE(model.canCreate());
    model.setAccessDecision(AccessDecision::deny);
    EXPECT_EQ(model.makeEntry(), deny("fe80::1"));
}

class ExternalProxiesEditorTest : public SettingsTest {};

TEST_F(ExternalProxiesEditorTest, NothingIsWrittenBeforeCommitAndPasswordsGoToTheSecretStore)
{
    {
        ExternalProxiesEditor cancelled;
        cancelled.setUseExternalProxy(true);
        cancelled.settings().httpProxy()->setHost(QStringLiteral("proxy.test"));
    }
    EXPECT_FALSE(stored(QStringLiteral("useExternalProxy")));
    EXPECT_FALSE(stored(QStringLiteral("externalProxySettings")));

    ExternalProxiesEditor editor;
    editor.setUseExternalProxy(true);
    editor.settings().httpsProxy()->setHost(QStringLiteral("127.0.0.1"));
    editor.settings().httpsProxy()->setPort(3128);
    editor.settings().httpsProxy()->setPassword(QStringLiteral("s3cret"));
    ASSERT_EQ(editor.commit(), std::nullopt);
    EXPECT_TRUE(Keys::useExternalProxy().get());
    auto storedSettings = Keys::externalProxySettings().get();
    EXPECT_EQ(storedSettings->httpsProxy()->port(), 3128);
    EXPECT_EQ(storedSettings->httpsProxy()->password(), QStringLiteral("s3cret")) << "read back from the store";
    EXPECT_EQ(secrets->size(), 1u);
    const QString storedText = stored(QStringLiteral("externalProxySettings"))->toString();
    EXPECT_FALSE(storedText.contains(QStringLiteral("s3cret")));

    // A password alone changes the stored value.
    ExternalProxiesEditor again;
    again.settings().httpsProxy()->setPassword(QStringLiteral("other"));
    ASSERT_EQ(again.commit(), std::nullopt);
    EXPECT_NE(stored(QStringLiteral("externalProxySettings"))->toString(), storedText);

    // Cleared: the item goes.
    ExternalProxiesEditor cleared;
    cleared.settings().httpsProxy()->setPassword(QString());
    ASSERT_EQ(cleared.commit(), std::nullopt);
    EXPECT_EQ(secrets->size(), 0u);
}

TEST_F(ExternalProxiesEditorTest, ASecretStoreFailureWritesNoKeyAndKeepsTheEdits)
{
    ExternalProxiesEditor editor;
    editor.setUseExternalProxy(true);
    editor.settings().socksProxy()->setPassword(QStringLiteral("pw"));
    secrets->failNextCall(platform::SecretStoreError(platform::SecretStoreError::Kind::failure, "The store is gone."));
    const auto error = editor.commit();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("The store is gone."))) << error->toStdString();
    EXPECT_FALSE(stored(QStringLiteral("useExternalProxy")));
    EXPECT_FALSE(stored(QStringLiteral("externalProxySettings")));
    EXPECT_EQ(editor.settings().socksProxy()->password(), QStringLiteral("pw"));
    EXPECT_EQ(editor.commit(), std::nullopt) << "a second OK goes through";
    EXPECT_TRUE(Keys::useExternalProxy().get());
}

class FakeSystemProxy : public SystemProxyActions {
public:
    bool isOverridingSystemProxy() const override { return overriding; }
    void apply() override
    {
        if (failure)
            throw std::runtime_error(failure);
        applied++;
    }
    void restore() override { restored++; }
    bool overriding = false;
    const char* failure = nullptr;
    int applied = 0;
    int restored = 0;
};

class SystemProxyOverrideTest : public SettingsTest {};

TEST_F(SystemProxyOverrideTest, TheSwitchStoresAndOffersOnlyWhatDisagreesWithTheSystem)
{
    struct Case {
        bool on;
        bool overriding;
        std::optional<PendingSystemProxyAction> offered;
    };
    const Case cases[] = {
        {true, false, PendingSystemProxyAction::applyOverride},
        {true, true, std::nullopt},
        {false, true, PendingSystemProxyAction::restoreOverride},
        {false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.on) + "/" + std::to_string(c.overriding));
        FakeSystemProxy proxy;
        proxy.overriding = c.overriding;
        EXPECT_EQ(overrideOnLaunchChanged(c.on, proxy), c.offered);
        EXPECT_EQ(Keys::overrideSystemProxySettingsOnLaunch().get(), c.on);
    }
    EXPECT_EQ(systemProxyConfirmation(PendingSystemProxyAction::applyOverride).confirmButton,
              QStringLiteral("Override"));
    EXPECT_EQ(systemProxyConfirmation(PendingSystemProxyAction::restoreOverride).confirmButton,
              QStringLiteral("Restore"));
}

TEST_F(SystemProxyOverrideTest, AFailedChangeIsDescribedAndTheKeyKeepsTheUsersChoice)
{
    const auto described = [](const std::exception_ptr& error) { return error ? errorDescription(error) : QString(); };
    auto withoutHelper = makeSystemProxyActionsWithoutHelper();
    ASSERT_EQ(overrideOnLaunchChanged(true, *withoutHelper), PendingSystemProxyAction::applyOverride);
    for (const auto action : {PendingSystemProxyAction::applyOverride, PendingSystemProxyAction::restoreOverride}) {
        const std::exception_ptr error = confirmSystemProxyAction(action, *withoutHelper);
        EXPECT_EQ(described(error), QStringLiteral("The helper tool is not installed or enabled."));
        // The controller's own error: its alert leads to the helper's row.
        EXPECT_EQ(SystemProxyErrorAlert::settingsPaneMending(error), QStringLiteral("general"));
    }
    EXPECT_TRUE(Keys::overrideSystemProxySettingsOnLaunch().get());

    FakeSystemProxy proxy;
    EXPECT_EQ(confirmSystemProxyAction(PendingSystemProxyAction::restoreOverride, proxy), nullptr);
    EXPECT_EQ(proxy.restored, 1);
    proxy.failure = "The HTTP proxy is not currently listening.";
    EXPECT_EQ(described(confirmSystemProxyAction(PendingSystemProxyAction::applyOverride, proxy)),
              QStringLiteral("The HTTP proxy is not currently listening."));
}

TEST(SettingsChoicesTest, FontSizesAndFileLabels)
{
    const std::pair<double, qint64> sizes[] = {{36, 30}, {9, 11}, {12.5, 13}, {12.4, 12}, {30.5, 30}, {13, 13}};
    for (const auto& [points, stored] : sizes)
        EXPECT_EQ(storedFontSize(points), stored) << points;

    EXPECT_EQ(geoIPFileLabel(std::nullopt), QStringLiteral("Not selected"));
    EXPECT_EQ(geoIPFileLabel(QString()), QStringLiteral("Not selected"));
    EXPECT_EQ(geoIPFileLabel(QStringLiteral("/data/GeoLite2-City.mmdb")), QStringLiteral("GeoLite2-City.mmdb"));

    // "1 MB" is decimal; the KB sizes are binary.
    const auto& bodies = bodySizeChoices();
    const auto find = [&](const char* title) {
        for (const auto& c : bodies)
            if (c.title == QLatin1String(title))
                return c.value;
        return qint64(-1);
    };
    EXPECT_EQ(find("Unlimited"), 0);
    EXPECT_EQ(find("512 KB"), 524288);
    EXPECT_EQ(find("1 MB"), 1000000);
    EXPECT_EQ(requestCountChoices().front().value, 0);
    EXPECT_EQ(settingsPanes().size(), 6u);
}

} // namespace
} // namespace vardun
