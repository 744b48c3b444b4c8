#include "status_center/model/StatusCenterViewModel.h"

#include "core/services/X509Certificate.h"
#include "foundation/utils/Subject.h"
#include "helper/protocol/HelperProtocol.h"
#include "platform/AtomicFile.h"
#include "platform/SecretStoreMemory.h"
#include "platform/SystemProxyConfigurator.h"
#include "platform/TrustStoreNss.h"
#include "shell/HelperStatusMonitor.h"
#include "status_center/model/StatusDetails.h"
#include "tests/platform/GatedTrustStore.h"
#include "tests/foundation/utils/ManualScheduler.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace vardun {
namespace {

using nlohmann::json;
using platform::HelperRegistrationStatus;

std::string shellOutput(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    std::size_t n = 0;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int raw = pipe ? ::pclose(pipe) : -1;
    if (status)
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// The helper's units as systemctl would answer for them: enabling succeeds
// unless the user masked them; "no-manager" fails every command.
struct UserSystemctl {
    std::string state = "not-found";
    std::vector<std::string> verbs;

    platform::PrivilegedHelperTool::CommandRunner runner()
    {
        return [this](const std::vector<std::string>& arguments) {
            const std::string& verb = arguments.at(2);
            verbs.push_back(verb);
            if (state == "no-manager")
                return platform::PrivilegedHelperTool::CommandResult {1, ""};
            if (verb == "is-enabled")
                return platform::PrivilegedHelperTool::CommandResult {state == "enabled" ? 0 : 1, state + "\n"};
            if (verb == "enable" && state != "masked") {
                state = "enabled";
                return platform::PrivilegedHelperTool::CommandResult {0, ""};
            }
            return platform::PrivilegedHelperTool::CommandResult {verb == "enable" ? 1 : 0, ""};
        };
    }
};

// A scratch machine: a data folder with its root CA, an NSS database, the
// helper's units and program, a desktop whose proxy settings live in the
// helper's JSON store, a rules folder; the real helper started on demand.
class StatusCenterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<vardun::testing::ScopedEnv>("XDG_DATA_HOME", (scratch.path() / "data").string());
        secrets = std::make_shared<platform::SecretStoreMemory>();
        platform::SecretStore::setSharedForTesting(secrets);
        secrets->write("com.vardunapp.Vardun", CACertificateManager::passphraseAccount, "0123456789abcdef0123456789");
        platform::TrustStore::setSharedForTesting(patientNssStore());
        std::filesystem::create_directories(scratch.path() / "libexec");
        writeDesktop({{"HTTPEnable", 0}});
    }
    void TearDown() override
    {
        model.reset();
        controller.reset();
        configurator.reset(); // the helper restores and ends once its client goes
        if (helperPid > 0) {
            int status = -1;
            EXPECT_EQ(::waitpid(helperPid, &status, 0), helperPid);
        }
        platform::SecretStore::setSharedForTesting(nullptr);
        platform::TrustStore::setSharedForTesting(nullptr);
    }

    std::filesystem::path nssFolder() const { return scratch.path() / "nssdb"; }
    // The database's store with a time limit of the test's own: a certutil
    // run on a loaded machine ends, late, rather than reading as a state.
    std::shared_ptr<platform::NssTrustStore> patientNssStore() const
    {
        auto store = std::make_shared<platform::NssTrustStore>(nssFolder());
        store->setTimeout(vardun::testing::kPatientLimit);
        return store;
    }
    std::filesystem::path helperProgram() const { return scratch.path() / "libexec" / "vardun-helper"; }
    std::filesystem::path store() const { return scratch.path() / "network.json"; }
    std::filesystem::path socketPath() const { return scratch.path() / "helper.sock"; }
    std::filesystem::path rulesRoot() const { return scratch.path() / "rules"; }

    void installHelperProgram()
    {
        // The build's helper, found from the test program up.
        std::filesystem::path folder = vardun::testing::testProgramDirectory();
        while (!std::filesystem::exists(folder / "helper" / "vardun-helper") && folder.has_relative_path())
            folder = folder.parent_path();
        ASSERT_TRUE(std::filesystem::exists(folder / "helper" / "vardun-helper"));
        std::filesystem::create_symlink(folder / "helper" / "vardun-helper", helperProgram());
    }
    void writeDesktop(const json& proxies)
    {
        platform::writeFileAtomically(
            store(), json({{"currentSet", "s"}, {"sets", {{"s", {{{"id", "lan"}, {"proxies", proxies}}}}}}}).dump());
    }
    json desktop() const { return json::parse(platform::readFile(store()))["sets"]["s"][0]["proxies"]; }

