#pragma once

// An HTTP/2 origin over TLS on 127.0.0.1 for the application's tests: the
// engine tests' Python h2 server (tests/engine/tools/h2_origin.py, its paths
// listed there: /hello, /seen, /trailers, /echo ...) with a certificate for
// "localhost" from the test origin CA, which the engine trusts. It offers
// only h2, so a call that reaches it over HTTP/1.1 fails. Stopped with the
// object.

#include "core/flows/Flow.h"
#include "core/flows/FlowEvent.h"
#include "core/services/ProxiesController.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vardun::testing {

class H2TestOrigin {
public:
    H2TestOrigin()
    {
        const auto dir = proxytest::scratchDirectory("h2-test-origin");
        const auto leaf = ostra::tls::makeLeafCertificate("localhost", *proxytest::authorities().origin);
        const std::string cert = (dir / "cert.pem").string();
        const std::string key = (dir / "key.pem").string();
        const auto certPem = leaf.encode(ostra::tls::Encoding::pem);
        const auto keyPem = leaf.encodePrivateKey(ostra::tls::Encoding::pem).value();
        std::ofstream(cert, std::ios::binary)
            .write(reinterpret_cast<const char*>(certPem.data()), std::streamsize(certPem.size()));
        std::ofstream(key, std::ios::binary)
            .write(reinterpret_cast<const char*>(keyPem.data()), std::streamsize(keyPem.size()));

        const std::string script = (sourceRoot() / "tests/engine/tools/h2_origin.py").string();
        std::vector<std::string> args {"/usr/bin/python3", script, "--cert", cert, "--key", key};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            pid_ = -1;
            close(out[0]);
            return;
        }
        // Kept open while the origin runs: a later print of its own would
        // otherwise end it on a broken pipe.
        output_ = out[0];
        // "port N" once it listens; a stalled origin must not hang the test.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                    - std::chrono::steady_clock::now());
            pollfd ready {output_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0) {
                ADD_FAILURE() << "h2_origin.py printed no port line within 10 s (got \"" << line << "\")";
                return;
            }
            char c;
            if (read(output_, &c, 1) != 1) {
                ADD_FAILURE() << "h2_origin.py ended before printing its port (got \"" << line << "\")";
                return;
            }
            if (c == '\n')
                break;
            line += c;
        }
        if (line.starts_with("port "))
            port_ = uint16_t(std::stoi(line.substr(5)));
        else
            ADD_FAILURE() << "h2_origin.py printed \"" << line << "\" instead of its port";
    }
    ~H2TestOrigin()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            close(output_);
    }
    H2TestOrigin(const H2TestOrigin&) = delete;
    H2TestOrigin& operator=(const H2TestOrigin&) = delete;

    // 0 when it did not start.
    uint16_t port() const { return port_; }
    QString url(const char* path = "/") const
    {
        return QStringLiteral("https://localhost:%1%2").arg(port_).arg(QLatin1String(path));
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    uint16_t port_ = 0;
};

// The flows the engine records for HTTP calls, in the order they were
// recorded: the request's flow, with its response attached once that ended.
class RecordedCalls {
public:
    RecordedCalls()
    {
        subscription_ = ProxiesController::shared().flowEventPublisher().sink([this](const FlowEvent& e) {
            std::lock_guard lock(mutex_);
            if (e.kind == FlowEvent::Kind::newRequest && e.flow->callID()) {
                indexOf_[e.flowID] = flows_.size();
                flows_.push_back({*e.flow->callID(), e.flow, nullptr});
                return;
            }
            const auto at = indexOf_.find(e.flowID);
            if (at == indexOf_.end())
                return;
            Entry& entry = flows_[at->second];
            if (e.kind == FlowEvent::Kind::newResponse)
                entry.response = e.response;
            else if (e.kind == FlowEvent::Kind::responseEnd && entry.response) {
                entry.response->setCompleted(true);
                entry.flow->setResponse(entry.response);
            }
        });
    }

    // The call's first recorded flow once its response ended; none after 10 s.
    std::shared_ptr<Flow> flow(const QUuid& callID)
    {
        std::shared_ptr<Flow> found;
        spinUntil([&] {
            std::lock_guard lock(mutex_);
            const auto first = std::find_if(flows_.begin(), flows_.end(),
                                            [&](const Entry& entry) { return entry.callID == callID; });
            if (first != flows_.end() && first->flow->response())
                found = first->flow;
            return found != nullptr;
        });
        return found;
    }

    // The response codes of the call's flows so far, in order.
    std::vector<quint16> statuses(const QUuid& callID)
    {
        std::lock_guard lock(mutex_);
        std::vector<quint16> codes;
        for (const Entry& entry : flows_) {
            if (entry.callID == callID && entry.response)
                codes.push_back(entry.response->statusCode());
        }
        return codes;
    }

private:
    struct Entry {
        QUuid callID;
        std::shared_ptr<Flow> flow;
        std::shared_ptr<Response> response;
    };
    std::mutex mutex_;
    std::vector<Entry> flows_;
    std::map<QUuid, size_t> indexOf_;
    AnyCancellable subscription_;
};

} // namespace vardun::testing
