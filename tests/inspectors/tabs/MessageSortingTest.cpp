#include "inspectors/MessageSorting.h"
#include "tests/inspectors/tabs/InspectorTestMessages.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::requestFromWire;
using testing::requestWithBody;
using testing::responseFromWire;

QStringList keys(const std::vector<const KeyValue*>& pairs)
{
    QStringList result;
    for (const KeyValue* pair : pairs)
        result.append(pair->key() + QLatin1Char('=') + pair->value());
    return result;
}

QStringList names(const std::vector<const HTTPCookie*>& cookies)
{
    QStringList result;
    for (const HTTPCookie* cookie : cookies)
        result.append(cookie->name());
    return result;
}

SortDescriptor by(const char* key, bool ascending = true)
{
    return SortDescriptor {QString::fromLatin1(key), ascending};
}

TEST(MessageSortingTest, HeadersByPlainStringOrderStable)
{
    const auto request = requestFromWire("GET / HTTP/1.1\r\nHost: h\r\naccept: 1\r\nSet-Cookie: b\r\nAccept: 2\r\n"
                                         "Content-Type: 3\r\nSet-Cookie: a\r\n\r\n");
    EXPECT_EQ(keys(sortedHeaders(*request, std::nullopt)),
              (QStringList {"Host=h", "accept=1", "Set-Cookie=b", "Accept=2", "Content-Type=3", "Set-Cookie=a"}));
    EXPECT_EQ(keys(sortedHeaders(*request, by("Domain"))), keys(sortedHeaders(*request, std::nullopt)))
        << "a key the table does not know";
    EXPECT_EQ(keys(sortedHeaders(*request, by("Name"))),
              (QStringList {"Accept=2", "Content-Type=3", "Host=h", "Set-Cookie=b", "Set-Cookie=a", "accept=1"}))
        << "upper case first; equal names keep wire order";
    EXPECT_EQ(keys(sortedHeaders(*request, by("Name", false))),
              (QStringList {"accept=1", "Set-Cookie=b", "Set-Cookie=a", "Host=h", "Content-Type=3", "Accept=2"}))
        << "descending is no reversal: equal names still keep wire order";
    const auto same = sortedHeaders(*request, by("Value"));
    EXPECT_EQ(same.front(), &request->headers().at(1)) << "rows are the message's own pairs";
}

TEST(MessageSortingTest, CookiesByTheTextTheirColumnShows)
{
    const auto response = responseFromWire("HTTP/1.1 200 OK\r\n"
                                           "Set-Cookie: a=1; Path=/; Secure; SameSite=Strict\r\n"
                                           "Set-Cookie: b=2; Domain=x.test; HttpOnly; SameSite=Lax\r\n"
                                           "Set-Cookie: c=3; Max-Age=3600; SameSite=None\r\n"
                                           "Set-Cookie: d=4; Secure\r\n"
                                           "Content-Length: 0\r\n\r\n");
    struct Case {
        SortDescriptor descriptor;
        QStringList order;
    };
    for (const Case& c : {Case {by("Domain"), {"b", "a", "c", "d"}}, Case {by("Domain", false), {"a", "c", "d", "b"}},
                          Case {by("Secure"), {"b", "c", "a", "d"}}, Case {by("HttpOnly", false), {"b", "a", "c", "d"}},
                          Case {by("SameSite"), {"b", "c", "a", "d"}}, Case {by("Path"), {"a", "b", "c", "d"}},
                          Case {by("Nonsense"), {"a", "b", "c", "d"}}}) {
        EXPECT_EQ(names(sortedCookies(*response, c.descriptor)), c.order) << c.descriptor.key.toStdString();
    }
    const HTTPCookie& c = response->cookies().at(2);
    EXPECT_EQ(cookieColumnText(c, QStringLiteral("Expires")), c.formattedMaxAge());
    EXPECT_EQ(cookieColumnText(c, QStringLiteral("Domain")), QStringLiteral("\u2014"));
    EXPECT_EQ(cookieColumnText(response->cookies().at(0), QStringLiteral("Secure")), QStringLiteral("\u2713"));
    EXPECT_EQ(cookieColumnText(response->cookies().at(1), QStringLiteral("Secure")), QString());
    EXPECT_EQ(cookieColumnText(c, QStringLiteral("Other")), std::nullopt);
}

TEST(MessageSortingTest, QueryAndFormPairsDecodedOrAsWritten)
{
    const auto request = requestFromWire("GET /p?a=1&b=x%20y&a=0&c=x+z HTTP/1.1\r\nHost: h\r\n\r\n");
    const RequestURL& url = *request->url();
    EXPECT_EQ(keys(sortedQueryPairs(url, by("Name"), true)), (QStringList {"a=1", "a=0", "b=x y", "c=x z"}));
    EXPECT_EQ(keys(sortedQueryPairs(url, by("Name", false), true)), (QStringList {"c=x z", "b=x y", "a=1", "a=0"}));
    // As written, the percent sign (0x25) sorts before the plus sign and the letters.
    EXPECT_EQ(keys(sortedQueryPairs(url, by("Value"), false)), (QStringList {"a=0", "a=1", "b=x%20y", "c=x+z"}));
    EXPECT_EQ(sortedQueryPairs(url, std::nullopt, true).front(), &url.queryPairs().front())
        << "the URL keeps its pair objects";

    const auto form = requestWithBody(
        "POST /f HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n", "b=2&a=x%20y&c=3");
    const auto decodedFields = form->body().asForm();
    ASSERT_TRUE(decodedFields);
    const auto decoded = sortedPairs(*decodedFields, by("Name"));
    EXPECT_EQ(decoded.at(0)->value(), QStringLiteral("x y"));
    EXPECT_EQ(decoded.at(0), &decodedFields->at(1)) << "rows point into the sorted list";
    const auto writtenFields = form->body().asFormEncoded();
    ASSERT_TRUE(writtenFields);
    const auto written = sortedPairs(*writtenFields, std::nullopt);
    EXPECT_EQ(written.at(1)->value(), QStringLiteral("x%20y"));
    EXPECT_EQ(written.front()->key(), QStringLiteral("b"));
}

TEST(MessageSortingTest, PlainStringOrder)
{
    EXPECT_TRUE(plainStringLess(QStringLiteral("Z"), QStringLiteral("a")));
    EXPECT_TRUE(plainStringLess(QStringLiteral("10"), QStringLiteral("9")));
    EXPECT_TRUE(plainStringLess(QString(), QStringLiteral(" ")));
    // By scalar value: U+FF5E comes before U+1F600, although its UTF-16 unit is larger.
    EXPECT_TRUE(plainStringLess(QStringLiteral("\uFF5E"), QString::fromUcs4(U"\U0001F600")));
    // Canonical form: e + combining acute equals é.
    EXPECT_FALSE(plainStringLess(QStringLiteral("e\u0301"), QStringLiteral("\u00E9")));
    EXPECT_FALSE(plainStringLess(QStringLiteral("\u00E9"), QStringLiteral("e\u0301")));
    EXPECT_TRUE(plainStringLess(QStringLiteral("z"), QStringLiteral("\u2014"))) << "the em dash after ASCII";
}

} // namespace
} // namespace vardun
