#include "http/Cookie.h"
#include "http/CookieDate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Opt = std::optional<std::string>;

TEST(CookieDate, FormatsBrowsersAccept)
{
    const int64_t sunday = 784111777; // 1994-11-06 08:49:37 UTC
    const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", sunday},  // RFC 1123
        {"Sunday, 06-Nov-94 08:49:37 GMT", sunday}, // RFC 850
        {"Sun Nov  6 08:49:37 1994", sunday},       // asctime
        {"Sun, 06-Nov-1994 08:49:37 GMT", sunday},  // Netscape
        {"06 nov 1994 8:49:37", sunday},            // no weekday, lower case, one-digit hour
        {"1994 NOVEMBER 6 08:49:37 UTC", sunday},   // any order, long month name
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Wed, 01 Jan 2070 00:00:00 GMT", 3155760000},
        {"Sat, 01 Jan 00 00:00:00 GMT", 946684800}, // two-digit years 00-69 are 20xx
        {"Thu, 29 Feb 2024 12:00:00 GMT", 1709208000},
        {"Fri, 01 Jan 1601 00:00:00 GMT", -11644473600},
        // a part missing or out of range
        {"Sun, 06 Nov 1994", {}},
        {"Sun, 06 1994 08:49:37 GMT", {}},
        {"Thu, 30 Feb 2023 12:00:00 GMT", {}},
        {"Sat, 01 Jan 1600 00:00:00 GMT", {}},
        {"Sun, 06 Nov 1994 24:00:00 GMT", {}},
        {"Sun, 06 Nov 1994 08:60:00 GMT", {}},
        {"Sun, 32 Nov 1994 08:49:37 GMT", {}},
        {"Sun, 06 Nov 19945 08:49:37 GMT", {}},
        {"0", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ostra::parseCookieDate(text), expected) << text;
}

TEST(RequestCookies, PairsOfTheCookieHeader)
{
    struct Expected {
        std::string raw;
        std::string name;
        std::string value;
    };
    struct Case {
        std::string header;
        std::vector<Expected> cookies;
    };
    const std::vector<Case> cases = {
        {"a=1; b=2", {{"a=1", "a", "1"}, {"b=2", "b", "2"}}},
        {" a = 1 ;;  ; b=", {{"a = 1", "a", "1"}, {"b=", "b", ""}}},
        {"flag; x=y=z", {{"flag", "", "flag"}, {"x=y=z", "x", "y=z"}}},
        {"q=\"quoted value\"", {{"q=\"quoted value\"", "q", "\"quoted value\""}}},
        {"n=caf\xE9", {{"n=caf\xC3\xA9", "n", "caf\xC3\xA9"}}},     // ISO 8859-1
        {"n=caf\xC3\xA9", {{"n=caf\xC3\xA9", "n", "caf\xC3\xA9"}}}, // UTF-8 stays
        {"", {}},
        {" ; ", {}},
    };
    for (const auto& c : cases) {
        std::vector<ostra::CookiePtr> cookies;
        ostra::parseRequestCookies(c.header, cookies);
        ASSERT_EQ(cookies.size(), c.cookies.size()) << c.header;
        for (size_t i = 0; i < cookies.size(); ++i) {
            EXPECT_EQ(cookies[i]->raw, c.cookies[i].raw) << c.header;
            EXPECT_EQ(cookies[i]->name, c.cookies[i].name) << c.header;
            EXPECT_EQ(cookies[i]->value, c.cookies[i].value) << c.header;
            EXPECT_EQ(cookies[i]->expires.kind, OSTRA_COOKIE_EXPIRES_NONE);
            EXPECT_EQ(cookies[i]->maxAge, -1);
        }
    }

    std::string many;
    for (size_t i = 0; i < ostra::kMaxCookiesPerHeader + 10; ++i)
        many += "c=1;";
    std::vector<ostra::CookiePtr> cookies;
    ostra::parseRequestCookies(many, cookies);
    EXPECT_EQ(cookies.size(), ostra::kMaxCookiesPerHeader);
}

