#pragma once

// What the details of each check say and offer, worked out from its record
// so that the views only lay it out.

#include "status_center/model/StatusChecks.h"

#include <QString>

#include <optional>
#include <vector>

namespace vardun {

// One row of a details grid: a label and a selectable value.
struct StatusFact {
    QString label;
    QString value;
    bool monospaced = false;
    bool operator==(const StatusFact&) const = default;
};

struct ProxyServerDetails {
    std::vector<StatusFact> facts;
    std::optional<QString> sentence;
    bool offersSettings = false; // "Open Settings": the Proxies pane
};
ProxyServerDetails proxyServerDetails(const ProxyServerStatus& status);

struct CACertificateDetails {
    std::vector<StatusFact> facts;
    // Where the trust is looked up, and that Firefox does not look there.
    QString trustNote;
    // "Install" or "Trust" when the CA can be trusted from here; "Open
    // Settings" (the Certificates pane) is always offered.
    std::optional<QString> trustButtonTitle;
};
CACertificateDetails caCertificateDetails(const CertificateAuthorityStatus& status);

struct HelperToolDetails {
    QString sentence;
    // Besides "Open Settings" (the General pane): enabling the units the
    // user disabled.
    bool offersEnable = false;
};
HelperToolDetails helperToolDetails(const HelperToolStatus& status);

struct SystemProxyDetails {
    QString message;
    std::optional<QString> buttonTitle; // none: the system proxy cannot be changed now
};
SystemProxyDetails systemProxyDetails(const SystemProxyOverrideStatus& status);

} // namespace vardun
