#include "ffi/Boundary.h"
#include "ostra.h"
#include "url/Uri.h"
#include "url/UriHandle.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using ostra::test::takeText;

using ostra::Uri;
using Opt = std::optional<std::string>;

struct TargetCase {
    std::string method;
    std::string target;
    Opt host; // Host header
    std::string scheme;
    Uri::Form form;
    std::string string;
    std::string stringWithoutQuery;
    Opt expectedScheme;
    Opt expectedHost;
    std::optional<uint16_t> port;
    Opt hostPort;
    std::string path;
    Opt query;
    std::string pathAndQuery;
    Opt ipAddress;
    Opt registrableDomain;
};

TEST(UriFromRequestTarget, EveryTargetFormGivesItsParts)
{
    using F = Uri::Form;
    const std::vector<TargetCase> cases = {
        // origin-form: scheme and Host header in front of the target, case kept
        {"GET",
         "/a/b.json?x=1&y",
         "Example.COM",
         "https",
         F::origin,
         "https://Example.COM/a/b.json?x=1&y",
         "https://Example.COM/a/b.json",
         "https",
         "Example.COM",
         {},
         "Example.COM",
         "/a/b.json",
         "x=1&y",
         "/a/b.json?x=1&y",
         {},
         "example.com"},
        {"GET",
         "/p?",
         " example.com:8443 ",
         "https",
         F::origin,
         "https://example.com:8443/p?",
         "https://example.com:8443/p",
         "https",
         "example.com",
         8443,
         "example.com:8443",
         "/p",
         "",
         "/p?",
         {},
         "example.com"},
        {"GET",
         "/p",
         "[::1]:8080",
         "http",
         F::origin,
         "http://[::1]:8080/p",
         "http://[::1]:8080/p",
         "http",
         "[::1]",
         8080,
         "[::1]:8080",
         "/p",
         {},
         "/p",
         "::1",
         {}},
        {"GET",
         "/p",
         "example.com:80",
         "http",
         F::origin,
         "http://example.com:80/p",
         "http://example.com:80/p",
         "http",
         "example.com",
         80,
         "example.com",
         "/p",
         {},
         "/p",
         {},
         "example.com"},
        {"GET",
         "/p",
         "127.0.0.1:8080",
         "http",
         F::origin,
         "http://127.0.0.1:8080/p",
         "http://127.0.0.1:8080/p",
         "http",
         "127.0.0.1",
         8080,
         "127.0.0.1:8080",
         "/p",
         {},
         "/p",
         "127.0.0.1",
         {}},
        // a Host header but no scheme: the host is not in the text
        {"GET",
         "/p",
         "[::1]:8080",
         "",
         F::origin,
         "/p",
         "/p",
         {},
         "[::1]",
         8080,
         "[::1]:8080",
         "/p",
         {},
         "/p",
         "::1",
         {}},
        {"GET",
         "/p",
         "WWW.Example.COM",
         "",
         F::origin,
         "/p",
         "/p",
         {},
         "WWW.Example.COM",
         {},
         "WWW.Example.COM",
         "/p",
         {},
         "/p",
         {},
         "example.com"},
        // no Host header, or one that is not an authority: the target alone
        {"GET", "/p?q", {}, "http", F::origin, "/p?q", "/p", {}, {}, {}, {}, "/p", "q", "/p?q", {}, {}},
        {"GET", "/x", "bad host", "http", F::origin, "/x", "/x", {}, {}, {}, {}, "/x", {}, "/x", {}, {}},
        {"GET", "/x", "example.com:99999", "http", F::origin, "/x", "/x", {}, {}, {}, {}, "/x", {}, "/x", {}, {}},
        // absolute-form: the Host header is ignored
        {"GET",
         "http://www.Example.co.uk:8080/x?q#frag",
         "ignored.test",
         "https",
         F::absolute,
         "http://www.Example.co.uk:8080/x?q#frag",
         "http://www.Example.co.uk:8080/x",
         "http",
         "www.Example.co.uk",
         8080,
         "www.Example.co.uk:8080",
         "/x",
         "q",
         "/x?q",
         {},
         "example.co.uk"},
        {"GET",
         "http://example.com:80",
         {},
         "http",
         F::absolute,
         "http://example.com:80",
         "http://example.com:80",
         "http",
         "example.com",
         80,
         "example.com",
         "/",
         {},
         "/",
         {},
         "example.com"},
        {"GET",
         "HTTPS://EXAMPLE.COM:443/",
         {},
         "http",
         F::absolute,
         "HTTPS://EXAMPLE.COM:443/",
         "HTTPS://EXAMPLE.COM:443/",
         "HTTPS",
         "EXAMPLE.COM",
         443,
         "EXAMPLE.COM",
         "/",
         {},
         "/",
         {},
         "example.com"},
        {"GET",
         "https://example.com:80/",
         {},
         "http",
         F::absolute,
         "https://example.com:80/",
         "https://example.com:80/",
         "https",
         "example.com",
         80,
         "example.com:80",
         "/",
         {},
         "/",
         {},
         "example.com"},
        {"GET",
         "ws://example.com:80/socket",
         {},
         "http",
         F::absolute,
         "ws://example.com:80/socket",
         "ws://example.com:80/socket",
         "ws",
         "example.com",
         80,
         "example.com",
         "/socket",
         {},
         "/socket",
         {},
         "example.com"},
        {"GET",
         "http://user:pw@127.0.0.1/?a",
         {},
         "http",
         F::absolute,
         "http://user:pw@127.0.0.1/?a",
         "http://user:pw@127.0.0.1/",
         "http",
         "127.0.0.1",
         {},
         "127.0.0.1",
         "/",
         "a",
         "/?a",
         "127.0.0.1",
         {}},
        {"GET",
         "http://[fe80::1%25eth0]:81/",
         {},
         "http",
         F::absolute,
         "http://[fe80::1%25eth0]:81/",
         "http://[fe80::1%25eth0]:81/",
         "http",
         "[fe80::1%25eth0]",
         81,
         "[fe80::1%25eth0]:81",
         "/",
         {},
         "/",
         "fe80::1%25eth0",
         {}},
        {"GET",
         "http://www.example.com?q#f",
         {},
         "http",
         F::absolute,
         "http://www.example.com?q#f",
         "http://www.example.com",
         "http",
         "www.example.com",
         {},
         "www.example.com",
         "/",
         "q",
         "/?q",
         {},
         "example.com"},
        {"GET",
         "http://example.com:0081/",
         {},
         "http",
         F::absolute,
         "http://example.com:0081/",
         "http://example.com:0081/",
         "http",
         "example.com",
         81,
         "example.com:81",
         "/",
         {},
         "/",
         {},
         "example.com"},
        {"GET",
         "http://example.com:/x",
         {},
         "http",
         F::absolute,
         "http://example.com:/x",
         "http://example.com:/x",
         "http",
         "example.com",
         {},
         "example.com",
         "/x",
         {},
         "/x",
         {},
         "example.com"},
        // authority-form (CONNECT): no scheme, so no default port to drop
        {"CONNECT",
         "example.com:443",
         "other.test",
         "http",
         F::authority,
         "example.com:443",
         "example.com:443",
         {},
         "example.com",
         443,
         "example.com:443",
         "",
         {},
         "",
         {},
         "example.com"},
        {"CONNECT",
         "[2001:db8::1]:443",
         {},
         "http",
         F::authority,
         "[2001:db8::1]:443",
         "[2001:db8::1]:443",
         {},
         "[2001:db8::1]",
         443,
         "[2001:db8::1]:443",
         "",
         {},
         "",
         "2001:db8::1",
         {}},
        {"CONNECT",
         "[2001:db8::1:443",
         {},
         "http",
         F::authority,
         "[2001:db8::1:443",
         "[2001:db8::1:443",
         {},
         {},
         {},
         {},
         "",
         {},
         "",
         {},
         {}},
        // asterisk-form: the URL of the server, path "*"
        {"OPTIONS",
         "*",
         "example.com",
         "http",
         F::asterisk,
         "http://example.com",
         "http://example.com",
         "http",
         "example.com",
         {},
         "example.com",
         "*",
         {},
         "*",
         {},
         "example.com"},
        {"OPTIONS", "*", {}, "http", F::asterisk, "*", "*", {}, {}, {}, {}, "*", {}, "*", {}, {}},
        {"OPTIONS", "*", "[::1]:81", "", F::asterisk, "*", "*", {}, "[::1]", 81, "[::1]:81", "*", {}, "*", "::1", {}},
        // malformed targets are kept as written
        {"GET",
         "http://example.com:99999/",
         {},
         "http",
         F::origin,
         "http://example.com:99999/",
         "http://example.com:99999/",
         {},
         {},
         {},
         {},
         "http://example.com:99999/",
         {},
         "http://example.com:99999/",
         {},
         {}},
        {"GET",
         "http://[::1/",
         {},
         "http",
         F::origin,
         "http://[::1/",
         "http://[::1/",
         {},
         {},
         {},
         {},
         "http://[::1/",
         {},
         "http://[::1/",
         {},
         {}},
        {"GET",
         "foo",
         "example.com",
         "http",
         F::origin,
         "foo",
         "foo",
         {},
         "example.com",
         {},
         "example.com",
         "foo",
         {},
         "foo",
         {},
         "example.com"},
        // raw bytes that are not UTF-8 become escapes
        {"GET",
         "/caf\xE9?q=\xFF",
         "example.com",
         "http",
         F::origin,
         "http://example.com/caf%E9?q=%FF",
         "http://example.com/caf%E9",
         "http",
         "example.com",
         {},
         "example.com",
         "/caf%E9",
         "q=%FF",
         "/caf%E9?q=%FF",
         {},
         "example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        Uri::RequestContext context;
        context.method = c.method;
        if (c.host)
            context.host = *c.host;
        context.scheme = c.scheme;
        const auto check = [&c](const Uri& uri) {
            EXPECT_EQ(uri.form(), c.form);
            EXPECT_EQ(uri.string(), c.string);
            EXPECT_EQ(uri.stringWithoutQuery(), c.stringWithoutQuery);
            EXPECT_EQ(uri.scheme(), c.expectedScheme);
            EXPECT_EQ(uri.host(), c.expectedHost);
            EXPECT_EQ(uri.port(), c.port);
            EXPECT_EQ(uri.hostPort(), c.hostPort);
            EXPECT_EQ(uri.path(), c.path);
            EXPECT_EQ(uri.query(), c.query);
            EXPECT_EQ(uri.pathAndQuery(), c.pathAndQuery);
            EXPECT_EQ(uri.ipAddress(), c.ipAddress);
            EXPECT_EQ(uri.hostIsIP(), c.ipAddress.has_value());
            EXPECT_EQ(uri.registrableDomain(), c.registrableDomain);
        };
        auto original = std::make_unique<Uri>(Uri::fromRequestTarget(c.target, context));
        check(*original);
        // Parts survive a copy and a move of a URI that is then gone.
        const Uri copy = *original;
        const Uri moved = std::move(*original);
        original.reset();
        {
            SCOPED_TRACE("copy");
            check(copy);
        }
        {
            SCOPED_TRACE("moved");
            check(moved);
        }
    }
}

TEST(UriFromRequestTarget, LongUrlsKeepEveryPartAcrossTheTableWidths)
{
    // Short URLs keep their parts' places in 16-bit words: around 64 KiB of
    // text (and of text with the lower-cased domain appended) every part
    // must read back the same as on either side of it.
    Uri::RequestContext context;
    context.method = "GET";
    context.host = "WWW.Example.COM:8080";
    // 65487 is the longest text kept in 16-bit words, 65488 the shortest past it.
    for (size_t pathLength : {100, 65000, 65487, 65488, 65490, 65499, 65500, 70000}) {
        SCOPED_TRACE(pathLength);
        const std::string path = "/" + std::string(pathLength, 'a') + ".txt";
        Uri uri = Uri::fromRequestTarget(path + "?k=v", context);
        const auto check = [&](const Uri& u) {
            EXPECT_EQ(u.string(), "http://WWW.Example.COM:8080" + path + "?k=v");
            EXPECT_EQ(u.stringWithoutQuery(), "http://WWW.Example.COM:8080" + path);
            EXPECT_EQ(u.scheme(), "http");
            EXPECT_EQ(u.host(), "WWW.Example.COM");
            EXPECT_EQ(u.port(), 8080);
            EXPECT_EQ(u.hostPort(), "WWW.Example.COM:8080");
            EXPECT_EQ(u.path(), path);
            EXPECT_EQ(u.query(), "k=v");
            EXPECT_EQ(u.pathAndQuery(), path + "?k=v");
            EXPECT_EQ(u.extension(), "txt");
            EXPECT_EQ(u.registrableDomain(), "example.com");
            EXPECT_FALSE(u.ipAddress());
        };
        check(uri);
        Uri other = *Uri::parse("http://127.0.0.1/");
        other = uri;
        check(other);
        Uri moved = *Uri::parse("*");
        moved = std::move(uri);
        check(moved);
        // What is left behind reads as an empty path, and takes a URI again.
        EXPECT_EQ(uri.string(), "");
        EXPECT_EQ(uri.path(), "");
        EXPECT_FALSE(uri.host());
        uri = moved;
        check(uri);
    }
}

TEST(UriParse, RegistrableDomainComesFromThePublicSuffixList)
{
    const std::vector<std::pair<std::string, Opt>> cases = {
        {"http://www.example.co.uk/", "example.co.uk"},
        {"http://a.b.example.com/", "example.com"},
        {"http://WWW.Example.COM/", "example.com"},
        {"http://www.example.com./", "example.com"},
        {"http://user.github.io/", "user.github.io"}, // private section of the list
        {"http://co.uk/", {}},
        {"http://com/", {}},
        {"http://localhost:3000/", {}},
        {"http://127.0.0.1/", {}},
        {"http://[::1]/", {}},
        {"/only/a/path", {}},
    };
    for (const auto& [text, domain] : cases) {
        const auto uri = Uri::parse(text);
        ASSERT_TRUE(uri) << text;
        EXPECT_EQ(uri->registrableDomain(), domain) << text;
    }
}

TEST(UriParse, RejectsOnlyWhatCannotBeAUrl)
{
    for (const char* bad :
         {"", "example.com", "mailto:someone", "http://[zz]/", "http://h:65536/", "http://:80/", "http://a b/"})
        EXPECT_FALSE(Uri::parse(bad)) << bad;
    for (const char* good : {"/", "*", "/a?b#c", "http://h", "https://h:65535", "custom+x://h/p"})
        EXPECT_TRUE(Uri::parse(good)) << good;
}

TEST(UriParse, FilenameAndExtensionOfTheLastSegment)
{
    struct Case {
        std::string text;
        Opt filename;
        Opt extension;
    };
    const std::vector<Case> cases = {
        {"http://h/a/b.json?x=1.png", "b.json", "json"},
        {"http://h/a/", {}, {}},
        {"http://h", {}, {}},
        {"/.htaccess", ".htaccess", {}},
        {"/file.", "file.", {}},
        {"/archive.tar.gz", "archive.tar.gz", "gz"},
        {"/r%C3%A9sum%C3%A9.pdf", "r\xC3\xA9sum\xC3\xA9.pdf", "pdf"},
        {"/a%E9.txt", "a%E9.txt", "txt"},
        {"/dl;jsessionid=1.2", "dl", {}},
        {"/a+b.txt", "a+b.txt", "txt"},
        {"*", {}, {}},
    };
    for (const auto& c : cases) {
        const auto uri = Uri::parse(c.text);
        ASSERT_TRUE(uri) << c.text;
        EXPECT_EQ(uri->filename(), c.filename) << c.text;
        EXPECT_EQ(uri->extension(), c.extension) << c.text;
    }
}

TEST(UriParse, QueryPairsAsWrittenAndDecoded)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string text;
        Pairs encoded;
        Pairs decoded;
    };
    const std::vector<Case> cases = {
        {"/?a=1&b=2", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "2"}}},
        {"/?a=1&&b&", {{"a", "1"}, {"b", ""}}, {{"a", "1"}, {"b", ""}}},
        {"/?q=hello+world%21&x=%ZZ", {{"q", "hello+world%21"}, {"x", "%ZZ"}}, {{"q", "hello world!"}, {"x", "%ZZ"}}},
        {"/?k=a=b&=v", {{"k", "a=b"}, {"", "v"}}, {{"k", "a=b"}, {"", "v"}}},
        {"/?n=%E9&m=%C3%A9", {{"n", "%E9"}, {"m", "%C3%A9"}}, {{"n", "%E9"}, {"m", "\xC3\xA9"}}},
        {"/?a%26b=c%3Dd", {{"a%26b", "c%3Dd"}}, {{"a&b", "c=d"}}},
        {"/?", {}, {}},
        {"/", {}, {}},
    };
    for (const auto& c : cases) {
        const auto uri = Uri::parse(c.text);
        ASSERT_TRUE(uri) << c.text;
        Pairs encoded;
        for (const auto& p : uri->encodedQueryPairs())
            encoded.emplace_back(p.key, p.value);
        Pairs decoded;
        for (const auto& p : uri->queryPairs())
            decoded.emplace_back(p.key, p.value);
        EXPECT_EQ(encoded, c.encoded) << c.text;
        EXPECT_EQ(decoded, c.decoded) << c.text;
    }
}

