// The proxy without windows, for the benchmarks: the engine runtime, the
// proxies controller and the session manager with one active, recording
// session. Prints the bound port, the root CA's file, the number of rules in
// force (from ~/.vardun/rules) and the RSS once listening, runs until SIGTERM or Ctrl+C, then prints the number of
// flows the session holds, how many of them went as HTTP/2 both ways ("flows_h2": the client's request and the
// server's answer) and the peak RSS, and writes the session as an archive and a HAR file when asked.
//
//   vardun_proxy_host [--port N] [--trust-ca origin-ca.pem] [--body-record-limit BYTES]
//                     [--archive out.vardun] [--har out.har]
//
// --body-record-limit stores the record limit setting (0: no limit) before
// the runtime starts; without it the stored setting stays as it is.
//
// SIGUSR1 removes every flow from the session and, once that is done,
// prints the RSS then ("cleared_rss_kb N"): what recording holds is given
// back with the flows.
//
// The settings, the CA and the secrets are the user's unless XDG_CONFIG_HOME
// and XDG_DATA_HOME point elsewhere (the benchmark script gives it folders
// of its own).

#include "sessions/SessionManager.h"
#include "core/flows/Archive.h"
#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "core/services/CACertificateManager.h"
#include "core/services/CACertificateStorageRepair.h"
#include "core/flows/HAR.h"
#include "core/services/ProxiesController.h"
#include "core/services/RuntimeService.h"
#include "foundation/settings_keys/Keys.h"
#include "net/TlsClient.h"
#include "rules/LiveRules.h"
#include "runtime/Runtime.h"
#include "platform/MallocTuning.h"
#include "platform/TerminationSignals.h"
#include "platform/XdgPaths.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>

namespace {

struct Options {
    std::optional<int> port;
    std::optional<qint64> bodyRecordLimit;
    std::string trustCa;
    std::string archive;
    std::string har;
};

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr,
                 "vardun_proxy_host: %s\nusage: vardun_proxy_host [--port N] [--trust-ca FILE] "
                 "[--body-record-limit BYTES] [--archive FILE] [--har FILE]\n",
                 problem.c_str());
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            usage(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--port") {
            const int port = std::atoi(value.c_str());
            if (port < 0 || port > 65535)
                usage("the port must be 0-65535");
            options.port = port;
        } else if (arg == "--body-record-limit") {
            char* end = nullptr;
            const long long bytes = std::strtoll(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || bytes < 0)
                usage("the body record limit must be a byte count (0: no limit)");
            options.bodyRecordLimit = bytes;
        } else if (arg == "--trust-ca") {
            options.trustCa = value;
        } else if (arg == "--archive") {
            options.archive = value;
        } else if (arg == "--har") {
            options.har = value;
        } else {
            usage("unknown option " + arg);
        }
    }
    return options;
}

// Servers whose certificates this CA signed are verified like public ones.
bool trustForUpstream(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return false;
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!certificate)
        return false;
    ostra::net::addTrustedCertificateForTesting(certificate);
    X509_free(certificate);
    return true;
}

// The resident set now, from /proc (0 when unreadable).
long currentRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

std::atomic<bool> clearAsked {false};

