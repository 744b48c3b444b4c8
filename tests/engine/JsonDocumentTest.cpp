#include "json/JsonDocument.h"
#include "json/JsonPrinter.h"
#include "ostra.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct ValueDeleter {
    void operator()(ostra_json_value* v) const { ostra_json_value_free(v); }
};
using ValuePtr = std::unique_ptr<ostra_json_value, ValueDeleter>;

using ostra::test::takeTextOrNone;

struct JsonParseResult {
    ValuePtr value;
    std::string error; // empty on success
};

JsonParseResult parseJson(std::string_view text)
{
    ostra_error* err = nullptr;
    ValuePtr value(ostra_parse_json(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &err));
    JsonParseResult result {std::move(value), {}};
    if (err) {
        result.error = takeTextOrNone(ostra_error_msg(err));
        ostra_error_free(err);
        result.value.reset();
    }
    return result;
}

std::string compact(const ostra_json_value* v)
{
    return takeTextOrNone(ostra_json_to_string(v));
}

std::vector<std::pair<std::string, std::string>> members(const ostra_json_value* object)
{
    std::vector<std::pair<std::string, std::string>> out;
    ostra_json_obj_iter* it = ostra_json_object_iter(object);
    EXPECT_NE(it, nullptr);
    const intptr_t expected = ostra_json_obj_iter_size(it);
    for (;;) {
        const ostra_json_obj_entry e = ostra_json_obj_iter_next(it);
        if (!e.present)
            break;
        ValuePtr value(e.value);
        out.emplace_back(std::string(reinterpret_cast<const char*>(e.key), e.key_len), compact(value.get()));
    }
    ostra_json_obj_iter_free(it);
    EXPECT_EQ(expected, static_cast<intptr_t>(out.size()));
    return out;
}

TEST(JsonParse, AcceptsDocumentsAndKeepsTheirSpelling)
{
    struct Case {
        std::string input;
        uint8_t type;
        std::string compact;
    };
    const std::vector<Case> cases = {
        {"1.0e+10", OSTRA_JSON_NUMBER, "1.0e+10"},
        {"-0", OSTRA_JSON_NUMBER, "-0"},
        {" 12345678901234567890123456789 ", OSTRA_JSON_NUMBER, "12345678901234567890123456789"},
        {"1E-7", OSTRA_JSON_NUMBER, "1E-7"},
        {"0.000", OSTRA_JSON_NUMBER, "0.000"},
        {"true", OSTRA_JSON_BOOLEAN, "true"},
        {"null", OSTRA_JSON_NULL, "null"},
        {R"("a\u00e9\/\n")", OSTRA_JSON_STRING, R"("a\u00e9\/\n")"},
        {"\xEF\xBB\xBF{\"a\" : [ 1 , 2 ] }", OSTRA_JSON_OBJECT, R"({"a":[1,2]})"}, // BOM skipped
        {"[ ]", OSTRA_JSON_ARRAY, "[]"},
        {"{\"k\":\"\xF0\x9F\x98\x80 \xC3\xA9\"}", OSTRA_JSON_OBJECT, "{\"k\":\"\xF0\x9F\x98\x80 \xC3\xA9\"}"},
        {"\t\r\n[{}, [], \"\"]\n", OSTRA_JSON_ARRAY, R"([{},[],""])"},
    };
    for (const auto& c : cases) {
        const auto r = parseJson(c.input);
        ASSERT_TRUE(r.value) << c.input << ": " << r.error;
        EXPECT_EQ(ostra_json_value_type(r.value.get()), c.type) << c.input;
        EXPECT_EQ(compact(r.value.get()), c.compact) << c.input;
    }
}

