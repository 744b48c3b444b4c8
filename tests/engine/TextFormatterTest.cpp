#include "ffi/Boundary.h"
#include "format/Formatter.h"
#include "format/Markdown.h"
#include "format/OutputLimit.h"
#include "text/Utf8.h"
#include "mime/ResourceType.h"
#include "ostra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Printer = std::function<std::string(std::string_view, const ostra::FormatOptions&)>;

struct Golden {
    const char* name;
    std::string input;
    ostra::FormatOptions options;
    std::string expected;
};

void checkGoldens(const Printer& printer, const std::vector<Golden>& goldens)
{
    for (const auto& g : goldens) {
        std::string got;
        try {
            got = printer(g.input, g.options);
        } catch (const std::exception& e) {
            got = std::string("error: ") + e.what();
        }
        EXPECT_EQ(got, g.expected) << g.name;
    }
}

struct Failure {
    std::string input;
    std::string messagePart;
};

void checkFailures(const Printer& printer, const std::vector<Failure>& failures, const std::string& prefix)
{
    for (const auto& f : failures) {
        std::string message;
        try {
            printer(f.input, ostra::FormatOptions {});
        } catch (const ostra::EngineFailure& e) {
            message = e.message();
        }
        EXPECT_NE(message.find(f.messagePart), std::string::npos) << f.input << " gave: " << message;
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    }
}

const ostra::FormatOptions kTwo {false, 2, 80};

TEST(JsonFormatter, Goldens)
{
    const std::string mixed = R"({"a":1,"b":[1,2,3],"c":{},"d":[ ],"e":{"f":[{"g":null}]},"h":"x\u00e9"})";
    checkGoldens(&ostra::formatJson,
                 {
                     {"two spaces", mixed, kTwo,
                      "{\n"
                      "  \"a\": 1,\n"
                      "  \"b\": [1, 2, 3],\n"
                      "  \"c\": {},\n"
                      "  \"d\": [],\n"
                      "  \"e\": {\n"
                      "    \"f\": [\n"
                      "      {\n"
                      "        \"g\": null\n"
                      "      }\n"
                      "    ]\n"
                      "  },\n"
                      "  \"h\": \"x\\u00e9\"\n"
                      "}"},
                     {"no line width keeps nothing on one line",
                      R"({"b":[1,2]})",
                      {false, 2, 0},
                      "{\n  \"b\": [\n    1,\n    2\n  ]\n}"},
                     {"tabs",
                      R"({"a":[1,{"b":2}]})",
                      {true, 4, 80},
                      "{\n\t\"a\": [\n\t\t1,\n\t\t{\n\t\t\t\"b\": 2\n\t\t}\n\t]\n}"},
                     {"fits the width exactly", R"({"key":[100,200]})", {false, 2, 19}, "{\n  \"key\": [100, 200]\n}"},
                     {"one column too wide",
                      R"({"key":[100,200]})",
                      {false, 2, 18},
                      "{\n  \"key\": [\n    100,\n    200\n  ]\n}"},
                     {"tabs count as the indent width",
                      R"({"key":[100,200]})",
                      {true, 8, 24},
                      "{\n\t\"key\": [\n\t\t100,\n\t\t200\n\t]\n}"},
                     {"number text and duplicates kept", "{\"n\":1.0e+10, \"n\" : -0,\"s\":\"\\/\"}", kTwo,
                      "{\n  \"n\": 1.0e+10,\n  \"n\": -0,\n  \"s\": \"\\/\"\n}"},
                     {"scalar root", "  \"s\"  ", kTwo, "\"s\""},
                     {"indent 0", "[[]]", {false, 0, 0}, "[\n[]\n]"},
                 });
    checkFailures(&ostra::formatJson, {{"{\"a\":}", "expected a value at line 1, column 6"}, {"", "empty"}},
                  "invalid JSON: ");
}

