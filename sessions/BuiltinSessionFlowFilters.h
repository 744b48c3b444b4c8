#pragma once

#include "sessions/SessionFiltering.h"
#include "core/flows/ClientApplication.h"

#include <QString>

#include <optional>
#include <variant>

namespace vardun {

// The sidebar's fixed and traffic-derived filters. Each decides at once from
// what a flow has from its admission on (client, marks, request URL), so
// none ever answers pending. Plain values; texts compare exactly.

// Flows that the user starred.
class StarredFlow final : public SessionFiltering {
public:
    SessionFilterEvaluation evaluate(const Flow& flow) const override;
    bool evaluatesConcurrently() const override { return true; }
};

// Flows of this machine's system processes (Application::isSystemProcess).
class BySystemProcess final : public SessionFiltering {
public:
    SessionFilterEvaluation evaluate(const Flow& flow) const override;
    bool evaluatesConcurrently() const override { return true; }
};

// Flows of simulator system processes. There are no simulators on Linux, so
// it matches nothing; kept so that the sidebar's item still has a filter.
class BySimulatorSystemProcess final : public SessionFiltering {
public:
    SessionFilterEvaluation evaluate(const Flow& flow) const override;
};

// Flows of one local client application (equal by name and path).
class ByApplication final : public SessionFiltering {
public:
    explicit ByApplication(Application application) : application_(std::move(application)) {}
    const Application& application() const { return application_; }
    SessionFilterEvaluation evaluate(const Flow& flow) const override;
    // The application is compared from the engine's bytes, not made.
    bool evaluatesConcurrently() const override { return true; }

private:
    Application application_;
};

// Flows from one client IP address, compared as text ("127.0.0.1" is not "::1").
class ByClient final : public SessionFiltering {
public:
    explicit ByClient(QString client) : client_(std::move(client)) {}
    const QString& client() const { return client_; }
    SessionFilterEvaluation evaluate(const Flow& flow) const override;
    bool evaluatesConcurrently() const override { return true; }

private:
    QString client_;
};

// The narrowing of the host filters to the flows of an application, of a
// client, the starred flows or the system processes' flows.
class HostBelonging {
public:
    struct Starred {
        bool operator==(const Starred&) const = default;
    };
    // The machine's system processes (the sidebar's "System" row).
    struct SystemProcesses {
        bool operator==(const SystemProcesses&) const = default;
    };

    static HostBelonging application(Application application) { return HostBelonging(std::move(application)); }
    static HostBelonging client(QString client) { return HostBelonging(std::move(client)); }
    static HostBelonging starred() { return HostBelonging(Starred {}); }
    static HostBelonging macOS() { return HostBelonging(SystemProcesses {}); }

    const Application* applicationValue() const { return std::get_if<Application>(&value_); }
    const QString* clientValue() const { return std::get_if<QString>(&value_); }
    bool isStarred() const { return std::holds_alternative<Starred>(value_); }
    bool isMacOS() const { return std::holds_alternative<SystemProcesses>(value_); }

    // The application and the system processes compared from the engine's
    // bytes, not from the flow's application: any thread.
    bool isMatch(const Flow& flow) const;

    bool operator==(const HostBelonging&) const = default;

private:
    using Value = std::variant<Application, QString, Starred, SystemProcesses>;
    explicit HostBelonging(Value value) : value_(std::move(value)) {}

    Value value_;
};

// Flows to a registrable domain (and every host under it), else to a literal
// IP address or host name: the request URL's rootHost.
class ByRootHost final : public SessionFiltering {
public:
    explicit ByRootHost(QString rootHost, std::optional<HostBelonging> belongsTo = std::nullopt)
        : rootHost_(std::move(rootHost)), belonging_(std::move(belongsTo))
    {
    }
    const QString& rootHost() const { return rootHost_; }
    const std::optional<HostBelonging>& belonging() const { return belonging_; }
    SessionFilterEvaluation evaluate(const Flow& flow) const override;
    bool evaluatesConcurrently() const override { return true; }

private:
    QString rootHost_;
    std::optional<HostBelonging> belonging_;
};

// Flows whose request URL's host-and-port text is exactly `host`.
class ByHost final : public SessionFiltering {
public:
    explicit ByHost(QString host, std::optional<HostBelonging> belongsTo = std::nullopt)
        : host_(std::move(host)), belonging_(std::move(belongsTo))
    {
    }
    const QString& host() const { return host_; }
    const std::optional<HostBelonging>& belonging() const { return belonging_; }
    SessionFilterEvaluation evaluate(const Flow& flow) const override;
    bool evaluatesConcurrently() const override { return true; }

private:
    QString host_;
    std::optional<HostBelonging> belonging_;
};

} // namespace vardun