TEST(JsonParse, RejectsMalformedDocumentsWithAPosition)
{
    struct Case {
        std::string input;
        std::string messagePart;
    };
    const std::vector<Case> cases = {
        {"", "the document is empty at line 1, column 1"},
        {"  \n ", "the document is empty"},
        {"\xEF\xBB\xBF", "the document is empty"},
        {"\xFF\xFE[]", "unexpected character"}, // UTF-16 byte-order mark
        {"\"abc", "unterminated string at line 1, column 1"},
        {"{\"a\": \"b}", "unterminated string"},
        {"[\"a\\\"]", "unterminated string"},
        {"\"\xFF\"", "invalid UTF-8 at line 1, column 2"},
        {"\"\xC0\xAF\"", "invalid UTF-8"},     // overlong
        {"\"\xED\xA0\x80\"", "invalid UTF-8"}, // encoded surrogate
        {"\"\xF4\x90\x80\x80\"", "invalid UTF-8"},
        {"\"\xE2\x82\"", "invalid UTF-8"}, // truncated sequence
        {"\"a\tb\"", "control character in a string"},
        {"\"\\x\"", "invalid escape"},
        {"\"\\u12G4\"", "invalid \\u escape"},
        {"[1,]", "expected a value"},
        {"[1 2]", "expected ',' or ']'"},
        {"{\"a\" 1}", "expected ':'"},
        {"{a: 1}", "expected a member name"},
        {"{\"a\":1,}", "expected a member name"},
        {"01", "invalid number"},
        {"-", "invalid number"},
        {"1.", "invalid number"},
        {".5", "unexpected character"},
        {"1e", "invalid number"},
        {"+1", "unexpected character"},
        {"NaN", "unexpected character"},
        {"tru", "expected a value"},
        {"truex", "unexpected character after true"},
        {"'a'", "unexpected character"},
        {"{} {}", "unexpected text after the document"},
        {"[1]\n  x", "unexpected text after the document at line 2, column 3"},
        {"{\n  \"a\": tru\n}", "at line 2, column 8"},
        {"[\"\xC3\xA9\xC3\xA9\", x]", "at line 1, column 8"}, // columns count characters
    };
    for (const auto& c : cases) {
        const auto r = parseJson(c.input);
        EXPECT_FALSE(r.value) << c.input;
        EXPECT_NE(r.error.find(c.messagePart), std::string::npos) << c.input << " gave: " << r.error;
        EXPECT_EQ(r.error.rfind("invalid JSON: ", 0), 0u) << r.error;
    }
}

TEST(JsonParse, NestingIsLimitedWithoutUsingTheStack)
{
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parseJson(nested(ostra::json::kMaxDepth)).value);
    const auto tooDeep = parseJson(nested(ostra::json::kMaxDepth + 1));
    EXPECT_NE(tooDeep.error.find("nesting is deeper than 512 levels"), std::string::npos) << tooDeep.error;
    // Far past the limit, unclosed: still an error, not a crash.
    EXPECT_FALSE(parseJson(std::string(1'000'000, '[')).value);
    EXPECT_FALSE(parseJson(std::string(100'000, '{')).value);
}

// One quoting writes JSON and TOML strings: every control character comes
// back as itself through each format's own reader, DEL too, which TOML
// refuses as a raw byte.
TEST(JsonQuoting, EveryTextReadsBackThroughJsonAndToml)
{
    using ostra::json::Escape;
    struct Case {
        std::string text;
        std::string json;
        std::string toml;
    };
    const std::vector<Case> cases = {
        {"plain \xC3\xA9", "\"plain \xC3\xA9\"", "\"plain \xC3\xA9\""},
        {"q\"b\\", R"("q\"b\\")", R"("q\"b\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\"", R"("\u0000\u0001\u001f\u007f")"},
        {"", "\"\"", "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::string json;
        ostra::json::appendQuoted(json, c.text);
        EXPECT_EQ(json, c.json);
        EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), c.text);

        std::string quoted;
        ostra::json::appendQuoted(quoted, c.text, Escape::tomlControls);
        EXPECT_EQ(quoted, c.toml);
        try {
            EXPECT_EQ(toml::parse("v = " + quoted)["v"].value<std::string>(), c.text);
        } catch (const toml::parse_error& error) {
            ADD_FAILURE() << error.description();
        }
    }
}

TEST(JsonTree, ObjectsKeepDuplicateKeysInDocumentOrder)
{
    const auto r = parseJson(R"({"b": 1, "a": {"x": 2.50}, "b": -0, "a\u0000\"": null, "": []})");
    ASSERT_TRUE(r.value) << r.error;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"b", "1"}, {"a", R"({"x":2.50})"}, {"b", "-0"}, {std::string("a\0\"", 3), "null"}, {"", "[]"}};
    EXPECT_EQ(members(r.value.get()), expected);
}

