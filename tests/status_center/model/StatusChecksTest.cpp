#include "status_center/model/StatusDetails.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vardun {
namespace {

using platform::HelperRegistrationStatus;
using M = SystemProxyMatchState;

TEST(StatusChecksTest, IdentifiersTitlesAndLabels)
{
    ASSERT_EQ(initialStatusChecks().size(), 5u);
    const char* titles[] = {"Proxy Server", "CA Certificate", "Helper Tool", "System Proxy", "Rules"};
    for (size_t i = 0; i < 5; ++i) {
        const StatusCheck& check = initialStatusChecks()[i];
        EXPECT_EQ(check.title, QLatin1String(titles[i]));
        EXPECT_EQ(check.status, StatusState::checking);
        EXPECT_EQ(statusCheckID(rawValue(check.id)), check.id);
    }
    EXPECT_EQ(rawValue(StatusCheckID::caCertificate), QStringLiteral("caCertificate"));
    EXPECT_EQ(statusCheckID(QStringLiteral("CACertificate")), std::nullopt);
    EXPECT_EQ(statusCheckID(QString()), std::nullopt);
    EXPECT_EQ(statusStateLabel(StatusState::warning), QStringLiteral("Needs Attention"));
    EXPECT_EQ(statusStateLabel(StatusState::notReady), QStringLiteral("Not Ready"));
}

TEST(StatusChecksTest, ProxyServerRecordsAndTheirDetails)
{
    const ProxyServerStatus loopback(HTTPProxyState::running(9090), false);
    EXPECT_EQ(checkState(loopback), StatusState::ready);
    EXPECT_EQ(loopback.listeningPort, quint16(9090));
    const ProxyServerDetails shown = proxyServerDetails(loopback);
    EXPECT_EQ(shown.facts, (std::vector<StatusFact> {{"Bind", "Loopback", false},
                                                     {"Listening Addresses", "127.0.0.1:9090", true},
                                                     {"", "[::1]:9090", true}}));
    EXPECT_FALSE(shown.sentence);
    EXPECT_FALSE(shown.offersSettings);

    ProxyServerStatus everywhere(HTTPProxyState::running(9090), true);
    everywhere.listeningAddresses.clear(); // a machine without a usable address
    EXPECT_EQ(proxyServerDetails(everywhere).facts, (std::vector<StatusFact> {{"Bind", "All Interfaces", false}}));

    const struct {
        const char* name;
        HTTPProxyState state;
        const char* sentence;
        bool offersSettings;
    } cases[] = {
        {"stopped", HTTPProxyState::stopped(), "HTTP Proxy is not running.", false},
        {"failed", HTTPProxyState::startFailed(std::make_exception_ptr(std::runtime_error("Port 80 is in use."))),
         "Port 80 is in use.", true},
        {"failed without a text", HTTPProxyState::startFailed(std::make_exception_ptr(std::runtime_error(""))),
         "HTTP Proxy is not running.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProxyServerStatus status(c.state, false);
        EXPECT_EQ(checkState(status), StatusState::notReady);
        EXPECT_FALSE(status.isRunning);
        EXPECT_FALSE(status.listeningPort);
        EXPECT_TRUE(status.listeningAddresses.isEmpty());
        const ProxyServerDetails details = proxyServerDetails(status);
        EXPECT_TRUE(details.facts.empty());
        EXPECT_EQ(details.sentence, QLatin1String(c.sentence));
        EXPECT_EQ(details.offersSettings, c.offersSettings);
    }
}

TEST(StatusChecksTest, CertificateRecordsAndTheirDetails)
{
    const struct {
        bool installed, trusted, expired;
        std::optional<QString> failure;
        StatusState state;
        const char* shown;
        std::optional<QString> button;
    } cases[] = {
        {false, false, false, {}, StatusState::notReady, "Not Installed", QStringLiteral("Install")},
        {false, true, true, {}, StatusState::notReady, "Not Installed", QStringLiteral("Install")},
        {true, false, false, {}, StatusState::notReady, "Not Trusted", QStringLiteral("Trust")},
        {true, false, true, {}, StatusState::notReady, "Not Trusted", QStringLiteral("Trust")},
        {true, true, true, {}, StatusState::warning, "Expired", std::nullopt},
        {true, true, false, {}, StatusState::ready, "Trusted", std::nullopt},
        {true, true, false, QStringLiteral("The key cannot be read."), StatusState::notReady, "The key cannot be read.",
         std::nullopt},
    };
    // A CA whose trust cannot be read: the cause, its name and expiry, and
    // no "Install" that would fail the same way.
    {
        CertificateAuthorityStatus status;
        status.failureDescription = QStringLiteral("The NSS tool certutil was not found.");
        status.displayName = QStringLiteral("Vardun CA");
        status.expirationDateString = QStringLiteral("1 January 2030");
        EXPECT_EQ(checkState(status), StatusState::notReady);
        const CACertificateDetails details = caCertificateDetails(status);
        EXPECT_EQ(details.facts, (std::vector<StatusFact> {{"Status", "The NSS tool certutil was not found.", false},
                                                           {"Name", "Vardun CA", false},
                                                           {"Expires", "1 January 2030", false}}));
        EXPECT_FALSE(details.trustButtonTitle);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        CertificateAuthorityStatus status;
        status.isInstalled = c.installed;
        status.isTrusted = c.trusted;
        status.isExpired = c.expired;
        status.failureDescription = c.failure;
        status.trustStoreLocation = QStringLiteral("/var/empty/nssdb");
        if (!c.failure) {
            status.displayName = QStringLiteral("Vardun CA");
            status.expirationDateString = QStringLiteral("1 January 2030");
        }
        EXPECT_EQ(checkState(status), c.state);
        const CACertificateDetails details = caCertificateDetails(status);
        ASSERT_FALSE(details.facts.empty());
        EXPECT_EQ(details.facts[0], (StatusFact {"Status", c.shown, false}));
        // A CA that failed to load has no name and no expiry to show.
        EXPECT_EQ(details.facts.size(), c.failure ? 1u : 3u);
        EXPECT_EQ(details.trustButtonTitle, c.button);
        EXPECT_TRUE(details.trustNote.contains(QStringLiteral("/var/empty/nssdb")));
        EXPECT_TRUE(details.trustNote.endsWith(QStringLiteral("Firefox keeps its own certificate store.")));
    }
}

TEST(StatusChecksTest, HelperRecordsAndTheirDetails)
{
    using S = HelperRegistrationStatus;
    const struct {
        S status;
        StatusState state;
        const char* sentence;
        bool offersEnable;
    } cases[] = {
        {S::notRegistered, StatusState::notReady,
         "Helper Tool is not installed. It lets Vardun change your desktop's proxy settings and gives you back "
         "your own when Vardun quits.",
         false},
        {S::enabled, StatusState::ready, "Helper Tool is installed and enabled.", false},
        {S::requiresApproval, StatusState::notReady,
         "Helper Tool is installed, but its systemd user units are disabled.", true},
        {S::notFound, StatusState::notReady, "Helper Tool cannot be found.", false},
        {S(7), StatusState::notReady, "Helper Tool is not ready.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        const HelperToolStatus status {c.status};
        EXPECT_EQ(checkState(status), c.state);
        EXPECT_EQ(helperToolDetails(status).sentence, QLatin1String(c.sentence));
        EXPECT_EQ(helperToolDetails(status).offersEnable, c.offersEnable);
    }
}

TEST(StatusChecksTest, SystemProxyRecordsAndTheirDetails)
{
    const auto running = HTTPProxyState::running(9090);
    const struct {
        const char* name;
        HTTPProxyState state;
        std::optional<SystemProxyStatus> proxy;
        bool canUpdate;
        StatusState check;
        const char* message;
        std::optional<QString> button;
    } cases[] = {
        {"stopped", HTTPProxyState::stopped(), SystemProxyStatus {true, M::full}, true, StatusState::notReady,
         "Vardun's HTTP Proxy is not running.", QStringLiteral("Restore System Proxy")},
        {"stopped, helper off", HTTPProxyState::stopped(), std::nullopt, false, StatusState::notReady,
         "Vardun's HTTP Proxy is not running.", std::nullopt},
        // No desktop proxy settings: the cause, and nothing to change.
        {"no status", running, std::nullopt, false, StatusState::notReady,
         "System Proxy status is unavailable. No desktop proxy settings were found. Vardun sets the system proxy "
         "through GNOME's or KDE's proxy settings, and this desktop keeps neither.",
         std::nullopt},
        {"off", running, SystemProxyStatus {false, M::none}, true, StatusState::inactive,
         "System Proxy is not configured.", QStringLiteral("Use as System Proxy")},
        {"another proxy", running, SystemProxyStatus {true, M::none}, true, StatusState::notReady,
         "System Proxy is configured for another proxy.", QStringLiteral("Use as System Proxy")},
        {"partial", running, SystemProxyStatus {true, M::partial}, true, StatusState::warning,
         "System Proxy is partially configured for Vardun.", QStringLiteral("Use as System Proxy")},
        {"conflict", running, SystemProxyStatus {true, M::conflict}, true, StatusState::warning,
         "System Proxy has conflicting settings.", QStringLiteral("Use as System Proxy")},
        {"ours", running, SystemProxyStatus {true, M::full}, true, StatusState::ready,
         "System Proxy is configured for Vardun.", QStringLiteral("Restore System Proxy")},
        {"ours, helper off", running, SystemProxyStatus {true, M::full}, false, StatusState::ready,
         "System Proxy is configured for Vardun.", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SystemProxyOverrideStatus status {c.state, c.proxy, c.canUpdate};
        EXPECT_EQ(checkState(status), c.check);
        EXPECT_EQ(systemProxyDetails(status).message, QLatin1String(c.message));
        EXPECT_EQ(systemProxyDetails(status).buttonTitle, c.button);
    }
}

TEST(StatusChecksTest, RulesRecordsFromDiagnostics)
{
    using Env = RulesDiagnosticEnvironmentIssueSubject;
    using Rule = RulesDiagnosticRuleIssueSubject;
    EXPECT_EQ(RulesStatus(std::nullopt).status, StatusState::checking);
    EXPECT_EQ(rulesCheckState(true, RulesStatus()), StatusState::checking);

    const RulesDiagnosticRuleIssue issues[] = {
        {0, Rule::generalRule("Block ads"), "/r/Default/Block ads.toml", 3, 7, "unknown key `mtach`"},
        {1, Rule::rulesetState("Examples"), "/r/Default/Examples/state.toml", 2, std::nullopt, "expected a table"},
        {2, Rule::standaloneRule("Examples", "Welcome"), "/r/Default/Examples/Welcome.toml", std::nullopt, 1,
         "ßtrange"},
        {3, Rule::generalRule("Empty"), "/r/Default/Empty.toml", std::nullopt, std::nullopt, ""},
    };
    RulesDiagnostics diagnostics {
        false, QStringLiteral("Default"), std::nullopt, {std::begin(issues), std::end(issues)}};
    RulesStatus status(diagnostics);
    EXPECT_EQ(status.status, StatusState::warning);
    EXPECT_EQ(status.activeProfile, QStringLiteral("Default"));
    ASSERT_EQ(status.ruleIssues.size(), 4u);
    const struct {
        const char* title;
        std::optional<QString> position;
        const char* message;
    } shown[] = {
        {"Block ads", QStringLiteral("Ln 3, Col 7"), "Unknown key `mtach`"},
        {"Rule Set: Examples", std::nullopt, "state.toml: expected a table"},
        {"Examples  \u276F  Welcome", std::nullopt, "SStrange"},
        {"Empty", std::nullopt, ""},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(status.ruleIssues[i].id, int(i));
        EXPECT_EQ(status.ruleIssues[i].title, QString::fromUtf8(shown[i].title));
        EXPECT_EQ(status.ruleIssues[i].position, shown[i].position);
        EXPECT_EQ(status.ruleIssues[i].message, QString::fromUtf8(shown[i].message));
        EXPECT_EQ(status.ruleIssues[i].filePath, issues[i].path);
    }

    // OK wins over the issues listed; no issue at all but not OK is a warning.
    diagnostics.isOK = true;
    EXPECT_EQ(RulesStatus(diagnostics).status, StatusState::ready);
    EXPECT_EQ(RulesStatus(RulesDiagnostics {false, std::nullopt, std::nullopt, {}}).status, StatusState::warning);

    diagnostics.isOK = false;
    diagnostics.activeProfile.reset();
    diagnostics.environmentIssue = RulesDiagnosticEnvironmentIssue {Env::rootState, "/r/state.toml", 4, 2, "bad"};
    status = RulesStatus(diagnostics);
    EXPECT_EQ(status.status, StatusState::notReady);
    EXPECT_FALSE(status.activeProfile);
    ASSERT_TRUE(status.environmentIssue);
    EXPECT_EQ(status.environmentIssue->message, QStringLiteral("Root state.toml: bad"));
    EXPECT_EQ(status.environmentIssue->position, QStringLiteral("Ln 4, Col 2"));
    EXPECT_EQ(status.environmentIssue->filePath, QStringLiteral("/r/state.toml"));
    EXPECT_EQ(rulesCheckState(false, status), StatusState::notReady);
    EXPECT_EQ(rulesCheckState(true, status), StatusState::checking);
}

} // namespace
} // namespace vardun
