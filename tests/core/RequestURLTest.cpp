#include "core/handles/EngineBoxedString.h"
#include "core/handles/LiteralString.h"
#include "core/flows/PercentEncoding.h"
#include "core/flows/RequestURL.h"

#include <gtest/gtest.h>

#include <memory>

namespace vardun {
namespace {

std::unique_ptr<RequestURL> url(const char* method, std::string_view target, const char* host,
                                const char* scheme = "http")
{
    return std::make_unique<RequestURL>(ostra_uri_from_request_target(
        method, reinterpret_cast<const uint8_t*>(target.data()), target.size(), host, scheme));
}

std::unique_ptr<RequestURL> url(std::string_view text)
{
    ostra_error* err = nullptr;
    ostra_uri* uri = ostra_uri_parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &err);
    EXPECT_EQ(err, nullptr) << text;
    ostra_error_free(err);
    return std::make_unique<RequestURL>(uri);
}

using Opt = std::optional<QString>;

TEST(RequestURL, SchemeAndHostReadInLowerCaseWhileTheTextKeepsItsCase)
{
    const auto u = url("HTTPS://WWW.Example.CO.UK:8443/A/B.Json?Q=1&r=a+b");
    EXPECT_EQ(u->string(), "HTTPS://WWW.Example.CO.UK:8443/A/B.Json?Q=1&r=a+b");
    EXPECT_EQ(u->lowercasedString(), "https://www.example.co.uk:8443/a/b.json?q=1&r=a+b");
    EXPECT_EQ(u->debugDescription(), u->string());
    EXPECT_EQ(u->stringWithoutQuery(), "HTTPS://WWW.Example.CO.UK:8443/A/B.Json");
    EXPECT_TRUE(u->hasScheme());
    EXPECT_EQ(u->scheme(), Opt("https"));
    EXPECT_EQ(u->hostname(), Opt("www.example.co.uk"));
    EXPECT_EQ(u->port(), std::optional<uint16_t>(8443));
    EXPECT_EQ(u->hostPort(), Opt("www.example.co.uk:8443"));
    EXPECT_EQ(u->origin(), Opt("https://www.example.co.uk:8443"));
    EXPECT_EQ(u->path(), "/A/B.Json");
    EXPECT_TRUE(u->hasQuery());
    EXPECT_EQ(u->query(), Opt("Q=1&r=a+b"));
    EXPECT_EQ(u->pathAndQuery(), "/A/B.Json?Q=1&r=a+b");
    EXPECT_EQ(u->pathExtension(), Opt("Json"));
    EXPECT_EQ(u->filename(), Opt("B.Json"));
    EXPECT_EQ(u->eTldPlus1(), Opt("example.co.uk"));
    EXPECT_EQ(u->rootHost(), Opt("example.co.uk"));
    EXPECT_FALSE(u->hostIsIPAddress());
    EXPECT_TRUE(u->isHTTPFamilyURL());
    EXPECT_FALSE(u->isAsteriskForm());
    EXPECT_EQ(u->queryPairs(), (std::vector<KeyValue> {{"Q", "1"}, {"r", "a b"}}));
    EXPECT_EQ(u->encodedQueryPairs(), (std::vector<KeyValue> {{"Q", "1"}, {"r", "a+b"}}));
}

TEST(RequestURL, StringBytesAreTheTextsUTF8WhetherOrNotTheTextWasMade)
{
    // Read before and after string(): the sort keys of Full URL are these
    // bytes, and must order as the texts do.
    for (const std::string_view target : {std::string_view("/A/b?q=1"), std::string_view("/caf\xc3\xa9/\xe2\x80\xa6"),
                                          std::string_view("/\xf0\x9f\x98\x80?x=\xc3\xa9"),
                                          std::string_view("/\xff\xfe"), std::string_view("/a\xc3")}) {
        for (const bool madeFirst : {false, true}) {
            const auto u = url("GET", target, "Example.test", "https");
            std::string before = "prefix";
            if (madeFirst)
                (void)u->string();
            u->appendStringBytes(before);
            std::string expected = "prefix";
            appendLiteralBytes(u->string(), expected);
            EXPECT_EQ(before, expected) << target << (madeFirst ? ", text made first" : "");
        }
    }
}

TEST(RequestURL, DerivedPartsPerKindOfTarget)
{
    struct Case {
        const char* name;
        std::unique_ptr<RequestURL> url;
        Opt origin;
        Opt rootHost;
        Opt literalIPAddress;
        std::optional<uint16_t> port;
        bool httpFamily;
        bool asterisk;
    };
    std::vector<Case> cases;
    cases.push_back({"IPv6 literal", url("http://[2001:DB8::1]:8080/"), "http://[2001:db8::1]:8080", "2001:db8::1",
                     "2001:db8::1", 8080, true, false});
    cases.push_back(
        {"IPv4 literal", url("GET", "/", "10.0.0.1:80"), "http://10.0.0.1", "10.0.0.1", "10.0.0.1", 80, true, false});
    cases.push_back({"no registrable domain",
                     url("http://localhost:3000/"),
                     "http://localhost:3000",
                     "localhost",
                     {},
                     3000,
                     true,
                     false});
    cases.push_back({"path-only target", url("GET", "/only/path", nullptr), {}, {}, {}, {}, false, false});
    cases.push_back(
        {"CONNECT", url("CONNECT", "Api.Example.com:443", nullptr), {}, "example.com", {}, 443, false, false});
    cases.push_back({"OPTIONS *",
                     url("OPTIONS", "*", "example.com", "https"),
                     "https://example.com",
                     "example.com",
                     {},
                     {},
                     true,
                     true});
    cases.push_back({"other scheme",
                     url("ftp://files.example.com/x"),
                     "ftp://files.example.com",
                     "example.com",
                     {},
                     {},
                     false,
                     false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.url->origin(), c.origin);
        EXPECT_EQ(c.url->rootHost(), c.rootHost);
        EXPECT_EQ(c.url->literalIPAddress(), c.literalIPAddress);
        // Answered from what literalIPAddress() found.
        EXPECT_EQ(c.url->hostIsIPAddress(), c.literalIPAddress.has_value());
        EXPECT_EQ(c.url->port(), c.port);
        EXPECT_EQ(c.url->isHTTPFamilyURL(), c.httpFamily);
        EXPECT_EQ(c.url->isAsteriskForm(), c.asterisk);
    }
}

TEST(RequestURL, AbsentPartsAndTheWritableOrigin)
{
    const auto u = url("GET", "/dir/", nullptr);
    EXPECT_FALSE(u->hasScheme());
    EXPECT_EQ(u->scheme(), std::nullopt);
    EXPECT_EQ(u->hostname(), std::nullopt);
    EXPECT_EQ(u->hostPort(), std::nullopt);
    EXPECT_FALSE(u->hasQuery());
    EXPECT_EQ(u->query(), std::nullopt);
    EXPECT_EQ(u->filename(), std::nullopt);
    EXPECT_EQ(u->pathExtension(), std::nullopt);
    EXPECT_TRUE(u->queryPairs().empty());
    EXPECT_TRUE(u->encodedQueryPairs().empty());
    EXPECT_EQ(u->origin(), std::nullopt);

    u->setOrigin(QStringLiteral("https://written.example"));
    EXPECT_EQ(u->origin(), Opt("https://written.example"));
    const auto v = url("http://example.com/");
    EXPECT_EQ(v->origin(), Opt("http://example.com"));
    v->setOrigin(std::nullopt);
    EXPECT_EQ(v->origin(), std::nullopt);
}

TEST(PercentEncodingFunctions, FormFieldsAndQueryPartsComeBack)
{
    const QString field = QStringLiteral("name & value = 100% \u00e9t\u00e9 +");
    const QString encoded = formURLEncodedPartPercentEncode(field);
    EXPECT_EQ(encoded, "name+%26+value+%3D+100%25+%C3%A9t%C3%A9+%2B");
    EXPECT_EQ(formURLEncodedPartPercentDecode(encoded), field);
    EXPECT_EQ(urlQueryPartPercentEncode(field), "name%20%26%20value%20%3D%20100%25%20%C3%A9t%C3%A9%20%2B");
    EXPECT_EQ(urlQueryPartPercentDecode(urlQueryPartPercentEncode(field)), field);
    // The viewer shows what cannot be decoded as it was written.
    EXPECT_EQ(urlQueryPartPercentDecode("a+b%zz%E9"), "a+b%zz%E9");
    EXPECT_EQ(urlQueryPartPercentDecode(QString()), QString());
}

TEST(EngineBoxedString, CopiesTheUTF8Bytes)
{
    const ostra_boxed_str boxed = makeEngineBoxedString(QStringLiteral("Vardun \u00e9"));
    ASSERT_NE(boxed.ptr, nullptr);
    EXPECT_EQ(std::string(boxed.ptr, boxed.len), "Vardun \xC3\xA9");
    ostra_boxed_str_free(boxed.ptr, boxed.len);
    const ostra_boxed_str empty = makeEngineBoxedString(QString());
    EXPECT_NE(empty.ptr, nullptr);
    EXPECT_EQ(empty.len, 0u);
    ostra_boxed_str_free(empty.ptr, empty.len);
}

} // namespace
} // namespace vardun
