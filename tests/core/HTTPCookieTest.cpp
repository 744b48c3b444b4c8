#include "core/flows/HTTPCookie.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vardun {
namespace {

// Owns a parsed cookie vector, as a message's vector owns its cookies.
class Cookies {
public:
    Cookies(std::string_view header, bool setCookie, int64_t receivedAt = -1)
        : vec_(ostra_cookie_vec_parse(reinterpret_cast<const uint8_t*>(header.data()), header.size(), setCookie,
                                      receivedAt))
    {
    }
    ~Cookies() { ostra_cookie_vec_free(&vec_); }
    size_t size() const { return vec_.len; }
    const ostra_cookie* operator[](size_t i) const { return vec_.ptr[i]; }

private:
    ostra_cookie_vec vec_;
};

TEST(HTTPCookie, RequestCookiesNeverReportAttributes)
{
    const Cookies pairs("a=1; lonely; n=caf\xE9", false);
    ASSERT_EQ(pairs.size(), 3u);
    const HTTPCookie first = HTTPCookie::fromRequestCookie(pairs[0]);
    EXPECT_EQ(first.string(), "a=1");
    EXPECT_EQ(first.description(), "a=1");
    EXPECT_EQ(first.name(), "a");
    EXPECT_EQ(first.value(), "1");
    const HTTPCookie lonely = HTTPCookie::fromRequestCookie(pairs[1]);
    EXPECT_EQ(lonely.name(), "");
    EXPECT_EQ(lonely.value(), "lonely");
    EXPECT_EQ(HTTPCookie::fromRequestCookie(pairs[2]).value(), QStringLiteral("caf\u00e9"));

    // Even over a cookie that has them.
    const Cookies set("s=1; Domain=x.test; Path=/; Max-Age=5; Secure; HttpOnly; SameSite=Lax", true, 100);
    const HTTPCookie asRequest = HTTPCookie::fromRequestCookie(set[0]);
    EXPECT_EQ(asRequest.domain(), std::nullopt);
    EXPECT_EQ(asRequest.path(), std::nullopt);
    EXPECT_EQ(asRequest.expiration(), std::nullopt);
    EXPECT_EQ(asRequest.maxAge(), std::nullopt);
    EXPECT_EQ(asRequest.sameSitePolicy(), std::nullopt);
    EXPECT_FALSE(asRequest.isSecure());
    EXPECT_FALSE(asRequest.isHTTPOnly());
}

TEST(HTTPCookie, ResponseCookieAttributes)
{
    const Cookies set("s=\xE9t\xE9; Domain=.x.test; Path=/app; Max-Age=5; Secure; HttpOnly; SameSite=None", true, 100);
    const HTTPCookie c = HTTPCookie::fromResponseCookie(set[0]);
    EXPECT_EQ(c.string(), QStringLiteral("s=\u00e9t\u00e9; Domain=.x.test; Path=/app; Max-Age=5; Secure; HttpOnly; "
                                         "SameSite=None"));
    EXPECT_EQ(c.name(), "s");
    EXPECT_EQ(c.value(), QStringLiteral("\u00e9t\u00e9"));
    EXPECT_EQ(c.domain(), std::optional<QString>(".x.test"));
    EXPECT_EQ(c.path(), std::optional<QString>("/app"));
    EXPECT_EQ(c.expiration(), HTTPCookieExpiration::dateTime(QDateTime::fromSecsSinceEpoch(105, Qt::UTC)));
    EXPECT_EQ(c.maxAge(), Duration(std::chrono::seconds(5)));
    EXPECT_TRUE(c.isSecure());
    EXPECT_TRUE(c.isHTTPOnly());
    EXPECT_EQ(c.sameSitePolicy(), HTTPCookieSameSitePolicy::none);
    EXPECT_EQ(rawValue(*c.sameSitePolicy()), "None");
}

TEST(HTTPCookie, ExpirationMaxAgeAndSameSiteValues)
{
    struct Case {
        std::string header;
        std::optional<HTTPCookieExpiration> expiration;
        std::optional<Duration> maxAge;
        std::optional<HTTPCookieSameSitePolicy> sameSite;
    };
    using std::chrono::seconds;
    const std::vector<Case> cases = {
        {"a=b", HTTPCookieExpiration::session(), {}, {}},
        {"a=b; Max-Age=0",
         HTTPCookieExpiration::dateTime(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC)),
         Duration(seconds(0)),
         {}},
        {"a=b; Max-Age=-1",
         HTTPCookieExpiration::dateTime(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC)),
         Duration(seconds(0)),
         {}},
        {"a=b; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
         HTTPCookieExpiration::dateTime(QDateTime::fromSecsSinceEpoch(0, Qt::UTC)),
         {},
         {}},
        {"a=b; SameSite=Strict", HTTPCookieExpiration::session(), {}, HTTPCookieSameSitePolicy::strict},
        {"a=b; SameSite=lax", HTTPCookieExpiration::session(), {}, HTTPCookieSameSitePolicy::lax},
        {"a=b; SameSite=Other", HTTPCookieExpiration::session(), {}, {}},
    };
    for (const auto& c : cases) {
        const Cookies set(c.header, true, 1000);
        ASSERT_EQ(set.size(), 1u);
        const HTTPCookie cookie = HTTPCookie::fromResponseCookie(set[0]);
        EXPECT_EQ(cookie.expiration(), c.expiration) << c.header;
        EXPECT_EQ(cookie.maxAge(), c.maxAge) << c.header;
        EXPECT_EQ(cookie.sameSitePolicy(), c.sameSite) << c.header;
    }
    // A Max-Age without a reception time has no instant.
    const Cookies unknown("a=b; Max-Age=60", true);
    EXPECT_EQ(HTTPCookie::fromResponseCookie(unknown[0]).expiration(), std::nullopt);
}

TEST(HTTPCookie, DisplayTexts)
{
    EXPECT_EQ(HTTPCookieExpiration::session().description(), "Session");
    EXPECT_EQ(HTTPCookieExpiration::dateTime(QDateTime::fromSecsSinceEpoch(0, Qt::UTC)).description(),
              "1970-01-01T00:00:00Z");
    EXPECT_EQ(HTTPCookieExpiration::dateTime(QDateTime::fromSecsSinceEpoch(1445412480, Qt::UTC)).description(),
              "2015-10-21T07:28:00Z");

    const std::vector<std::pair<std::string, std::optional<QString>>> cases = {
        {"90061", "1 day"}, // one day, one hour, one minute and one second
        {"172800", "2 days"}, {"3600", "1 hour"}, {"3599", "59 minutes"},
        {"61", "1 minute"},   {"1", "1 second"},  {"0", "0 seconds"},
    };
    for (const auto& [maxAge, text] : cases) {
        const Cookies set("a=b; Max-Age=" + maxAge, true);
        EXPECT_EQ(HTTPCookie::fromResponseCookie(set[0]).formattedMaxAge(), text) << maxAge;
    }
    const Cookies none("a=b", true);
    EXPECT_EQ(HTTPCookie::fromResponseCookie(none[0]).formattedMaxAge(), std::nullopt);

    EXPECT_EQ(fromRawValue<HTTPCookieSameSitePolicy>("None"), HTTPCookieSameSitePolicy::none);
    EXPECT_EQ(fromRawValue<HTTPCookieSameSitePolicy>("none"), std::nullopt);
}

} // namespace
} // namespace vardun
