#pragma once

// Python's h2 as the peers of the engine's HTTP/2 tests (tools/h2_origin.py,
// tools/h2_client.py), and the shell and /proc/net/tcp readings that go with
// them.

#include "ProxyTestSupport.h"

#include "tests/support/TestSupport.h"

#include "tls/LeafCertificate.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace proxytest {

inline std::string httpsUrlOf(std::string_view host, uint16_t port, std::string_view path)
{
    return "https://" + std::string(host) + ":" + std::to_string(port) + std::string(path);
}

// What a shell command printed on its standard output.
inline std::string outputOf(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Plays a scenario of tools/h2_client.py through the proxy against the
// origin on `originPort`; answers what the client saw. Keep the answer (and
// any JSON a peer printed) non-const: a const json's operator[] asserts on a
// key the peer left out, which ends the whole test program and leaves its
// peers running; a non-const one reads null and fails only the one test.
inline nlohmann::json runH2Client(uint16_t proxyPort, uint16_t originPort, const std::string& scenario,
                                  std::string_view host = "localhost")
{
    const auto script = vardun::testing::sourceRoot() / "tests/engine/tools/h2_client.py";
    const std::string out = outputOf("timeout 300 /usr/bin/python3 '" + script.string() + "' --proxy "
                                     + std::to_string(proxyPort) + " --port " + std::to_string(originPort) + " --host "
                                     + std::string(host) + " --cafile '" + authorities().proxyPemPath + "' " + scenario
                                     + " 2>&1");
    const auto json = nlohmann::json::parse(out, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << out;
    return json;
}

// PEM files of a certificate for `host` from the origin CA, which the proxy
// trusts, and its key.
inline std::pair<std::string, std::string> originCertificate(std::string_view host = "localhost")
{
    const auto dir = scratchDirectory("h2-origin");
    const auto leaf = ostra::tls::makeLeafCertificate(host, *authorities().origin);
    const std::string cert = (dir / "cert.pem").string();
    const std::string key = (dir / "key.pem").string();
    const auto certPem = leaf.encode(ostra::tls::Encoding::pem);
    const auto keyPem = leaf.encodePrivateKey(ostra::tls::Encoding::pem).value();
    std::ofstream(cert, std::ios::binary).write(reinterpret_cast<const char*>(certPem.data()), certPem.size());
    std::ofstream(key, std::ios::binary).write(reinterpret_cast<const char*>(keyPem.data()), keyPem.size());
    return {cert, key};
}

// A child of the test, ended with SIGTERM when the object goes.
struct ChildProcess {
    pid_t pid = -1;

    ChildProcess() = default;
    ~ChildProcess()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
};

// tools/h2_origin.py with a certificate for "localhost" (or `certified`)
// from the origin CA; stopped with the object. `options`: more of its
// options (--stall-handshake MS, --http1, --refuse-over-limit ...).
class H2Origin {
public:
    enum class Transport { tls, plain };

    explicit H2Origin(Transport transport = Transport::tls, int maxStreams = 0,
                      std::string_view certified = "localhost", const std::vector<std::string>& options = {})
    {
        const auto [cert, key] = originCertificate(certified);
        const std::string script = (vardun::testing::sourceRoot() / "tests/engine/tools/h2_origin.py").string();
        std::vector<std::string> args {"/usr/bin/python3", script, "--cert", cert, "--key", key};
        if (transport == Transport::plain)
            args.push_back("--plain");
        if (maxStreams > 0)
            args.insert(args.end(), {"--max-streams", std::to_string(maxStreams)});
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return;
        child_.pid = fork();
        if (child_.pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        if (line.starts_with("port "))
            port_ = static_cast<uint16_t>(std::stoi(line.substr(5)));
    }
    // Over TLS with only `options` added.
    explicit H2Origin(const std::vector<std::string>& options) : H2Origin(Transport::tls, 0, "localhost", options) {}

    uint16_t port() const { return port_; }

    // A path of the origin asked directly (not through the proxy), as JSON.
    nlohmann::json ask(std::string_view path) const
    {
        const CurlResult result = runCurl({"--http2", "-s", "-k", httpsUrlOf("localhost", port_, path)});
        return nlohmann::json::parse(result.out, nullptr, false);
    }

private:
    ChildProcess child_;
    uint16_t port_ = 0;
};

// One row of /proc/net/tcp: addresses as "0100007F:1F90", the state in hex
// ("01" established), the queues as "tx:rx".
struct TcpRow {
    std::string local, remote, state, queues;
};

// 127.0.0.1:`port` as /proc/net/tcp writes it.
inline std::string tcpLoopbackAddress(uint16_t port)
{
    char address[16];
    std::snprintf(address, sizeof address, "0100007F:%04X", port);
    return address;
}

// How many rows of this host's IPv4 TCP table match.
inline int countTcpRows(const std::function<bool(const TcpRow&)>& matches)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    int count = 0;
    std::getline(table, line); // the titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        TcpRow row;
        fields >> slot >> row.local >> row.remote >> row.state >> row.queues;
        count += matches(row) ? 1 : 0;
    }
    return count;
}

} // namespace proxytest