// The C surface: kept texts point into the handle, vectors are released.
std::optional<std::string> text(ostra_str_ref ref)
{
    if (!ref.ptr)
        return std::nullopt;
    return std::string(ref.ptr, ref.len);
}

using UriHandle = std::unique_ptr<ostra_uri, void (*)(ostra_uri*)>;

UriHandle parseHandle(std::string_view s)
{
    ostra_error* err = nullptr;
    UriHandle uri(ostra_uri_parse(reinterpret_cast<const uint8_t*>(s.data()), s.size(), &err), &ostra_uri_free);
    EXPECT_EQ(err, nullptr) << s;
    ostra_error_free(err);
    return uri;
}

TEST(UriAbi, PartsAndPairsThroughTheHandle)
{
    const UriHandle uri = parseHandle("https://Example.com:8443/p/x.txt?a=1+2&b");
    ASSERT_TRUE(uri);
    EXPECT_EQ(takeText(ostra_uri_string(uri.get())), "https://Example.com:8443/p/x.txt?a=1+2&b");
    EXPECT_EQ(takeText(ostra_uri_string_no_query(uri.get())), "https://Example.com:8443/p/x.txt");
    const ostra_str_ref whole = ostra_uri_string_ref(uri.get());
    EXPECT_EQ(std::string_view(whole.ptr, whole.len), "https://Example.com:8443/p/x.txt?a=1+2&b");
    EXPECT_TRUE(ostra_uri_has_scheme(uri.get()));
    EXPECT_EQ(text(ostra_uri_scheme(uri.get())), "https");
    EXPECT_TRUE(ostra_uri_has_port(uri.get()));
    EXPECT_EQ(ostra_uri_port(uri.get()), 8443);
    EXPECT_EQ(text(ostra_uri_hostport(uri.get())), "Example.com:8443");
    EXPECT_TRUE(ostra_uri_has_query(uri.get()));
    EXPECT_EQ(text(ostra_uri_extension(uri.get())), "txt");
    EXPECT_EQ(takeText(ostra_uri_filename(uri.get())), "x.txt");
    EXPECT_EQ(text(ostra_uri_etld_plus1(uri.get())), "example.com");
    EXPECT_FALSE(ostra_uri_host_is_ip(uri.get()));
    EXPECT_EQ(text(ostra_uri_ipaddr(uri.get())), std::nullopt);

    ostra_uri_query_pair_vec decoded {};
    ostra_uri_query_pairs(uri.get(), &decoded);
    ASSERT_EQ(decoded.len, 2u);
    EXPECT_EQ(std::string(decoded.ptr[0].value, decoded.ptr[0].value_len), "1 2");
    EXPECT_EQ(std::string(decoded.ptr[1].key, decoded.ptr[1].key_len), "b");
    EXPECT_EQ(decoded.ptr[1].value_len, 0u);
    ostra_uri_query_pair_vec_free(&decoded);
    EXPECT_EQ(decoded.ptr, nullptr);

    ostra_uri_query_pair_ref_vec encoded {};
    ostra_uri_query_pairs_encoded(uri.get(), &encoded);
    ASSERT_EQ(encoded.len, 2u);
    const auto query = ostra_uri_query(uri.get());
    // As written: a view into the URI's own query text.
    EXPECT_EQ(encoded.ptr[0].key, query.ptr);
    EXPECT_EQ(std::string(encoded.ptr[0].value, encoded.ptr[0].value_len), "1+2");
    ostra_uri_query_pair_ref_vec_free(&encoded);

    const UriHandle bare = parseHandle("/plain");
    ostra_uri_query_pairs(bare.get(), &decoded);
    EXPECT_EQ(decoded.len, 0u);
    ostra_uri_query_pair_vec_free(&decoded);
    EXPECT_FALSE(ostra_uri_has_port(bare.get()));
    EXPECT_EQ(ostra_uri_port(bare.get()), 0);
    EXPECT_EQ(text(ostra_uri_host(bare.get())), std::nullopt);
    EXPECT_EQ(text(ostra_uri_query(bare.get())), std::nullopt);
    EXPECT_EQ(text(ostra_uri_path(bare.get())), "/plain");
}