    bool startHelper()
    {
        if (helperPid > 0)
            return true;
        const std::string program = helperProgram().string();
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string storeArgument = "json:" + store().string();
        const std::string backup = (scratch.path() / "backup.json").string();
        const std::string socket = socketPath().string();
        const char* argv[] = {program.c_str(),       "--socket", socket.c_str(), "--client", self.c_str(), "--store",
                              storeArgument.c_str(), "--backup", backup.c_str(), nullptr};
        if (::posix_spawn(&helperPid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return false;
        return vardun::testing::spinUntil([&] { return std::filesystem::exists(socketPath()); });
    }

    StatusCenterServices services()
    {
        helperTool = std::make_unique<platform::PrivilegedHelperTool>(platform::PrivilegedHelperTool::Setup {
            {helperProgram()}, "/usr/bin/vardun", scratch.path() / "systemd" / "user", true, systemctl.runner()});
        configurator = std::make_unique<platform::SystemProxyConfigurator>(platform::SystemProxyConfigurator::Options {
            socketPath(), vardun::testing::kPatientLimit, [this] { return startHelper(); }});
        helperStatus = std::make_unique<HelperStatusMonitor>([this] { return helperTool->status(); });
        SystemProxyServices proxy;
        proxy.helperEnabled = [this] { return helperStatus->readNow() == HelperRegistrationStatus::enabled; };
        proxy.helperKnownEnabled = [this] { return helperStatus->isEnabled(); };
        proxy.httpProxyState = [this] { return listener; };
        proxy.check = [this](quint16 port) {
            return platform::SystemProxyStatusChecker::check(desktop(), "127.0.0.1", port);
        };
        proxy.applySettings = [this](const helper::SystemProxySettings& s) { configurator->applySettings(s); };
        proxy.restoreConfigs = [this] { return configurator->restoreConfigs(); };
        proxy.exceptions = [] { return QString(); };
        proxy.showHUD = [](bool) {};
        controller = std::make_unique<SystemProxyController>(proxy);

        StatusCenterServices s;
        s.httpProxyState = [this] { return listener; };
        s.httpProxyStateChanges = listenerChanges.publisher();
        s.listensOnAllInterfaces = [] { return false; };
        s.certificateManager = &manager;
        s.helperStatus = helperStatus.get();
        s.enableHelper = [this] { return helperTool->install(); };
        s.loadSystemProxyStatus = [this] {
            return SystemProxyOverrideStatus {listener, controller->currentSystemProxyStatus(),
                                              controller->canUpdateSystemProxySettings()};
        };
        s.systemProxySettingsChanges = desktopChanges.publisher();
        s.toggleSystemProxy = [this](const std::optional<SystemProxyStatus>& status) {
            return controller->toggle(status);
        };
        s.rulesRoot = [this] { return rulesRoot(); };
        s.loadRulesDiagnostics = [this](const std::filesystem::path& root) {
            ++diagnosticsRuns;
            return RulesDiagnosticsLoader::load(QUrl::fromLocalFile(QString::fromStdString(root.string())));
        };
        s.repairRules = [](const std::filesystem::path& root) {
            return RulesFilesystemRepair::repair(QUrl::fromLocalFile(QString::fromStdString(root.string())),
                                                 RulesFilesystemRepairScope::environment);
        };
        s.minimumRulesCheckDuration = std::chrono::milliseconds(50);
        return s;
    }
    StatusCenterViewModel& makeModel()
    {
        model = std::make_unique<StatusCenterViewModel>(services());
        return *model;
    }
    QString caStatusShown() const { return caCertificateDetails(model->caCertificateStatus()).facts.at(0).value; }
    // Until the reads of the trust and of the helper have answered.
    void settle()
    {
        ASSERT_TRUE(vardun::testing::spinUntil([&] { return !model->isReadingTrust() && !helperStatus->isReading(); }))
            << "the card reads " << caStatusShown().toStdString();
    }
    void finishRulesRun()
    {
        ASSERT_TRUE(vardun::testing::spinUntil([&] { return !model->isCheckingRules(); }));
    }

    vardun::testing::TemporaryDirectory scratch;
    std::unique_ptr<vardun::testing::ScopedEnv> env;
    std::shared_ptr<platform::SecretStoreMemory> secrets;
    CACertificateManager manager;
    UserSystemctl systemctl;
    std::unique_ptr<platform::PrivilegedHelperTool> helperTool;
    std::unique_ptr<HelperStatusMonitor> helperStatus;
    std::unique_ptr<platform::SystemProxyConfigurator> configurator;
    std::unique_ptr<SystemProxyController> controller;
    pid_t helperPid = -1;
    HTTPProxyState listener = HTTPProxyState::running(9093);
    PassthroughSubject<HTTPProxyState> listenerChanges;
    PassthroughSubject<std::monostate> desktopChanges;
    std::atomic<int> diagnosticsRuns {0};
    std::unique_ptr<StatusCenterViewModel> model;
};

TEST_F(StatusCenterFixture, CreationReadsFourChecksAndLeavesTheRulesChecking)
{
    auto& m = makeModel();
    EXPECT_EQ(m.state(StatusCheckID::proxyServer), StatusState::ready);
    EXPECT_EQ(m.proxyServerStatus().listeningAddresses, QStringList({"127.0.0.1:9093", "[::1]:9093"}));
    EXPECT_EQ(m.state(StatusCheckID::rules), StatusState::checking);
    EXPECT_FALSE(m.hasCheckedRules());
    EXPECT_EQ(diagnosticsRuns, 0);

    // A listener that stops turns the proxy server and the system proxy in the same event.
    listener = HTTPProxyState::stopped();
    listenerChanges.send(listener);
    ASSERT_TRUE(
        vardun::testing::spinUntil([&] { return m.state(StatusCheckID::proxyServer) == StatusState::notReady; }));
    EXPECT_EQ(systemProxyDetails(m.systemProxyStatus()).message, QStringLiteral("Vardun's HTTP Proxy is not running."));
    EXPECT_EQ(m.state(StatusCheckID::systemProxy), StatusState::notReady);
}

TEST_F(StatusCenterFixture, CertificateCheckAgainstTheNssDatabase)
{
    auto& m = makeModel();
    // No CA: reported with its fix, never made behind the user's back.
    EXPECT_EQ(m.state(StatusCheckID::caCertificate), StatusState::notReady);
    EXPECT_EQ(caStatusShown(), QLatin1String(kNoRootCertificateText));
    EXPECT_FALSE(std::filesystem::exists(CACertificateManager::certificateURL()));
    EXPECT_THROW(m.trustCertificate(), std::exception);
    EXPECT_FALSE(std::filesystem::exists(CACertificateManager::certificateURL()));

    // The certificates pane's "Create": the check follows the announcement.
    const auto created = manager.currentCertificate();
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return caStatusShown() == QStringLiteral("Not Installed"); }))
        << caStatusShown().toStdString();
    EXPECT_EQ(m.caCertificateStatus().displayName, created->displayName());
    EXPECT_EQ(caCertificateDetails(m.caCertificateStatus()).trustButtonTitle, QStringLiteral("Install"));

    m.trustCertificate();
    settle();
    EXPECT_EQ(m.state(StatusCheckID::caCertificate), StatusState::ready);
    EXPECT_EQ(caStatusShown(), QStringLiteral("Trusted"));
    const std::string listed = shellOutput("certutil -L -d sql:" + quoted(nssFolder()));
    EXPECT_NE(listed.find("C,,"), std::string::npos) << listed;

    // Someone takes the trust away in the database itself.
    const QByteArray der = created->encode(X509EncodingFormat::der);
    const std::string nickname = platform::defaultTrustNickname(std::vector<std::uint8_t>(der.begin(), der.end()));
    int status = -1;
    shellOutput("certutil -M -d sql:" + quoted(nssFolder()) + " -n '" + nickname + "' -t ,,", &status);
    ASSERT_EQ(status, 0);
    m.refreshStatuses();
    settle();
    EXPECT_EQ(m.state(StatusCheckID::caCertificate), StatusState::notReady);
    EXPECT_EQ(caStatusShown(), QStringLiteral("Not Trusted"));
    EXPECT_EQ(caCertificateDetails(m.caCertificateStatus()).trustButtonTitle, QStringLiteral("Trust"));
    m.trustCertificate();
    settle();
    EXPECT_EQ(m.state(StatusCheckID::caCertificate), StatusState::ready);
    EXPECT_EQ(caStatusShown(), QStringLiteral("Trusted"));

    // An expired CA imported with openssl: trusted, yet it needs attention.
    const auto folder = scratch.path() / "expired";
    std::filesystem::create_directories(folder / "db");
    std::ofstream(folder / "db" / "index.txt");
    std::ofstream(folder / "db" / "serial") << "01\n";
    std::ofstream(folder / "ca.cnf") << "[ca]\ndefault_ca=d\n[d]\ndatabase=db/index.txt\nnew_certs_dir=db\n"
                                        "serial=db/serial\ndefault_md=sha256\npolicy=p\nunique_subject=no\n"
                                        "[p]\ncommonName=supplied\n[x]\nbasicConstraints=critical,CA:TRUE\n"
                                        "subjectKeyIdentifier=hash\nkeyUsage=critical,keyCertSign,cRLSign\n";
    shellOutput("cd " + quoted(folder)
                    + " && openssl req -new -newkey rsa:2048 -nodes -subj /CN=Expired -keyout key.pem -out r.csr"
                      " && openssl ca -batch -config ca.cnf -selfsign -keyfile key.pem -in r.csr -startdate "
                      "20200101000000Z -enddate 20200201000000Z -extensions x -out cert.pem",
                &status);
    ASSERT_EQ(status, 0);
    const auto expired = X509Certificate::parse(QByteArray::fromStdString(platform::readFile(folder / "cert.pem")),
                                                QByteArray::fromStdString(platform::readFile(folder / "key.pem")),
                                                std::nullopt, X509EncodingFormat::pem);
    manager.saveCertificate(expired);
    ASSERT_TRUE(vardun::testing::spinUntil([&] {
        return m.caCertificateStatus().displayName == QStringLiteral("Expired");
    })) << caStatusShown().toStdString();
    EXPECT_EQ(caStatusShown(), QStringLiteral("Not Installed"));
    EXPECT_TRUE(m.caCertificateStatus().isExpired);
    m.trustCertificate();
    settle();
    EXPECT_EQ(m.state(StatusCheckID::caCertificate), StatusState::warning);
    EXPECT_EQ(caStatusShown(), QStringLiteral("Expired"));
    EXPECT_FALSE(caCertificateDetails(m.caCertificateStatus()).trustButtonTitle);

    // Its fix, the certificates pane's reset: a new CA, trusted from here.
    manager.resetCertificate();
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return !m.caCertificateStatus().isExpired; }))
        << caStatusShown().toStdString();
    EXPECT_EQ(caStatusShown(), QStringLiteral("Not Installed"));
    m.trustCertificate();
    settle();
    EXPECT_EQ(m.state(StatusCheckID::caCertificate), StatusState::ready);
    EXPECT_EQ(caStatusShown(), QStringLiteral("Trusted"));
}

