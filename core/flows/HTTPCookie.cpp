#include "core/flows/HTTPCookie.h"

#include "core/handles/EngineError.h"
#include "core/handles/KeptText.h"

#include <array>
#include <chrono>

namespace vardun {

HTTPCookie HTTPCookie::fromRequestCookie(const ostra_cookie* cookie)
{
    HTTPCookie result(takeEngineString(ostra_cookie_string(cookie)));
    result.name_ = copyRequiredKeptText(ostra_cookie_name(cookie));
    result.value_ = copyRequiredKeptText(ostra_cookie_value(cookie));
    return result;
}

HTTPCookie HTTPCookie::fromResponseCookie(const ostra_cookie* cookie)
{
    HTTPCookie result = fromRequestCookie(cookie);
    result.domain_ = copyKeptText(ostra_cookie_domain(cookie));
    result.path_ = copyKeptText(ostra_cookie_path(cookie));

    const ostra_cookie_expiration expires = ostra_cookie_expires(cookie);
    if (expires.kind == OSTRA_COOKIE_EXPIRES_DATE_TIME)
        result.expiration_ = HTTPCookieExpiration::dateTime(QDateTime::fromSecsSinceEpoch(expires.seconds, Qt::UTC));
    else if (expires.kind == OSTRA_COOKIE_EXPIRES_SESSION)
        result.expiration_ = HTTPCookieExpiration::session();

    const int64_t maxAge = ostra_cookie_max_age(cookie);
    if (maxAge >= 0)
        result.maxAge_ = Duration(std::chrono::seconds(maxAge));
    result.isSecure_ = ostra_cookie_secure(cookie);
    result.isHTTPOnly_ = ostra_cookie_http_only(cookie);
    switch (ostra_cookie_same_site(cookie)) {
    case OSTRA_COOKIE_SAME_SITE_STRICT:
        result.sameSitePolicy_ = HTTPCookieSameSitePolicy::strict;
        break;
    case OSTRA_COOKIE_SAME_SITE_LAX:
        result.sameSitePolicy_ = HTTPCookieSameSitePolicy::lax;
        break;
    case OSTRA_COOKIE_SAME_SITE_NONE:
        result.sameSitePolicy_ = HTTPCookieSameSitePolicy::none;
        break;
    default:
        break;
    }
    return result;
}

std::optional<QString> HTTPCookie::formattedMaxAge() const
{
    if (!maxAge_)
        return std::nullopt;
    struct Unit {
        int64_t seconds;
        const char* singular;
        const char* plural;
    };
    static constexpr std::array<Unit, 4> kUnits {{
        {86400, "day", "days"},
        {3600, "hour", "hours"},
        {60, "minute", "minutes"},
        {1, "second", "seconds"},
    }};
    const int64_t total = maxAge_->seconds();
    for (const Unit& unit : kUnits) {
        const int64_t count = total / unit.seconds;
        if (count > 0 || unit.seconds == 1)
            return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? unit.singular : unit.plural));
    }
    return std::nullopt;
}

} // namespace vardun
