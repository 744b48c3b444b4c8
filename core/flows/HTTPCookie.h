#pragma once

#include "core/flows/HTTPCookieExpiration.h"
#include "core/flows/HTTPCookieSameSitePolicy.h"
#include "foundation/utils/Duration.h"
#include "ostra.h"

#include <QString>

#include <optional>

namespace vardun {

// One cookie of a message, copied from the engine at creation; keeps no
// engine handle.
class HTTPCookie {
public:
    // A pair of a request's Cookie header: raw text, name and value only.
    static HTTPCookie fromRequestCookie(const ostra_cookie* cookie);
    // A cookie of a Set-Cookie header, with its attributes.
    static HTTPCookie fromResponseCookie(const ostra_cookie* cookie);

    const QString& string() const { return string_; }
    const QString& name() const { return name_; }
    const QString& value() const { return value_; }
    const std::optional<QString>& domain() const { return domain_; }
    const std::optional<QString>& path() const { return path_; }
    const std::optional<HTTPCookieExpiration>& expiration() const { return expiration_; }
    const std::optional<Duration>& maxAge() const { return maxAge_; }
    bool isSecure() const { return isSecure_; }
    bool isHTTPOnly() const { return isHTTPOnly_; }
    const std::optional<HTTPCookieSameSitePolicy>& sameSitePolicy() const { return sameSitePolicy_; }
    QString description() const { return string_; }

    // The max-age in its largest whole unit among days, hours, minutes and
    // seconds, rest dropped: "1 day" for one day and an hour. Nothing
    // without a max-age.
    std::optional<QString> formattedMaxAge() const;

private:
    explicit HTTPCookie(QString string) : string_(std::move(string)) {}

    QString string_;
    QString name_;
    QString value_;
    std::optional<QString> domain_;
    std::optional<QString> path_;
    std::optional<HTTPCookieExpiration> expiration_;
    std::optional<Duration> maxAge_;
    bool isSecure_ = false;
    bool isHTTPOnly_ = false;
    std::optional<HTTPCookieSameSitePolicy> sameSitePolicy_;
};

} // namespace vardun