TEST(SetCookie, AttributesAsBrowsersReadThem)
{
    const int64_t received = 1700000000;
    struct Case {
        std::string header;
        std::string name;
        std::string value;
        Opt domain;
        Opt path;
        int32_t expiresKind;
        int64_t expiresAt;
        int64_t maxAge;
        bool secure;
        bool httpOnly;
        int32_t sameSite;
    };
    const std::vector<Case> cases = {
        {"id=a3f; Domain=.Example.com; Path=/app; Secure; HttpOnly; SameSite=Strict", "id", "a3f", ".Example.com",
         "/app", OSTRA_COOKIE_EXPIRES_SESSION, 0, -1, true, true, OSTRA_COOKIE_SAME_SITE_STRICT},
        {"id=1; expires=Wed, 21 Oct 2015 07:28:00 GMT",
         "id",
         "1",
         {},
         {},
         OSTRA_COOKIE_EXPIRES_DATE_TIME,
         1445412480,
         -1,
         false,
         false,
         0},
        // Max-Age beats Expires, whatever their order
        {"id=1; Max-Age=3600; Expires=Wed, 21 Oct 2015 07:28:00 GMT",
         "id",
         "1",
         {},
         {},
         OSTRA_COOKIE_EXPIRES_DATE_TIME,
         received + 3600,
         3600,
         false,
         false,
         0},
        {"id=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT; max-age=0",
         "id",
         "1",
         {},
         {},
         OSTRA_COOKIE_EXPIRES_DATE_TIME,
         received,
         0,
         false,
         false,
         0},
        {"id=1; Max-Age=-5", "id", "1", {}, {}, OSTRA_COOKIE_EXPIRES_DATE_TIME, received, 0, false, false, 0},
        // invalid values are ignored; the last valid one counts
        {"id=1; Max-Age=60; Max-Age=1e3; Max-Age=",
         "id",
         "1",
         {},
         {},
         OSTRA_COOKIE_EXPIRES_DATE_TIME,
         received + 60,
         60,
         false,
         false,
         0},
        {"id=1; Expires=never; Expires=", "id", "1", {}, {}, OSTRA_COOKIE_EXPIRES_SESSION, 0, -1, false, false, 0},
        {"id=1; Max-Age=99999999999999999999999",
         "id",
         "1",
         {},
         {},
         OSTRA_COOKIE_EXPIRES_DATE_TIME,
         ostra::kLatestCookieExpiry,
         INT64_MAX,
         false,
         false,
         0},
        // SameSite: any case; an unknown value resets to unspecified
        {"a=b; SameSite=lax",
         "a",
         "b",
         {},
         {},
         OSTRA_COOKIE_EXPIRES_SESSION,
         0,
         -1,
         false,
         false,
         OSTRA_COOKIE_SAME_SITE_LAX},
        {"a=b; samesite=NONE; Secure",
         "a",
         "b",
         {},
         {},
         OSTRA_COOKIE_EXPIRES_SESSION,
         0,
         -1,
         true,
         false,
         OSTRA_COOKIE_SAME_SITE_NONE},
        {"a=b; SameSite=Strict; SameSite=Bogus",
         "a",
         "b",
         {},
         {},
         OSTRA_COOKIE_EXPIRES_SESSION,
         0,
         -1,
         false,
         false,
         0},
        {"a=b; SameSite", "a", "b", {}, {}, OSTRA_COOKIE_EXPIRES_SESSION, 0, -1, false, false, 0},
        // Domain and Path: empty Domain ignored, a Path not starting with "/" is the default
        {"a=b; Domain=x.test; Domain=", "a", "b", "x.test", {}, OSTRA_COOKIE_EXPIRES_SESSION, 0, -1, false, false, 0},
        {"a=b; Path=/x; Path=rel", "a", "b", {}, {}, OSTRA_COOKIE_EXPIRES_SESSION, 0, -1, false, false, 0},
        {"a=b; Path=" + std::string(ostra::kMaxCookieAttributeValue, '/') + "x",
         "a",
         "b",
         {},
         {},
         OSTRA_COOKIE_EXPIRES_SESSION,
         0,
         -1,
         false,
         false,
         0},
        // name and value: trimmed, "=" in the value, no "=" at all, ISO 8859-1
        {"  sid = v=1 ; secure", "sid", "v=1", {}, {}, OSTRA_COOKIE_EXPIRES_SESSION, 0, -1, true, false, 0},
        {"lonely; HttpOnly", "", "lonely", {}, {}, OSTRA_COOKIE_EXPIRES_SESSION, 0, -1, false, true, 0},
        {"n=\xE9t\xE9", "n", "\xC3\xA9t\xC3\xA9", {}, {}, OSTRA_COOKIE_EXPIRES_SESSION, 0, -1, false, false, 0},
        {"n=v; Unknown=1; Partitioned", "n", "v", {}, {}, OSTRA_COOKIE_EXPIRES_SESSION, 0, -1, false, false, 0},
    };
    for (const auto& c : cases) {
        const auto cookie = ostra::parseSetCookie(c.header, received);
        ASSERT_TRUE(cookie) << c.header;
        EXPECT_EQ(cookie->name, c.name) << c.header;
        EXPECT_EQ(cookie->value, c.value) << c.header;
        EXPECT_EQ(cookie->domain, c.domain) << c.header;
        EXPECT_EQ(cookie->path, c.path) << c.header;
        EXPECT_EQ(cookie->expires.kind, c.expiresKind) << c.header;
        EXPECT_EQ(cookie->expires.seconds, c.expiresAt) << c.header;
        EXPECT_EQ(cookie->maxAge, c.maxAge) << c.header;
        EXPECT_EQ(cookie->secure, c.secure) << c.header;
        EXPECT_EQ(cookie->httpOnly, c.httpOnly) << c.header;
        EXPECT_EQ(cookie->sameSite, c.sameSite) << c.header;
    }
}