TEST_F(StatusCenterFixture, ATrustStoreThatCannotBeReadIsShownWithItsCause)
{
    const auto ca = manager.currentCertificate();
    auto& m = makeModel();
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return caStatusShown() == QStringLiteral("Not Installed"); }));
    m.trustCertificate();
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return caStatusShown() == QStringLiteral("Trusted"); }));

    // certutil is not installed (any more).
    std::filesystem::create_directories(scratch.path() / "no-programs");
    vardun::testing::ScopedEnv path("PATH", (scratch.path() / "no-programs").string());
    m.refreshStatuses();
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return caStatusShown().startsWith("The NSS tool certutil"); }))
        << caStatusShown().toStdString();
    EXPECT_TRUE(caStatusShown().contains(QStringLiteral("libnss3-tools")));
    EXPECT_EQ(m.state(StatusCheckID::caCertificate), StatusState::notReady);
    EXPECT_EQ(m.caCertificateStatus().displayName, ca->displayName());
    EXPECT_FALSE(caCertificateDetails(m.caCertificateStatus()).trustButtonTitle) << "an Install that must fail";
}

// certutil can take its time: the card keeps what it showed while the
// trust is read off the main thread, and an answer a newer read overtook
// is never shown.
TEST_F(StatusCenterFixture, TheTrustIsReadOffTheMainThreadAndOnlyTheLatestAnswerShows)
{
    const auto ca = manager.currentCertificate();
    auto& m = makeModel();
    settle();
    ASSERT_EQ(caStatusShown(), QStringLiteral("Not Installed"));
    auto gated = std::make_shared<vardun::testing::GatedTrustStore>(patientNssStore());
    platform::TrustStore::setSharedForTesting(gated);
    struct OpenAtExit {
        vardun::testing::GatedTrustStore& gate;
        ~OpenAtExit() { gate.open(); }
    } openAtExit {*gated};
    QStringList shown;
    QObject::connect(&m, &StatusCenterViewModel::caCertificateStatusChanged, [&] { shown << caStatusShown(); });

    // Trusted by the certificates pane; the read that sees it is held.
    manager.installCertificate(*ca);
    gated->close();
    m.refreshStatuses();
    ASSERT_TRUE(gated->waitForReads(1));
    EXPECT_TRUE(m.isReadingTrust());
    EXPECT_EQ(caStatusShown(), QStringLiteral("Not Installed")) << "the card waits with what it showed";
    EXPECT_EQ(m.state(StatusCheckID::caCertificate), StatusState::notReady);

    // Distrusted in the database before that answer is in: a second read.
    const QByteArray der = ca->encode(X509EncodingFormat::der);
    const std::string nickname = platform::defaultTrustNickname(std::vector<std::uint8_t>(der.begin(), der.end()));
    int status = -1;
    shellOutput("certutil -M -d sql:" + quoted(nssFolder()) + " -n '" + nickname + "' -t ,,", &status);
    ASSERT_EQ(status, 0);
    m.refreshCACertificateStatus();
    gated->open();
    settle();
    EXPECT_EQ(shown, QStringList {QStringLiteral("Not Trusted")}) << "the older answer was shown";
    EXPECT_EQ(m.state(StatusCheckID::caCertificate), StatusState::notReady);
    const auto readers = gated->readers();
    ASSERT_EQ(readers.size(), 2u);
    for (const auto reader : readers)
        EXPECT_NE(reader, std::this_thread::get_id()) << "certutil ran on the main thread";
}

