#pragma once

#include <exception>
#include <optional>

#include <QtGlobal>

namespace vardun {

// Where the listeners stand: the last start failed, they run on a port, or
// they are stopped.
class HTTPProxyState {
public:
    enum class Kind { startFailed, running, stopped };

    static HTTPProxyState startFailed(std::exception_ptr error) { return {Kind::startFailed, 0, std::move(error)}; }
    static HTTPProxyState running(quint16 port) { return {Kind::running, port, nullptr}; }
    static HTTPProxyState stopped() { return {Kind::stopped, 0, nullptr}; }

    Kind kind() const { return kind_; }
    bool isRunning() const { return kind_ == Kind::running; }
    // The bound port while running.
    std::optional<quint16> listeningPort() const
    {
        return kind_ == Kind::running ? std::optional<quint16>(port_) : std::nullopt;
    }
    // The failure of a failed start.
    std::optional<std::exception_ptr> error() const
    {
        return kind_ == Kind::startFailed ? std::optional<std::exception_ptr>(error_) : std::nullopt;
    }

private:
    HTTPProxyState(Kind kind, quint16 port, std::exception_ptr error)
        : kind_(kind), port_(port), error_(std::move(error))
    {
    }

    Kind kind_;
    quint16 port_;
    std::exception_ptr error_;
};

} // namespace vardun
