// A second proxy for the upstream proxy tests: its own engine runtime and
// listeners in a process of their own.
//
//   ostra_test_proxy [--ca-cert CA.pem --ca-key KEY.pem] [--trust ROOT.pem]
//                    [--nofile N | --nofile-hard N] [--body-record-limit BYTES]
//
// Decrypts with the CA given (without one, CONNECT is relayed), trusts
// ROOT.pem (besides the system's roots) for its own TLS connections,
// listens on 127.0.0.1 at a port the system picks and writes, one line
// each, on stdout:
//   nofile SOFT HARD           the descriptor limits once the engine started
//   listening PORT
//   flow METHOD URL            a request it carries
//   failed METHOD URL: ERROR   a connection it could not make
// --nofile sets the soft descriptor limit before the engine starts (which
// raises it again); --nofile-hard sets the hard one too, which the engine
// cannot raise. --body-record-limit keeps at most that much of each body
// (the benchmark's large downloads). The engine's log lines go to stderr. It runs until stdin
// closes or SIGTERM arrives; exit status 2 when it cannot start.

#include "flow/Flow.h"
#include "http/Message.h"
#include "net/TlsClient.h"
#include "ostra.h"
#include "tls/Certificate.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex outputMutex;

void say(const std::string& line)
{
    std::lock_guard lock(outputMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string requestLine(const ostra_message* request)
{
    const auto& message = request->message;
    std::string url = message->uri ? std::string(message->uri->string()) : std::string("(no url)");
    return message->method.str() + " " + url;
}

void onNewRequest(ostra_flow* flow, ostra_message* request)
{
    say("flow " + requestLine(request));
    ostra_flow_free(flow);
    ostra_message_free(request);
}

void onConnectFail(ostra_flow* flow, ostra_message* request, ostra_message* response)
{
    say("failed " + requestLine(request) + ": " + flow->flow->error().value_or("(no error)"));
    ostra_flow_free(flow);
    ostra_message_free(request);
    ostra_message_free(response);
}

void onNewResponse(ostra_uuid, ostra_message* response)
{
    ostra_message_free(response);
}
void onIdEvent(ostra_uuid) {}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ostra::tls::Certificate parsePem(const std::string& certificatePath, const std::string& keyPath = {})
{
    const std::string certificate = readFile(certificatePath);
    const std::string key = keyPath.empty() ? std::string() : readFile(keyPath);
    return ostra::tls::Certificate::parse(reinterpret_cast<const uint8_t*>(certificate.data()), certificate.size(),
                                          key.empty() ? nullptr : reinterpret_cast<const uint8_t*>(key.data()),
                                          key.size(), nullptr, ostra::tls::Encoding::pem);
}

std::string errorText(ostra_error* error)
{
    ostra_boxed_str message = ostra_error_msg_chain(error);
    std::string text = message.ptr ? std::string(message.ptr, message.len) : std::string("unknown error");
    ostra_boxed_str_free(message.ptr, message.len);
    ostra_error_free(error);
    return text;
}

int run(int argc, char** argv)
{
    std::string caCert, caKey, trust;
    std::optional<rlim_t> nofile;
    bool nofileHard = false;
    std::optional<uint64_t> recordLimit;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--ca-cert")
            caCert = argv[i + 1];
        else if (option == "--ca-key")
            caKey = argv[i + 1];
        else if (option == "--trust")
            trust = argv[i + 1];
        else if (option == "--nofile" || option == "--nofile-hard") {
            nofile = static_cast<rlim_t>(std::stoul(argv[i + 1]));
            nofileHard = option == "--nofile-hard";
        } else if (option == "--body-record-limit")
            recordLimit = static_cast<uint64_t>(std::stoull(argv[i + 1]));
        else
            throw std::runtime_error("unknown option " + std::string(option));
    }
    if (caCert.empty() != caKey.empty())
        throw std::runtime_error("usage: ostra_test_proxy [--ca-cert CA.pem --ca-key KEY.pem] [--trust ROOT.pem] "
                                 "[--nofile N | --nofile-hard N] [--body-record-limit BYTES]");
    if (nofile) {
        rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = *nofile;
        if (nofileHard)
            limit.rlim_max = *nofile;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            throw std::runtime_error("cannot set the descriptor limit");
    }
    ::setenv("VARDUN_LOG_STDERR", "1", 0);

    // SIGTERM is taken by sigwait below; every thread started from here on
    // inherits the blocked mask, so none of them is interrupted by it.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, nullptr);

    if (!trust.empty()) {
        const ostra::tls::Certificate root = parsePem(trust);
        ostra::net::addTrustedCertificateForTesting(root.x509());
    }

    ostra_config* config = ostra_config_new();
    ostra_config_set_rt_thread_name(config, "OstraCoreWorker");
    ostra_transfer_callbacks callbacks {onNewRequest, onIdEvent,     onNewResponse, onIdEvent,
                                        onIdEvent,    onConnectFail, nullptr};
    ostra_config_set_transfer_callbacks(config, &callbacks);
    const bool started = ostra_service_init(config);
    ostra_config_free(config);
    if (!started)
        throw std::runtime_error("the engine runtime did not start");
    if (recordLimit)
        ostra_set_message_body_record_limit_bytes(static_cast<size_t>(*recordLimit));
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    say("nofile " + std::to_string(limit.rlim_cur) + " " + std::to_string(limit.rlim_max));

    ostra_error* error = nullptr;
    if (!caCert.empty()) {
        const ostra::tls::Certificate ca = parsePem(caCert, caKey);
        const std::vector<uint8_t> der = ca.encode(ostra::tls::Encoding::der);
        const std::vector<uint8_t> key = *ca.encodePrivateKey(ostra::tls::Encoding::der);
        if (!ostra_ca_set_current(der.data(), der.size(), key.data(), key.size(), &error))
            throw std::runtime_error("the CA was refused: " + errorText(error));
    }

    ostra_proxy_config* listeners = ostra_proxy_config_new();
    ostra_proxy_config_set_enable_ipv6(listeners, false);
    const uint16_t port = ostra_start_proxies(listeners, &error);
    ostra_proxy_config_free(listeners);
    if (port == 0)
        throw std::runtime_error("cannot listen: " + errorText(error));
    say("listening " + std::to_string(port));

    // The end of stdin counts as SIGTERM.
    std::thread([] {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();
    int signal = 0;
    sigwait(&terminate, &signal);

    ostra_stop_proxies(nullptr);
    ostra_service_shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int status = 2;
    try {
        status = run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostra_test_proxy: %s\n", e.what());
    }
    std::fflush(stdout);
    // The runtime's workers are never joined: leave without running the
    // static destructors under them.
    std::_Exit(status);
}
