#pragma once

// Cookies of captured messages: the pairs of a request's Cookie header and
// the cookies of a response's Set-Cookie headers (RFC 6265 with the
// changes of its revision that browsers follow).

#include "ostra.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ostra_cookie {
    std::string raw;
    std::string name;
    std::string value;
    std::optional<std::string> domain;
    std::optional<std::string> path;
    ostra_cookie_expiration expires {OSTRA_COOKIE_EXPIRES_NONE, 0};
    int64_t maxAge = -1; // -1: none
    bool secure = false;
    bool httpOnly = false;
    int32_t sameSite = OSTRA_COOKIE_SAME_SITE_UNSPECIFIED;
};

namespace ostra {

using CookiePtr = std::unique_ptr<ostra_cookie>;

// Pairs beyond this many in one Cookie header are dropped.
inline constexpr size_t kMaxCookiesPerHeader = 1024;
// Attribute values longer than this are ignored, as browsers do.
inline constexpr size_t kMaxCookieAttributeValue = 1024;
// Expiry instants from a Max-Age stop at 9999-12-31 23:59:59 UTC, the last
// second a cookie date can name.
inline constexpr int64_t kLatestCookieExpiry = 253402300799;

// Appends the cookies of one Cookie header value: every non-empty
// ";"-separated pair, split at its first "=" (a pair without one has an
// empty name), name and value trimmed of spaces and tabs. HTTP/2 clients
// send several Cookie fields; call once per field.
void parseRequestCookies(std::string_view header, std::vector<CookiePtr>& out);

// The cookie of one Set-Cookie header value, or null when it sets nothing
// (empty name and value). `receivedAt` (seconds since 1970 UTC) turns a
// Max-Age into an expiry instant.
CookiePtr parseSetCookie(std::string_view header, std::optional<int64_t> receivedAt);

// Owned: free with ostra_cookie_vec_free.
ostra_cookie_vec makeCookieVec(std::vector<CookiePtr> cookies);

} // namespace ostra