TEST(JsonTree, ScalarAccessorsAnswerOnlyForTheirType)
{
    auto r = parseJson(R"([true, false, 1.0e+10, "s", null, {}, []])");
    ASSERT_TRUE(r.value);
    ASSERT_EQ(ostra_json_array_len(r.value.get()), 7);
    const auto at = [&](size_t i) { return ValuePtr(ostra_json_array_get(r.value.get(), i)); };
    EXPECT_EQ(ostra_json_as_bool(at(0).get()), 1);
    EXPECT_EQ(ostra_json_as_bool(at(1).get()), 0);
    EXPECT_EQ(takeTextOrNone(ostra_json_as_raw_number(at(2).get())), "1.0e+10");
    EXPECT_EQ(takeTextOrNone(ostra_json_as_raw_number(at(3).get())), "<none>");
    EXPECT_EQ(takeTextOrNone(ostra_json_as_string_preview(at(2).get())), "<none>");
    EXPECT_EQ(ostra_json_object_iter(at(6).get()), nullptr);
    EXPECT_EQ(ostra_json_array_len(at(5).get()), -1);
    EXPECT_EQ(ostra_json_array_get(r.value.get(), 7), nullptr);
    EXPECT_EQ(ostra_json_value_type(at(5).get()), OSTRA_JSON_OBJECT);
    // A value outlives the handle it was taken from.
    ValuePtr element = at(3);
    r.value.reset();
    EXPECT_EQ(takeTextOrNone(ostra_json_as_string_preview(element.get())), "\"s\"");
}

