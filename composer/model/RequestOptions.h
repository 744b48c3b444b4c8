#pragma once

#include "foundation/settings_keys/RawValueEnum.h"
#include "foundation/settings_keys/SettingsKey.h"

#include <QObject>

#include <optional>

namespace vardun {

// The HTTP version a composer asks for; Auto leaves it to the engine.
enum class RequestHTTPVersion { automatic, http10, http11, http2 };

template <>
struct RawValues<RequestHTTPVersion> {
    static constexpr std::array<std::pair<RequestHTTPVersion, const char*>, 4> cases {{
        {RequestHTTPVersion::automatic, "Auto"},
        {RequestHTTPVersion::http10, "HTTP/1.0"},
        {RequestHTTPVersion::http11, "HTTP/1.1"},
        {RequestHTTPVersion::http2, "HTTP/2"},
    }};
};

// The composer's remembered sending options: what one composer picks is
// where the next one starts.
struct ComposerKeys {
    static const SettingsKey<RequestHTTPVersion>& composerHTTPVersion();
    static const SettingsKey<bool>& composerAddDefaultUserAgent();
    static const SettingsKey<bool>& composerFollowRedirects();
    static const SettingsKey<bool>& composerValidateTLSCertificates();
    static const SettingsKey<std::optional<qint64>>& composerTimeoutInSeconds();
};

// A draft's sending options, read from their settings when made. Every
// assignment but the version's writes its setting (also an unchanged
// value); observers hear only of changes. The version is written by the
// options view when the user picks one, so a version taken from a captured
// request stays with its draft. Main thread only.
class RequestOptions : public QObject {
    Q_OBJECT

public:
    RequestOptions();

    RequestHTTPVersion httpVersion() const { return httpVersion_; }
    void setHTTPVersion(RequestHTTPVersion version);
    bool addDefaultUserAgent() const { return addDefaultUserAgent_; }
    void setAddDefaultUserAgent(bool enabled);
    bool followRedirects() const { return followRedirects_; }
    void setFollowRedirects(bool enabled);
    bool validateTLSCertificates() const { return validateTLSCertificates_; }
    void setValidateTLSCertificates(bool enabled);
    // Absent: no time limit.
    std::optional<quint64> timeoutInSeconds() const { return timeoutInSeconds_; }
    void setTimeoutInSeconds(std::optional<quint64> seconds);

signals:
    void httpVersionChanged();
    void addDefaultUserAgentChanged();
    void followRedirectsChanged();
    void validateTLSCertificatesChanged();
    void timeoutInSecondsChanged();

private:
    RequestHTTPVersion httpVersion_;
    bool addDefaultUserAgent_;
    bool followRedirects_;
    bool validateTLSCertificates_;
    std::optional<quint64> timeoutInSeconds_;
};

} // namespace vardun