void askToClear(int)
{
    clearAsked.store(true);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vardun;
    platform::useHugePagesForMalloc(argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vardun"));
    const Options options = parse(argc, argv);
    platform::quitOnTerminationSignals(app);

    if (options.port)
        Keys::httpProxyPort().set(*options.port);
    if (options.bodyRecordLimit)
        Keys::maximumRecordedMessageBodyBytes().set(*options.bodyRecordLimit);
    const auto repair = CACertificateStorageRepair::repairIfNeeded(CACertificateManager::shared());
    using Kind = CACertificateStorageRepairResult::Kind;
    if (repair.kind == Kind::requiresCertificateReset || repair.kind == Kind::requiresUserAction) {
        std::fprintf(stderr, "The root CA cannot be loaded.\n");
        return 1;
    }
    RuntimeService::start();
    if (!options.trustCa.empty() && !trustForUpstream(options.trustCa)) {
        std::fprintf(stderr, "Cannot read a PEM certificate from %s\n", options.trustCa.c_str());
        RuntimeService::stopForExit();
        return 1;
    }
    ProxiesController::shared().start();
    ProxiesController::shared().setRecordingEnabled(true);
    SessionManager::shared().newSession();

    const auto port = ProxiesController::shared().httpProxyState().listeningPort();
    if (!port) {
        std::fprintf(stderr, "The proxy is not listening.\n");
        RuntimeService::stopForExit();
        return 1;
    }
    std::printf("port %u\nca %s\nrules %zu\nstart_rss_kb %ld\n", static_cast<unsigned>(*port),
                platform::applicationSupportDirectory().append("CA").append("ostra_ca_cert.pem").c_str(),
                ostra::runtime::Runtime::current().rules().current()->rules().size(), currentRssKb());
    std::fflush(stdout);

    std::signal(SIGUSR1, askToClear);
    QTimer clearPoll;
    QObject::connect(&clearPoll, &QTimer::timeout, [] {
        if (!clearAsked.exchange(false))
            return;
        // Events still in the intake's batch arrive first, then the flows go
        // and the heap's free pages are given back, as they would over time.
        QTimer::singleShot(SessionManager::kBatchInterval * 2, [] {
            if (const auto session = SessionManager::shared().activeSession())
                session->clear();
            QTimer::singleShot(SessionManager::kBatchInterval * 2, [] {
                malloc_trim(0);
                std::printf("cleared_rss_kb %ld\n", currentRssKb());
                std::fflush(stdout);
            });
        });
    });
    clearPoll.start(50);

    const int status = app.exec();
    ProxiesController::shared().stop();
    // Flows still on their way (the engine's poller, the intake's batch)
    // arrive before the count: the loop runs until the count has stood
    // still for a few intervals, so that a slow intake is not taken for
    // lost flows (at most 10 s). After the signal's exit() a new QEventLoop
    // returns at once, so the events (the intake's timer among them) are
    // processed by hand, waiting for them rather than polling (a profile
    // that outlives the run then shows little of this).
    clearPoll.stop();
    const auto session = SessionManager::shared().activeSession();
    {
        using Clock = std::chrono::steady_clock;
        const auto count = [&] { return session ? session->allFlows().size() : size_t {0}; };
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        size_t last = count();
        int still = 0;
        // Wakes the wait below at least once an interval.
        QTimer tick;
        tick.start(SessionManager::kBatchInterval);
        while (still < 4 && Clock::now() < deadline) {
            const auto intervalEnd = Clock::now() + SessionManager::kBatchInterval;
            while (Clock::now() < intervalEnd)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            const size_t now = count();
            still = now == last ? still + 1 : 0;
            last = now;
        }
    }
    const Session::FlowList flows = session ? session->allFlows() : Session::FlowList {};
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    size_t http2Both = 0;
    for (const auto& flow : flows) {
        const auto& response = flow->response();
        if (flow->request()->httpVersion() == HTTPVersion::http2 && response
            && response->httpVersion() == HTTPVersion::http2)
            ++http2Both;
    }
    std::printf("flows %zu\nflows_h2 %zu\npeak_rss_kb %ld\n", flows.size(), http2Both, usage.ru_maxrss);
    std::fflush(stdout);
    try {
        if (!options.archive.empty())
            Archive::exportFile(QString::fromStdString(options.archive), flows, {});
        if (!options.har.empty())
            HAR::exportFile(QString::fromStdString(options.har), flows, {});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Export failed: %s\n", e.what());
        RuntimeService::stopForExit();
        return 1;
    }
    RuntimeService::stopForExit();
    return status;
}
