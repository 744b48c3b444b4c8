#include "mime/Mime.h"
#include "ostra.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using ostra::Mime;
using Opt = std::optional<std::string>;

TEST(MimeParse, ContentTypeValues)
{
    struct Case {
        std::string input;
        std::string string;
        std::string type;
        std::string subtype;
        Opt suffix;
        Opt charset;
    };
    const std::vector<Case> cases = {
        {"text/html", "text/html", "text", "html", {}, {}},
        {"  Text/HTML ; Charset=UTF-8 ", "text/html;charset=UTF-8", "text", "html", {}, "UTF-8"},
        {"text/plain;charset=\"utf-8\"", "text/plain;charset=utf-8", "text", "plain", {}, "utf-8"},
        {"image/svg+xml", "image/svg+xml", "image", "svg", "xml", {}},
        {"application/vnd.api+json; ext=\"a b\"",
         "application/vnd.api+json;ext=\"a b\"",
         "application",
         "vnd.api",
         "json",
         {}},
        {"application/x+", "application/x+", "application", "x+", {}, {}},
        // quoted values: escapes removed, the rest up to ';' ignored
        {"text/plain; x=\"a\\\"b\\\\c\" junk; charset=ascii",
         "text/plain;x=\"a\\\"b\\\\c\";charset=ascii",
         "text",
         "plain",
         {},
         "ascii"},
        {"text/plain; x=\"unterminated", "text/plain;x=unterminated", "text", "plain", {}, {}},
        {"text/plain; x=\"\"", "text/plain;x=\"\"", "text", "plain", {}, {}},
        // the first of repeated parameters wins; malformed ones are skipped
        {"text/plain; charset=a; CHARSET=b", "text/plain;charset=a", "text", "plain", {}, "a"},
        {"text/plain;;bare; =v; k=; sp ace=x; ok=1", "text/plain;ok=1", "text", "plain", {}, {}},
        {"text/plain; k = v", "text/plain", "text", "plain", {}, {}},
        // ISO 8859-1 bytes read as such
        {"text/plain; x=caf\xE9", "text/plain;x=\"caf\xC3\xA9\"", "text", "plain", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string essence = c.string.substr(0, c.string.find(';'));
        const auto check = [&](const Mime& mime) {
            EXPECT_EQ(mime.string(), c.string);
            EXPECT_EQ(mime.essence(), essence);
            EXPECT_EQ(mime.type(), c.type);
            EXPECT_EQ(mime.fullSubtype(), essence.substr(c.type.size() + 1));
            EXPECT_EQ(mime.subtype(), c.subtype);
            EXPECT_EQ(mime.suffix(), c.suffix);
            EXPECT_EQ(mime.charset(), c.charset);
        };
        auto original = std::make_unique<std::optional<Mime>>(Mime::parse(c.input));
        ASSERT_TRUE(*original);
        check(**original);
        // Parts survive a copy and a move of a Mime that is then gone.
        const Mime copy = **original;
        const Mime moved = std::move(**original);
        original.reset();
        check(copy);
        check(moved);
    }
}

TEST(MimeParse, ParametersReadUnescaped)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const auto pairs = [](const Mime& mime) {
        Pairs out;
        for (const auto& [name, value] : mime.parameters())
            out.emplace_back(name, value);
        return out;
    };
    const auto parsed = Mime::parse("text/plain; X=\"a\\\"b\\\\c\"; charset=ascii; e=\"\"; s=\"a b\"");
    ASSERT_TRUE(parsed);
    const Pairs expected {{"x", "a\"b\\c"}, {"charset", "ascii"}, {"e", ""}, {"s", "a b"}};
    EXPECT_EQ(pairs(*parsed), expected);
    EXPECT_EQ(parsed->parameter("X"), "a\"b\\c");
    EXPECT_EQ(parsed->parameter("e"), "");
    EXPECT_EQ(parsed->parameter("y"), std::nullopt);

    // A charset carried over to a later type with an escaped parameter.
    const auto extracted = Mime::extract({"text/html;charset=gbk", "text/html;x=\"q\\\"\""});
    ASSERT_TRUE(extracted);
    EXPECT_EQ(extracted->string(), "text/html;x=\"q\\\"\";charset=gbk");
    const Mime copy = *extracted;
    EXPECT_EQ(pairs(copy), (Pairs {{"x", "q\""}, {"charset", "gbk"}}));

    // A moved-from type reads as one without parameters, never past its bytes.
    Mime from = copy;
    const Mime to = std::move(from);
    EXPECT_EQ(pairs(to), (Pairs {{"x", "q\""}, {"charset", "gbk"}}));
    // NOLINTBEGIN(bugprone-use-after-move)
    EXPECT_TRUE(pairs(from).empty());
    EXPECT_EQ(from.parameter("charset"), std::nullopt);
    EXPECT_EQ(from.string(), "");
    // NOLINTEND(bugprone-use-after-move)
}