TEST_F(StatusCenterFixture, HelperAndSystemProxyAgainstTheRealHelper)
{
    auto& m = makeModel();
    auto proxyShown = [&] { return systemProxyDetails(m.systemProxyStatus()); };
    settle();
    EXPECT_EQ(m.helperToolStatus().serviceStatus, HelperRegistrationStatus::notFound);
    EXPECT_EQ(m.state(StatusCheckID::helperTool), StatusState::notReady);
    // Off on the desktop; nothing can change it without the helper.
    EXPECT_EQ(m.state(StatusCheckID::systemProxy), StatusState::inactive);
    EXPECT_EQ(proxyShown().message, QStringLiteral("System Proxy is not configured."));
    EXPECT_FALSE(proxyShown().buttonTitle);
    try {
        m.toggleSystemProxy();
        ADD_FAILURE() << "toggled without a helper";
    } catch (const SystemProxyControllerError& error) {
        EXPECT_EQ(error.kind(), SystemProxyControllerError::Kind::helperToolUnavailable);
    }

    // Installed beside the application, its units not written yet.
    installHelperProgram();
    m.applicationDidBecomeActive();
    settle();
    EXPECT_EQ(m.helperToolStatus().serviceStatus, HelperRegistrationStatus::notRegistered);

    // Enabled: the desktop's proxy can be taken over, the helper starting on the first request.
    EXPECT_EQ(m.enableHelper(), std::nullopt);
    EXPECT_EQ(m.state(StatusCheckID::helperTool), StatusState::ready);
    EXPECT_EQ(proxyShown().buttonTitle, QStringLiteral("Use as System Proxy"));
    m.toggleSystemProxy();
    EXPECT_GT(helperPid, 0);
    EXPECT_EQ(desktop()["HTTPPort"], 9093);
    EXPECT_EQ(m.state(StatusCheckID::systemProxy), StatusState::ready);
    EXPECT_EQ(proxyShown().message, QStringLiteral("System Proxy is configured for Vardun."));
    EXPECT_EQ(proxyShown().buttonTitle, QStringLiteral("Restore System Proxy"));

    // Another program takes the desktop's proxy.
    writeDesktop({{"HTTPEnable", 1},
                  {"HTTPProxy", "127.0.0.1"},
                  {"HTTPPort", 3128},
                  {"HTTPSEnable", 1},
                  {"HTTPSProxy", "127.0.0.1"},
                  {"HTTPSPort", 3128}});
    desktopChanges.send(std::monostate {});
    ASSERT_TRUE(
        vardun::testing::spinUntil([&] { return m.state(StatusCheckID::systemProxy) == StatusState::notReady; }));
    EXPECT_EQ(proxyShown().message, QStringLiteral("System Proxy is configured for another proxy."));
    EXPECT_EQ(proxyShown().buttonTitle, QStringLiteral("Use as System Proxy"));
    m.toggleSystemProxy();
    EXPECT_EQ(m.state(StatusCheckID::systemProxy), StatusState::ready);
    EXPECT_EQ(desktop()["HTTPSPort"], 9093);

    // Given back: the helper restores what it replaced first.
    m.toggleSystemProxy();
    EXPECT_NE(m.state(StatusCheckID::systemProxy), StatusState::ready);
    EXPECT_EQ(proxyShown().buttonTitle, QStringLiteral("Use as System Proxy"));
    EXPECT_NE(desktop().value("HTTPPort", 0), 9093);

    // The user masks the units: the next activation shows it, and enabling says how to undo it.
    systemctl.state = "masked";
    m.applicationDidBecomeActive();
    settle();
    EXPECT_EQ(m.state(StatusCheckID::helperTool), StatusState::notReady);
    EXPECT_TRUE(helperToolDetails(m.helperToolStatus()).offersEnable);
    EXPECT_FALSE(proxyShown().buttonTitle);
    // The refused enable is said, then the state systemctl reports and every unit to unmask.
    EXPECT_EQ(m.enableHelper(),
              QStringLiteral("systemctl could not enable com.vardunapp.Vardun.Helper.socket. The helper's systemd "
                             "user units are disabled or masked. Unmask them with “systemctl --user unmask "
                             "com.vardunapp.Vardun.Helper.socket com.vardunapp.Vardun.Helper.service "
                             "com.vardunapp.Vardun.Helper-restore.service” and try again."));

    // No user manager: the enable's failure alone, nothing about masking.
    systemctl.state = "no-manager";
    const auto detail = m.enableHelper();
    EXPECT_EQ(detail, QStringLiteral("systemctl could not enable com.vardunapp.Vardun.Helper.socket."));
    EXPECT_EQ(m.state(StatusCheckID::helperTool), StatusState::notReady);
}