TEST(SetCookie, RawTextAndCookiesThatSetNothing)
{
    const auto cookie = ostra::parseSetCookie("  a=b; Path=/  ", std::nullopt);
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->raw, "a=b; Path=/");
    EXPECT_EQ(ostra::parseSetCookie("", std::nullopt), nullptr);
    EXPECT_EQ(ostra::parseSetCookie(" = ; Secure", std::nullopt), nullptr);

    // Without a reception time a Max-Age has no instant.
    const auto unknown = ostra::parseSetCookie("a=b; Max-Age=10; Expires=Thu, 01 Jan 1970 00:00:00 GMT", std::nullopt);
    EXPECT_EQ(unknown->expires.kind, OSTRA_COOKIE_EXPIRES_NONE);
    EXPECT_EQ(unknown->maxAge, 10);
}

std::optional<std::string> cookieText(ostra_str_ref ref)
{
    if (!ref.ptr)
        return std::nullopt;
    return std::string(ref.ptr, ref.len);
}

TEST(CookieAbi, VectorsOwnTheirCookies)
{
    const std::string header = "a=1; b";
    ostra_cookie_vec vec = ostra_cookie_vec_parse(reinterpret_cast<const uint8_t*>(header.data()), header.size(), false,
                                                  -1);
    ASSERT_EQ(vec.len, 2u);
    ostra_boxed_str raw = ostra_cookie_string(vec.ptr[1]);
    EXPECT_EQ(std::string(raw.ptr, raw.len), "b");
    ostra_boxed_str_free(raw.ptr, raw.len);
    EXPECT_EQ(cookieText(ostra_cookie_name(vec.ptr[1])), "");
    EXPECT_EQ(cookieText(ostra_cookie_value(vec.ptr[1])), "b");
    EXPECT_EQ(cookieText(ostra_cookie_domain(vec.ptr[0])), std::nullopt);
    EXPECT_EQ(ostra_cookie_max_age(vec.ptr[0]), -1);
    EXPECT_EQ(ostra_cookie_same_site(vec.ptr[0]), OSTRA_COOKIE_SAME_SITE_UNSPECIFIED);
    ostra_cookie_vec_free(&vec);
    EXPECT_EQ(vec.ptr, nullptr);

    const std::string set = "s=1; Max-Age=5; Domain=x.test; SameSite=None; Secure";
    vec = ostra_cookie_vec_parse(reinterpret_cast<const uint8_t*>(set.data()), set.size(), true, 100);
    ASSERT_EQ(vec.len, 1u);
    const ostra_cookie_expiration expires = ostra_cookie_expires(vec.ptr[0]);
    EXPECT_EQ(expires.kind, OSTRA_COOKIE_EXPIRES_DATE_TIME);
    EXPECT_EQ(expires.seconds, 105);
    EXPECT_EQ(cookieText(ostra_cookie_domain(vec.ptr[0])), "x.test");
    EXPECT_TRUE(ostra_cookie_secure(vec.ptr[0]));
    EXPECT_FALSE(ostra_cookie_http_only(vec.ptr[0]));
    EXPECT_EQ(ostra_cookie_same_site(vec.ptr[0]), OSTRA_COOKIE_SAME_SITE_NONE);
    ostra_cookie_vec_free(&vec);

    const std::string nothing = "=";
    vec = ostra_cookie_vec_parse(reinterpret_cast<const uint8_t*>(nothing.data()), nothing.size(), true, -1);
    EXPECT_EQ(vec.len, 0u);
    ostra_cookie_vec_free(&vec);
    ostra_cookie_vec_free(nullptr);
    EXPECT_EQ(ostra_cookie_string(nullptr).ptr, nullptr);
}

} // namespace