TEST(MimeParse, InvalidMediaTypes)
{
    for (const char* bad : {"", "   ", "text", "text/", "/html", "text /html", "text/ html", "te xt/html",
                            "text/html/x;", "t\"ext/html", "text/ht(ml"})
        EXPECT_FALSE(Mime::parse(bad)) << bad;
}

TEST(MimeExtract, LastValidTypeWinsAndKeepsAnEarlierCharset)
{
    struct Case {
        std::vector<std::string_view> values;
        Opt expected;
    };
    const std::vector<Case> cases = {
        {{"text/html;charset=gbk, text/html"}, "text/html;charset=gbk"},
        {{"text/html;charset=gbk", "text/plain"}, "text/plain"},
        {{"text/plain, */*"}, "text/plain"},
        {{"text/plain, bogus"}, "text/plain"},
        {{"text/html;x=\"a,b\""}, "text/html;x=\"a,b\""},
        // A comma inside a quoted string after an escaped quote, one after
        // it, an unclosed quote, tabs and spaces around a value.
        {{"text/html;x=\"a\\\",b\", text/css"}, "text/css"},
        {{"text/html;x=\"a\\\",b\""}, "text/html;x=\"a\\\",b\""},
        {{"text/html;x=\"a,b"}, "text/html;x=\"a,b\""},
        {{"text/plain, \t text/csv \t,"}, "text/csv"},
        {{",,text/xml"}, "text/xml"},
        {{"bogus", ""}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        const auto mime = Mime::extract(c.values);
        EXPECT_EQ(mime ? Opt(mime->string()) : Opt(), c.expected);
    }
}

std::optional<std::string> mimeText(ostra_str_ref ref)
{
    if (!ref.ptr)
        return std::nullopt;
    return std::string(ref.ptr, ref.len);
}

TEST(MimeAbi, KeptTextsAndParameters)
{
    const std::string input = "Application/Problem+JSON; Charset=\"utf-8\"";
    std::unique_ptr<ostra_mime, void (*)(ostra_mime*)> mime(
        ostra_mime_parse(reinterpret_cast<const uint8_t*>(input.data()), input.size()), &ostra_mime_free);
    ASSERT_TRUE(mime);
    EXPECT_EQ(mimeText(ostra_mime_string(mime.get())), "application/problem+json;charset=utf-8");
    EXPECT_EQ(mimeText(ostra_mime_essence_string(mime.get())), "application/problem+json");
    EXPECT_EQ(mimeText(ostra_mime_top_level_type(mime.get())), "application");
    EXPECT_EQ(mimeText(ostra_mime_subtype(mime.get())), "problem");
    EXPECT_EQ(mimeText(ostra_mime_suffix(mime.get())), "json");
    EXPECT_EQ(mimeText(ostra_mime_get_param(mime.get(), "CHARSET")), "utf-8");
    EXPECT_EQ(mimeText(ostra_mime_get_param(mime.get(), "boundary")), std::nullopt);

    const std::string bad = "nonsense";
    EXPECT_EQ(ostra_mime_parse(reinterpret_cast<const uint8_t*>(bad.data()), bad.size()), nullptr);
    ostra_mime_free(nullptr);
    EXPECT_EQ(ostra_mime_get_param(nullptr, "x").ptr, nullptr);
}

} // namespace