TEST_F(StatusCenterFixture, RulesBrokenAndRepaired)
{
    auto& m = makeModel();
    std::filesystem::create_directories(rulesRoot());
    platform::writeFileAtomically(rulesRoot() / "state.toml", "this is = = not toml");

    const auto started = std::chrono::steady_clock::now();
    m.runRulesDiagnostics();
    m.runRulesDiagnostics(); // dropped: one run at a time
    EXPECT_TRUE(m.isCheckingRules());
    EXPECT_EQ(m.state(StatusCheckID::rules), StatusState::checking);
    finishRulesRun();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    EXPECT_EQ(diagnosticsRuns, 1);
    EXPECT_TRUE(m.hasCheckedRules());
    EXPECT_EQ(m.state(StatusCheckID::rules), StatusState::notReady);
    ASSERT_TRUE(m.rulesStatus().environmentIssue);
    EXPECT_TRUE(m.rulesStatus().environmentIssue->message.startsWith(QStringLiteral("Root state.toml: ")))
        << m.rulesStatus().environmentIssue->message.toStdString();

    // The repair changes the folder: no alert, and the rules are checked again.
    EXPECT_EQ(m.repairRulesEnvironment(), std::nullopt);
    EXPECT_TRUE(m.isCheckingRules());
    finishRulesRun();
    EXPECT_EQ(diagnosticsRuns, 2);
    EXPECT_FALSE(m.rulesStatus().environmentIssue);
    EXPECT_NE(m.state(StatusCheckID::rules), StatusState::notReady);

    // Nothing left to repair: said so, and checked again all the same.
    EXPECT_EQ(m.repairRulesEnvironment(),
              (RulesEnvironmentRepairAlert {"No repairs were applied",
                                            "The rules environment did not require any filesystem changes."}));
    finishRulesRun();
    EXPECT_EQ(diagnosticsRuns, 3);

    // A repair that fails leaves the issue on screen and starts no run.
    std::filesystem::remove_all(rulesRoot());
    platform::writeFileAtomically(rulesRoot(), "not a folder");
    m.runRulesDiagnostics();
    finishRulesRun();
    ASSERT_TRUE(m.rulesStatus().environmentIssue);
    const auto failed = m.repairRulesEnvironment();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->title, QStringLiteral("Could not repair rules environment"));
    EXPECT_FALSE(failed->message.isEmpty());
    EXPECT_TRUE(failed->message.at(0).isUpper()) << failed->message.toStdString();
    EXPECT_FALSE(m.isCheckingRules());
    EXPECT_EQ(diagnosticsRuns, 4);
    EXPECT_TRUE(m.rulesStatus().environmentIssue);
}