TEST(UriAbi, ParseFailureSetsTheSlotAndNullIsHarmless)
{
    ostra_error* err = nullptr;
    const std::string bad = "http://h:0x50/";
    EXPECT_EQ(ostra_uri_parse(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), &err), nullptr);
    ASSERT_NE(err, nullptr);
    ostra_error_free(err);

    ostra_uri_free(nullptr);
    EXPECT_EQ(ostra_uri_string(nullptr).ptr, nullptr);
    EXPECT_EQ(ostra_uri_string_ref(nullptr).ptr, nullptr);
    EXPECT_EQ(ostra_uri_path(nullptr).ptr, nullptr);
    ostra_uri_query_pair_vec_free(nullptr);
    ostra_uri_query_pair_ref_vec_free(nullptr);
}

TEST(UriAbi, RequestTargetSeamAndInternalHandles)
{
    const std::string target = "/x?y";
    UriHandle fromTarget(ostra_uri_from_request_target("GET", reinterpret_cast<const uint8_t*>(target.data()),
                                                       target.size(), "h.example", "https"),
                         &ostra_uri_free);
    EXPECT_EQ(takeText(ostra_uri_string(fromTarget.get())), "https://h.example/x?y");
    UriHandle noHost(ostra_uri_from_request_target("GET", reinterpret_cast<const uint8_t*>(target.data()),
                                                   target.size(), nullptr, "https"),
                     &ostra_uri_free);
    EXPECT_FALSE(ostra_uri_has_scheme(noHost.get()));

    // The message model makes handles from its own URIs.
    UriHandle made(ostra::makeUriHandle(*Uri::parse("http://[::1]:80/")), &ostra_uri_free);
    EXPECT_TRUE(ostra_uri_host_is_ip(made.get()));
    EXPECT_EQ(text(ostra_uri_ipaddr(made.get())), "::1");
    EXPECT_EQ(text(ostra_uri_hostport(made.get())), "[::1]");
}

} // namespace
