#include "http/Cookie.h"

#include "http/CookieDate.h"
#include "text/Ascii.h"
#include "text/StringOrder.h"
#include "text/Trim.h"
#include "text/Utf8.h"

#include <algorithm>
#include <limits>

namespace ostra {

namespace {

void splitPair(std::string_view pair, ostra_cookie& cookie)
{
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
        cookie.value = std::string(trimOws(pair));
    } else {
        cookie.name = std::string(trimOws(pair.substr(0, eq)));
        cookie.value = std::string(trimOws(pair.substr(eq + 1)));
    }
}

// "-"? 1*DIGIT, saturating; nothing for anything else.
std::optional<int64_t> parseMaxAge(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    for (char ch : text) {
        if (!isAsciiDigit(ch))
            return std::nullopt;
        if (value > (std::numeric_limits<int64_t>::max() - 9) / 10)
            value = std::numeric_limits<int64_t>::max();
        else
            value = value * 10 + (ch - '0');
    }
    return negative ? 0 : value;
}

} // namespace

void parseRequestCookies(std::string_view rawHeader, std::vector<CookiePtr>& out)
{
    const std::string header = utf8OrLatin1(rawHeader);
    size_t pos = 0;
    size_t added = 0;
    while (pos <= header.size() && added < kMaxCookiesPerHeader) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        const std::string_view pair = trimOws(std::string_view(header).substr(pos, end - pos));
        pos = end + 1;
        if (pair.empty())
            continue;
        auto cookie = std::make_unique<ostra_cookie>();
        cookie->raw = std::string(pair);
        splitPair(pair, *cookie);
        out.push_back(std::move(cookie));
        ++added;
    }
}

CookiePtr parseSetCookie(std::string_view rawHeader, std::optional<int64_t> receivedAt)
{
    const std::string header = utf8OrLatin1(rawHeader);
    const std::string_view line = trimOws(header);
    const size_t semicolon = line.find(';');
    auto cookie = std::make_unique<ostra_cookie>();
    splitPair(line.substr(0, semicolon), *cookie);
    if (cookie->name.empty() && cookie->value.empty())
        return nullptr;
    cookie->raw = std::string(line);

    std::optional<int64_t> expires;
    std::optional<int64_t> maxAge;
    size_t pos = semicolon == std::string_view::npos ? line.size() : semicolon + 1;
    while (pos < line.size()) {
        size_t end = line.find(';', pos);
        if (end == std::string_view::npos)
            end = line.size();
        const std::string_view av = line.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = av.find('=');
        const std::string_view name = trimOws(av.substr(0, eq));
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : trimOws(av.substr(eq + 1));
        if (value.size() > kMaxCookieAttributeValue)
            continue;
        if (equalsAsciiCaseInsensitive(name, "expires")) {
            if (auto date = parseCookieDate(value))
                expires = date;
        } else if (equalsAsciiCaseInsensitive(name, "max-age")) {
            if (auto seconds = parseMaxAge(value))
                maxAge = seconds;
        } else if (equalsAsciiCaseInsensitive(name, "domain")) {
            if (!value.empty())
                cookie->domain = std::string(value);
        } else if (equalsAsciiCaseInsensitive(name, "path")) {
            if (!value.empty() && value.front() == '/')
                cookie->path = std::string(value);
            else
                cookie->path.reset();
        } else if (equalsAsciiCaseInsensitive(name, "secure")) {
            cookie->secure = true;
        } else if (equalsAsciiCaseInsensitive(name, "httponly")) {
            cookie->httpOnly = true;
        } else if (equalsAsciiCaseInsensitive(name, "samesite")) {
            if (equalsAsciiCaseInsensitive(value, "strict"))
                cookie->sameSite = OSTRA_COOKIE_SAME_SITE_STRICT;
            else if (equalsAsciiCaseInsensitive(value, "lax"))
                cookie->sameSite = OSTRA_COOKIE_SAME_SITE_LAX;
            else if (equalsAsciiCaseInsensitive(value, "none"))
                cookie->sameSite = OSTRA_COOKIE_SAME_SITE_NONE;
            else
                cookie->sameSite = OSTRA_COOKIE_SAME_SITE_UNSPECIFIED;
        }
    }

    if (maxAge) {
        cookie->maxAge = *maxAge;
        if (receivedAt && *receivedAt >= 0) {
            const int64_t at = *maxAge > kLatestCookieExpiry - *receivedAt ? kLatestCookieExpiry
                                                                           : *receivedAt + *maxAge;
            cookie->expires = {OSTRA_COOKIE_EXPIRES_DATE_TIME, std::min(at, kLatestCookieExpiry)};
        }
    } else if (expires) {
        cookie->expires = {OSTRA_COOKIE_EXPIRES_DATE_TIME, *expires};
    } else {
        cookie->expires = {OSTRA_COOKIE_EXPIRES_SESSION, 0};
    }
    return cookie;
}

ostra_cookie_vec makeCookieVec(std::vector<CookiePtr> cookies)
{
    if (cookies.empty())
        return ostra_cookie_vec {nullptr, 0, 0};
    auto* elements = new ostra_cookie*[cookies.size()];
    for (size_t i = 0; i < cookies.size(); ++i)
        elements[i] = cookies[i].release();
    return ostra_cookie_vec {elements, cookies.size(), cookies.size()};
}

} // namespace ostra