// The result waits for the minimum after a quick run, and follows a slow
// run at once. The minimum runs on the test's clock.
TEST_F(StatusCenterFixture, TheRulesResultWaitsForTheMinimumOnly)
{
    using namespace std::chrono_literals;
    vardun::testing::ManualScheduler clock;
    auto s = services();
    std::atomic<bool> returned {false};
    std::atomic<bool> slow {false};
    auto load = s.loadRulesDiagnostics;
    s.minimumRulesCheckDuration = 2s;
    s.rulesCheckScheduler = &clock;
    s.loadRulesDiagnostics = [&, load](const std::filesystem::path& root) {
        // A run that outlasts the minimum.
        if (slow)
            clock.advance(2s + 100ms);
        auto diagnostics = load(root);
        returned = true;
        return diagnostics;
    };
    model = std::make_unique<StatusCenterViewModel>(s);
    const auto finishedOnTheClock = [&] {
        return vardun::testing::spinUntil([&] {
            clock.runPending();
            return !model->isCheckingRules();
        });
    };

    // Quick: the loader is back long before the minimum, and the check stays on.
    auto started = clock.now();
    model->runRulesDiagnostics();
    // The run's end is on the clock once the loader is back.
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return returned.load() && clock.pendingCount() == 1; }));
    clock.advance(2s - 1ms);
    EXPECT_TRUE(model->isCheckingRules());
    clock.advance(1ms);
    ASSERT_TRUE(finishedOnTheClock());
    EXPECT_EQ(clock.now() - started, 2s);

    // Slower than the minimum: shown as the run ends, not a minimum later.
    returned = false;
    slow = true;
    started = clock.now();
    model->runRulesDiagnostics();
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return returned.load(); }));
    ASSERT_TRUE(finishedOnTheClock());
    EXPECT_EQ(clock.now() - started, 2s + 100ms);
    EXPECT_EQ(diagnosticsRuns, 2);
}

TEST_F(StatusCenterFixture, ARunOutlivedByItsModelIsDropped)
{
    auto s = services();
    std::atomic<bool> release {false};
    std::atomic<bool> finished {false};
    std::atomic<bool> tearingDown {false};
    auto load = s.loadRulesDiagnostics;
    s.loadRulesDiagnostics = [&release, &finished, load](const std::filesystem::path& root) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto diagnostics = load(root);
        finished = true;
        return diagnostics;
    };
    // The model lets go of its subscriptions as it goes: the sign that its
    // destruction has begun.
    s.systemProxySettingsChanges = Publisher<std::monostate>(
        [&tearingDown](Subscriber<std::monostate>) { return AnyCancellable([&tearingDown] { tearingDown = true; }); });
    auto gone = std::make_unique<StatusCenterViewModel>(s);
    gone->runRulesDiagnostics();
    std::thread releaser([&] {
        while (!tearingDown)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        release = true;
    });
    gone.reset(); // waits for the run; its completion finds nothing
    releaser.join();
    EXPECT_TRUE(finished);
    vardun::testing::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(diagnosticsRuns, 1);
}

} // namespace
} // namespace vardun