TEST(JsonFormatter, OptionsAreClampedAtTheBoundary)
{
    const std::string text = "[[1]]";
    ostra_error* err = nullptr;
    const ostra_boxed_str out = ostra_format_json(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                                  {false, 4'000'000'000u, 0}, &err);
    ASSERT_EQ(err, nullptr);
    EXPECT_EQ(std::string(out.ptr, out.len),
              "[\n" + std::string(16, ' ') + "[\n" + std::string(32, ' ') + "1\n" + std::string(16, ' ') + "]\n]");
    ostra_boxed_str_free(out.ptr, out.len);

    // A C caller may leave any non-zero byte in the bool.
    ostra_formatting_options tabs {false, 2, 0};
    const uint8_t two = 2;
    std::memcpy(&tabs.use_tabs, &two, 1);
    EXPECT_TRUE(ostra::FormatOptions::from(tabs).useTabs);
    const ostra_boxed_str tabbed = ostra_format_json(reinterpret_cast<const uint8_t*>(text.data()), text.size(), tabs,
                                                     &err);
    ASSERT_EQ(err, nullptr);
    EXPECT_EQ(std::string(tabbed.ptr, tabbed.len), "[\n\t[\n\t\t1\n\t]\n]");
    ostra_boxed_str_free(tabbed.ptr, tabbed.len);
}

TEST(JsonFormatter, QueryResultsPrintLikeArrays)
{
    ostra_error* err = nullptr;
    const std::string doc = R"({"a": [{"x": 1}], "b": 2, "c": 3})";
    ostra_json_value* root = ostra_parse_json(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), &err);
    ostra_json_value* result = ostra_json_query(root, "$.*", &err);
    ostra_json_value* scalars = ostra_json_query(root, "$['b','c']", &err);
    ASSERT_EQ(err, nullptr);
    const auto pretty = [](const ostra_json_value* v) {
        const ostra_boxed_str s = ostra_json_to_string_formatted(v, {false, 2, 80});
        std::string out(s.ptr, s.len);
        ostra_boxed_str_free(s.ptr, s.len);
        return out;
    };
    EXPECT_EQ(pretty(result), "[\n  [\n    {\n      \"x\": 1\n    }\n  ],\n  2,\n  3\n]");
    EXPECT_EQ(pretty(scalars), "[2, 3]");
    ostra_web_string* web = ostra_json_to_web_string_formatted(scalars, {false, 2, 80});
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(ostra_web_string_len(web), 6u);
    ostra_web_string_free(web);
    ostra_json_value_free(scalars);
    ostra_json_value_free(result);
    ostra_json_value_free(root);
}

std::string repeated(std::string_view unit, size_t count)
{
    std::string out;
    out.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

// Deep and wide: 100000 lines at the deepest level, 16 columns a level.
// Indented in full that is 800 MB; even capped at 64 levels it is past
// the 64 MiB floor of the output limit.
TEST(PrettyPrinters, HostileNestingHitsTheOutputLimit)
{
    const size_t lines = 100'000;
    const std::string json = repeated("[", 500) + repeated("1,", lines) + "1" + repeated("]", 500);
    const std::string xml = repeated("<a>", 500) + repeated("<b/>", lines) + repeated("</a>", 500);
    const std::string toml = "a = " + repeated("[", 500) + repeated("1,", lines) + "1" + repeated("]", 500) + "\n";
    const std::string jsonLines = "{\"ok\":1}\n" + json + "\n[2]";
    struct Case {
        const char* name;
        Printer printer;
        const std::string& text;
    };
    const std::vector<Case> cases = {
        {"json", &ostra::formatJson, json},
        {"xml", &ostra::formatXml, xml},
        {"toml", &ostra::formatToml, toml},
        // A record past the limit fails the whole text rather than being
        // kept as written after part of it was printed.
        {"json lines", &ostra::formatJsonLines, jsonLines},
    };
    const ostra::FormatOptions wide {false, 16, 0};
    for (const auto& c : cases) {
        ASSERT_LT(c.text.size() * ostra::OutputLimit::kBytesPerInputByte, ostra::OutputLimit::kFloorBytes);
        try {
            const std::string out = c.printer(c.text, wide);
            ADD_FAILURE() << c.name << " printed " << out.size() << " bytes";
        } catch (const ostra::EngineFailure& e) {
            EXPECT_EQ(e.message(), "formatted text would exceed 67108864 bytes") << c.name;
        }
    }

    // The value printer of the C interface measures against the value's
    // own text.
    ostra_error* err = nullptr;
    ostra_json_value* root = ostra_parse_json(reinterpret_cast<const uint8_t*>(json.data()), json.size(), &err);
    ASSERT_EQ(err, nullptr);
    const ostra_boxed_str printed = ostra_json_to_string_formatted(root, {false, 16, 0});
    EXPECT_EQ(printed.ptr, nullptr);
    ostra_json_value_free(root);
    EXPECT_EQ(ostra::OutputLimit(100 * 1024 * 1024).bytes(), size_t(800) * 1024 * 1024);
}

TEST(PrettyPrinters, IndentationStopsGrowingAt64Levels)
{
    const size_t depth = ostra::FormatOptions::kMaxIndentLevels + 6;
    const ostra::FormatOptions one {false, 1, 0};
    const std::string json = ostra::formatJson(repeated("[", depth) + "1" + repeated("]", depth), one);
    std::string expected;
    for (size_t i = 0; i < depth; ++i)
        expected += "[\n" + std::string(std::min(i + 1, ostra::FormatOptions::kMaxIndentLevels), ' ');
    expected += "1";
    for (size_t i = depth; i-- > 0;)
        expected += "\n" + std::string(std::min(i, ostra::FormatOptions::kMaxIndentLevels), ' ') + "]";
    EXPECT_EQ(json, expected);

    const std::string xml = ostra::formatXml(repeated("<a>", depth) + "<b/>" + repeated("</a>", depth), {true, 4, 0});
    EXPECT_NE(xml.find("\n" + std::string(64, '\t') + "<b/>"), std::string::npos);
    EXPECT_EQ(xml.find(std::string(65, '\t')), std::string::npos);
    const std::string toml = ostra::formatToml("a = " + repeated("[", depth) + "1" + repeated("]", depth), one);
    EXPECT_NE(toml.find("\n" + std::string(64, ' ') + "1,"), std::string::npos);
    EXPECT_EQ(toml.find(std::string(65, ' ')), std::string::npos);
}

TEST(XmlFormatter, Goldens)
{
    checkGoldens(&ostra::formatXml,
                 {
                     {"document",
                      "<?xml version=\"1.0\"?><!-- top --><root a=\"1\"><child>text &amp; more</child><empty/>"
                      "<e2></e2><blank>  \n </blank><mixed>Hello <b>world</b>!</mixed><list>  <item id='1'/>\n"
                      "  <item   id=\"2\"\n   /></list><data><![CDATA[<x>]]></data></root>\n",
                      kTwo,
                      "<?xml version=\"1.0\"?>\n"
                      "<!-- top -->\n"
                      "<root a=\"1\">\n"
                      "  <child>text &amp; more</child>\n"
                      "  <empty/>\n"
                      "  <e2></e2>\n"
                      "  <blank></blank>\n"
                      "  <mixed>Hello <b>world</b>!</mixed>\n"
                      "  <list>\n"
                      "    <item id='1'/>\n"
                      "    <item id=\"2\"/>\n"
                      "  </list>\n"
                      "  <data><![CDATA[<x>]]></data>\n"
                      "</root>"},
                     {"long start tags put attributes on their own lines",
                      "<a><node first=\"aaaaaaaaaa\" second=\"bbbbbbbbbb\" third=\"c\">x</node>"
                      "<single attribute=\"is never broken however long it is\"/></a>",
                      {false, 2, 40},
                      "<a>\n"
                      "  <node\n"
                      "    first=\"aaaaaaaaaa\"\n"
                      "    second=\"bbbbbbbbbb\"\n"
                      "    third=\"c\">x</node>\n"
                      "  <single attribute=\"is never broken however long it is\"/>\n"
                      "</a>"},
                     {"tabs, prolog and doctype",
                      "\xEF\xBB\xBF<!DOCTYPE note [<!ENTITY a \"b>\">]>\n<?pi data?>\n<n:note xmlns:n=\"u\">"
                      "<n:to>&a;</n:to></n:note>",
                      {true, 4, 80},
                      "<!DOCTYPE note [<!ENTITY a \"b>\">]>\n<?pi data?>\n<n:note xmlns:n=\"u\">\n\t<n:to>&a;</n:to>\n"
                      "</n:note>"},
                     {"stray text kept", "  lead <a/> tail ", kTwo, "lead\n<a/>\ntail"},
                 });
    std::string deep;
    for (size_t i = 0; i <= ostra::kMaxMarkupDepth; ++i)
        deep += "<a>";
    checkFailures(&ostra::formatXml,
                  {
                      {"<a><b></a>", "end tag </a> does not match <b> at line 1, column 7"},
                      {"<a>\n<b>", "element <b> is not closed at line 2, column 1"},
                      {"</a>", "end tag </a> without a start tag"},
                      {"<a b=c/>", "attribute values must be quoted"},
                      {"<a b/>", "expected '=' after the attribute name b"},
                      {"<a b=\"c/>", "unterminated attribute value"},
                      {"<!-- x", "unterminated comment"},
                      {"<![CDATA[x", "unterminated CDATA section"},
                      {"<?xml", "unterminated processing instruction"},
                      {"<!DOCTYPE [", "unterminated declaration"},
                      {"<a", "unterminated start tag <a>"},
                      {"<a></a", "unterminated end tag </a>"},
                      {"a < b", "expected a name"},
                      {deep, "elements nest deeper than 512 levels"},
                  },
                  "invalid XML: ");
}

TEST(TomlFormatter, Goldens)
{
    const std::string document = "# Rules\n"
                                 "title   =   \"Example\"   # trailing\n"
                                 "\n"
                                 "\n"
                                 "[ server ]\n"
                                 "host=\"localhost\"\n"
                                 "ports = [ 80,443 ]\n"
                                 "long = [ \"aaaaaaaaaa\", \"bbbbbbbbbb\", \"cccccccccc\", \"dddddddddd\" ]\n"
                                 "commented = [\n"
                                 "  1, # one\n"
                                 "      # own line\n"
                                 "  2\n"
                                 "]\n"
                                 "nested = [[1,2],[3]]\n"
                                 "date = 1979-05-27 07:32:00\n"
                                 "inline = { x = 1, y = [1,2] }\n"
                                 "\"quoted key\" . sub = true\n"
                                 "multi = \"\"\"\n"
                                 "  keep   this\"\"\"\"\n"
                                 "lit = '''a\\b'''\n"
                                 "\n"
                                 "[[ items ]]\n"
                                 "name = 'a'   \n"
                                 "empty = []\n"
                                 "\n\n";
    checkGoldens(&ostra::formatToml,
                 {
                     {"document",
                      document,
                      {false, 2, 40},
                      "# Rules\n"
                      "title = \"Example\" # trailing\n"
                      "\n"
                      "[server]\n"
                      "host = \"localhost\"\n"
                      "ports = [80, 443]\n"
                      "long = [\n"
                      "  \"aaaaaaaaaa\",\n"
                      "  \"bbbbbbbbbb\",\n"
                      "  \"cccccccccc\",\n"
                      "  \"dddddddddd\",\n"
                      "]\n"
                      "commented = [\n"
                      "  1, # one\n"
                      "  # own line\n"
                      "  2,\n"
                      "]\n"
                      "nested = [[1, 2], [3]]\n"
                      "date = 1979-05-27 07:32:00\n"
                      "inline = { x = 1, y = [1,2] }\n"
                      "\"quoted key\".sub = true\n"
                      "multi = \"\"\"\n"
                      "  keep   this\"\"\"\"\n"
                      "lit = '''a\\b'''\n"
                      "\n"
                      "[[items]]\n"
                      "name = 'a'\n"
                      "empty = []\n"},
                     {"nested arrays break from the outside in",
                      "a = [[1, 2], [3, 4]]\n",
                      {true, 4, 16},
                      "a = [\n\t[1, 2],\n\t[3, 4],\n]\n"},
                     {"crlf and no final newline", "a=1\r\n\r\n\r\n# c\r\nb.c=2", kTwo, "a = 1\n\n# c\nb.c = 2\n"},
                     {"empty", "\n\n", kTwo, ""},
                 });
    checkFailures(&ostra::formatToml,
                  {
                      {"a = ", "expected a value"},
                      {"a = \"x", "unterminated string at line 1, column 5"},
                      {"a = \"x\ny\"", "unterminated string"},
                      {"a = 'x", "unterminated string"},
                      {"x = \"\"\"abc", "unterminated multi-line string"},
                      {"[a", "expected ']'"},
                      {"[[a]", "expected ']]'"},
                      {"[[a] ]", "expected ']]'"},
                      {"a b = 1", "invalid key"},
                      {"a..b = 1", "invalid key"},
                      {"a. = 1", "invalid key"},
                      {"a:b = 1", "invalid key"},
                      {"a", "expected '=' after the key"},
                      {"= 1", "expected a key, a table header or a comment"},
                      {"a = [1, 2", "unterminated array"},
                      {"a = [1,,2]", "unexpected ','"},
                      {"a = [1 2]", "expected ',' or ']' in an array"},
                      {"a = {x = 1", "unterminated inline table"},
                      {"a = {x = [1}", "unbalanced brackets"},
                      {"a = foo", "invalid value"},
                      {"a = 1 2", "expected the end of the line"},
                      {"a = 1\nb = @", "unexpected character at line 2, column 5"},
                      {"a = " + std::string(600, '['), "nest deeper than 512 levels"},
                  },
                  "invalid TOML: ");
}

TEST(MarkdownRenderer, RendersGithubFlavouredMarkdown)
{
    struct Case {
        std::string markdown;
        std::string html;
    };
    const std::vector<Case> cases = {
        {"# Title\n\nSome *em* and `code`.\n", "<h1>Title</h1>\n<p>Some <em>em</em> and <code>code</code>.</p>\n"},
        {"| a | b |\n|---|---|\n| 1 | 2 |\n",
         "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n"
         "</tr>\n</tbody>\n</table>\n"},
        {"- [x] done\n- ~~gone~~ https://example.com\n",
         "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled "
         "checked>done</li>\n<li><del>gone</del> <a href=\"https://example.com\">https://example.com</a></li>\n</ul>\n"},
        {"a < b & <kbd>c</kbd>\n", "<p>a &lt; b &amp; <kbd>c</kbd></p>\n"},
        {"\xEF\xBB\xBFx\xFFy\n", "<p>x\xEF\xBF\xBDy</p>\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const ostra_boxed_str s = ostra_markdown_to_html(reinterpret_cast<const uint8_t*>(c.markdown.data()),
                                                         c.markdown.size());
        ASSERT_NE(s.ptr, nullptr);
        EXPECT_EQ(std::string(s.ptr, s.len), c.html) << c.markdown;
        ostra_boxed_str_free(s.ptr, s.len);
    }
    EXPECT_TRUE(ostra::isValidUtf8(ostra::markdownToHtml("\xC3(\xF0\x9F\x98")));
}

TEST(BodyFormatting, FormatsByResourceType)
{
    const ostra_formatting_options options {false, 2, 0};
    struct Case {
        int resourceType;
        std::string text;
        std::string expected;
    };
    const auto value = [](ostra::ResourceType type) { return static_cast<int>(type); };
    const std::vector<Case> cases = {
        {value(ostra::ResourceType::json), R"({"a":[1]})", "{\n  \"a\": [\n    1\n  ]\n}"},
        {value(ostra::ResourceType::jsonl), "{\"a\":1}\n\n[2]\r\n{\"trunc", "{\n  \"a\": 1\n}\n[\n  2\n]\n{\"trunc"},
        {value(ostra::ResourceType::xml), "<a><b/></a>", "<a>\n  <b/>\n</a>"},
        {value(ostra::ResourceType::plaintext), "  {\"plain\":1}", "  {\"plain\":1}"},
        {value(ostra::ResourceType::html), "<p><b>x</b></p>", "<p><b>x</b></p>"},
        {value(ostra::ResourceType::none), "anything", "anything"},
        {99, "anything", "anything"},
        {-1, "{\"a\":1}", "{\"a\":1}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ostra::formatText(c.resourceType, c.text, options), c.expected) << c.resourceType;
    EXPECT_THROW(ostra::formatText(value(ostra::ResourceType::json), "{", options), ostra::EngineFailure);
    EXPECT_THROW(ostra::formatText(value(ostra::ResourceType::xml), "<a>", options), ostra::EngineFailure);
}

TEST(FormatEntryPoints, ReportFailuresThroughTheErrorSlot)
{
    const std::string bad = "[[a";
    ostra_error* err = nullptr;
    const ostra_boxed_str out = ostra_format_toml(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(),
                                                  {false, 2, 80}, &err);
    EXPECT_EQ(out.ptr, nullptr);
    ASSERT_NE(err, nullptr);
    const ostra_boxed_str message = ostra_error_msg(err);
    EXPECT_EQ(std::string(message.ptr, message.len), "invalid TOML: expected ']' at line 1, column 4");
    ostra_boxed_str_free(message.ptr, message.len);
    ostra_error_free(err);

    err = nullptr;
    const ostra_boxed_str empty = ostra_format_xml(nullptr, 0, {false, 2, 80}, &err);
    EXPECT_EQ(err, nullptr);
    ASSERT_NE(empty.ptr, nullptr);
    EXPECT_EQ(empty.len, 0u);
    ostra_boxed_str_free(empty.ptr, empty.len);
}

} // namespace