TEST(JsonTree, StringPreviewQuotesEscapesAndCuts)
{
    struct Case {
        std::string json;
        std::string preview;
    };
    const std::string thousand(1000, 'x');
    const std::vector<Case> cases = {
        {R"("")", R"("")"},
        {R"("a\"b\\c\/d")", R"("a\"b\\c/d")"},
        {R"("line\nnext\ttab\u0001")", R"("line\nnext\ttab\u0001")"},
        {R"("\u00e9\ud83d\ude00")", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
        {R"("\ud800x")", "\"\xEF\xBF\xBDx\""}, // a lone surrogate becomes U+FFFD
        {"\"" + thousand + "\"", "\"" + thousand + "\""},
        {"\"" + thousand + "yz\"", "\"" + thousand + "\xE2\x80\xA6\""},
        {"\"" + std::string(1200, 'a') + "\\n\"", "\"" + std::string(1000, 'a') + "\xE2\x80\xA6\""},
    };
    for (const auto& c : cases) {
        const auto r = parseJson(c.json);
        ASSERT_TRUE(r.value) << r.error;
        EXPECT_EQ(takeTextOrNone(ostra_json_as_string_preview(r.value.get())), c.preview) << c.json;
    }
    // Multi-byte characters count as one each.
    std::string accents;
    for (int i = 0; i < 1001; ++i)
        accents += "\xC3\xA9";
    const auto r = parseJson("\"" + accents + "\"");
    const std::string preview = takeTextOrNone(ostra_json_as_string_preview(r.value.get()));
    EXPECT_EQ(preview, "\"" + accents.substr(0, 2000) + "\xE2\x80\xA6\"");
}

TEST(JsonTree, ValueMatchesTestsTheValuesOwnText)
{
    const auto r = parseJson(R"(["caf\u00e9 au lait", 1.0e+10, true, null, {"k": "caf\u00e9"}, ["caf\u00e9"]])");
    ASSERT_TRUE(r.value);
    struct Case {
        const char* pattern;
        std::vector<bool> matches; // per element
    };
    const std::vector<Case> cases = {
        {"caf\xC3\xA9", {true, false, false, false, false, false}}, // decoded, not the escape
        {"u00e9", {false, false, false, false, false, false}},
        {"^1\\.0e\\+10$", {false, true, false, false, false, false}},
        {"^true$", {false, false, true, false, false, false}},
        {"^null$", {false, false, false, true, false, false}},
        {"k", {false, false, false, false, false, false}}, // containers never match
    };
    for (const auto& c : cases) {
        ostra_error* err = nullptr;
        ostra_regex* regex = ostra_regex_new(c.pattern, ostra_regex_default_config(), &err);
        ASSERT_EQ(err, nullptr) << c.pattern;
        for (size_t i = 0; i < c.matches.size(); ++i) {
            ValuePtr element(ostra_json_array_get(r.value.get(), i));
            EXPECT_EQ(ostra_json_value_matches(element.get(), regex), c.matches[i]) << c.pattern << " #" << i;
        }
        EXPECT_FALSE(ostra_json_value_matches(nullptr, regex));
        ostra_regex_free(regex);
    }
    EXPECT_FALSE(ostra_json_value_matches(r.value.get(), nullptr));
}

TEST(JsonTree, NullHandlesAreHarmless)
{
    EXPECT_EQ(ostra_json_value_type(nullptr), OSTRA_JSON_NULL);
    EXPECT_EQ(ostra_json_array_len(nullptr), -1);
    EXPECT_EQ(ostra_json_obj_iter_size(nullptr), -1);
    EXPECT_FALSE(ostra_json_obj_iter_next(nullptr).present);
    EXPECT_EQ(ostra_json_to_web_string_formatted(nullptr, {false, 2, 80}), nullptr);
    ostra_json_value_free(nullptr);
    ostra_json_obj_iter_free(nullptr);
    ostra_error* err = nullptr;
    EXPECT_EQ(ostra_parse_json(nullptr, 0, &err), nullptr);
    ASSERT_NE(err, nullptr); // empty document
    ostra_error_free(err);
}

// Random documents around the size where containers get indexed: the
// lazy walk must agree with an independent parser on every shape.
nlohmann::json randomValue(std::mt19937& rng, int depth)
{
    std::uniform_int_distribution<int> kind(0, depth > 6 ? 3 : 6);
    switch (kind(rng)) {
    case 0:
        return std::uniform_int_distribution<int>(-100000, 100000)(rng);
    case 1:
        return std::string(std::uniform_int_distribution<size_t>(0, 40)(rng), 'q') + "\"\\\n";
    case 2:
        return nullptr;
    case 3:
        return rng() % 2 == 0;
    case 4:
    case 5: {
        nlohmann::json array = nlohmann::json::array();
        const size_t n = std::uniform_int_distribution<size_t>(0, 12)(rng);
        for (size_t i = 0; i < n; ++i)
            array.push_back(randomValue(rng, depth + 1));
        return array;
    }
    default: {
        nlohmann::json object = nlohmann::json::object();
        const size_t n = std::uniform_int_distribution<size_t>(0, 8)(rng);
        for (size_t i = 0; i < n; ++i)
            object["k" + std::to_string(i)] = randomValue(rng, depth + 1);
        return object;
    }
    }
}

TEST(JsonTree, LazyWalkAgreesWithAnIndependentParser)
{
    std::mt19937 rng(20240611);
    for (int round = 0; round < 200; ++round) {
        const nlohmann::json expected = randomValue(rng, 0);
        const std::string spaced = expected.dump(1); // whitespace the walk must skip
        const auto r = parseJson(spaced);
        ASSERT_TRUE(r.value) << r.error;
        EXPECT_EQ(compact(r.value.get()), expected.dump());
        const std::string pretty = takeTextOrNone(ostra_json_to_string_formatted(r.value.get(), {false, 3, 60}));
        EXPECT_EQ(nlohmann::json::parse(pretty), expected);
        if (expected.is_array()) {
            ASSERT_EQ(ostra_json_array_len(r.value.get()), static_cast<intptr_t>(expected.size()));
            for (size_t i = 0; i < expected.size(); ++i) {
                ValuePtr element(ostra_json_array_get(r.value.get(), i));
                EXPECT_EQ(compact(element.get()), expected[i].dump());
            }
        }
    }
}

TEST(JsonTree, LargeDocumentsCostLittleMoreThanTheirText)
{
    // 10 MB of small objects: the worst shape for a node-per-value tree.
    std::string text = "[";
    while (text.size() < 10'000'000)
        text += R"({"id":12,"tags":["a","b"],"ok":true},)";
    text.back() = ']';
    const auto doc = ostra::json::Document::parse(text);
    EXPECT_LT(doc->footprint(), text.size() + text.size() / 20);

    const auto r = parseJson(text);
    ASSERT_TRUE(r.value);
    const intptr_t n = ostra_json_array_len(r.value.get());
    ASSERT_GT(n, 200'000);
    ValuePtr last(ostra_json_array_get(r.value.get(), static_cast<size_t>(n - 1)));
    EXPECT_EQ(compact(last.get()), R"({"id":12,"tags":["a","b"],"ok":true})");
}

} // namespace
