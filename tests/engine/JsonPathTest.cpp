#include "json/JsonPath.h"
#include "json/JsonPrinter.h"
#include "ostra.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ostra::json::Document;
using ostra::json::Value;

const char* const kStore = R"({
  "store": {
    "book": [
      {"category": "reference", "author": "Nigel Rees", "title": "Sayings", "price": 8.95},
      {"category": "fiction", "author": "Evelyn Waugh", "title": "Sword", "price": 12.99},
      {"category": "fiction", "author": "Herman Melville", "title": "Moby Dick", "isbn": "0-553", "price": 8.99},
      {"category": "fiction", "author": "J. R. R. Tolkien", "title": "Lord", "isbn": "0-395", "price": 22.99}
    ],
    "bicycle": {"color": "red", "price": 399}
  },
  "content-type": "json",
  "a\"b": 1,
  "a\\b": 2,
  "\u00e9": 3,
  "dup": 1, "dup": 2.0,
  "nums": [0, 1, 2, 3, 4, 5],
  "nl\nkey": 4,
  "": "empty"
})";

std::string run(std::string_view document, std::string_view expression)
{
    std::string out;
    ostra::json::appendCompact(out, ostra::json::query(Value::root(Document::parse(document)), expression));
    return out;
}

TEST(JsonPathQuery, FindsWhatEachFormSelects)
{
    struct Case {
        std::string expression;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // The forms the inspector's path bar writes: dot, bracket, quoted.
        {"$", ""}, // checked separately below
        {"$.store.bicycle.color", R"(["red"])"},
        {"$.store.book[0].title", R"(["Sayings"])"},
        {"$.store.book[3].title", R"(["Lord"])"},
        {R"($["store"]["bicycle"]["color"])", R"(["red"])"},
        {R"($["store"]["book"][1]["title"])", R"(["Sword"])"},
        {R"($["content-type"])", R"(["json"])"},
        {R"($."content-type")", R"(["json"])"},
        {R"($["a\"b"])", "[1]"},
        {R"($."a\"b")", "[1]"},
        {R"($["a\\b"])", "[2]"},
        {R"($["nl\nkey"])", "[4]"},
        {"$[\"nl\nkey\"]", "[4]"}, // a raw control character in a quoted name
        {R"($[""])", R"(["empty"])"},
        {"$.\xC3\xA9", "[3]"},
        {R"($["\u00e9"])", "[3]"},
        // Other RFC 9535 forms.
        {"$['store']['bicycle']['color']", R"(["red"])"},
        {R"($['a"b'])", "[1]"},
        {R"($['a\'b'])", "[]"},
        {"$.store.book[-1].title", R"(["Lord"])"},
        {"$.store.book[-5].title", "[]"},
        {"$.dup", "[1,2.0]"}, // every member of that name
        {"$.store.bicycle.*", R"(["red",399])"},
        {"$.store.bicycle[*]", R"(["red",399])"},
        {"$.nums[1:3]", "[1,2]"},
        {"$.nums[-2:]", "[4,5]"},
        {"$.nums[::-2]", "[5,3,1]"},
        {"$.nums[5:0]", "[]"},
        {"$.nums[::0]", "[]"},
        {"$.nums[0, 2, -1]", "[0,2,5]"},
        {"$..price", "[8.95,12.99,8.99,22.99,399]"},
        {"$..book[2].title", R"(["Moby Dick"])"},
        {"$.store..color", R"(["red"])"},
        {"$..[\"color\"]", R"(["red"])"},
        {"$.missing", "[]"},
        {"$.nums.foo", "[]"},
        {"$.nums[0].foo", "[]"},
        {"  $ .store .bicycle[ 'color' ]  ", R"(["red"])"},
        // Filters.
        {"$.nums[?@ > 3]", "[4,5]"},
        {"$.nums[?@ == 1.0]", "[1]"},
        {"$[?@ == 4]", "[4]"},
        {"$.store.book[?@.price < 10].title", R"(["Sayings","Moby Dick"])"},
        {"$.store.book[?(@.price == 8.95)].title", R"(["Sayings"])"},
        {"$.store.book[?(@.isbn)].title", R"(["Moby Dick","Lord"])"},
        {"$.store.book[?!@.isbn].title", R"(["Sayings","Sword"])"},
        {"$.store.book[?@.category == 'fiction' && @.price > 20].author", R"(["J. R. R. Tolkien"])"},
        {"$.store.book[?@.price > 20 || @.author == \"Nigel Rees\"].title", R"(["Sayings","Lord"])"},
        {"$.store.book[?!(@.price > 10)].title", R"(["Sayings","Moby Dick"])"},
        {"$.store.book[?@.price >= 12.99 && @.price <= 22.99].title", R"(["Sword","Lord"])"},
        {"$.store.book[?@.price != 8.95].price", "[12.99,8.99,22.99]"},
        {"$.store.book[?@.missing == @.other].title", R"(["Sayings","Sword","Moby Dick","Lord"])"},
        {"$.store.book[?@.title < \"N\"].title", R"(["Moby Dick","Lord"])"},
        {"$.store.book[?@.price > $.store.bicycle.price].title", "[]"},
        {"$.store.book[?length(@.title) == 4].title", R"(["Lord"])"},
        {"$.store.book[?match(@.author, \"H.*\")].title", R"(["Moby Dick"])"},
        {"$.store.book[?match(@.author, \"Nigel\")].title", "[]"},
        {"$.store.book[?search(@.author, \"R\\\\. R\")].title", R"(["Lord"])"},
        {"$.store.book[?search(@.author, \"(\")].title", "[]"}, // an invalid pattern matches nothing
        {"$.store[?count(@.*) == 2].color", R"(["red"])"},
        {"$.store.book[?value(@.price) > 20].title", R"(["Lord"])"},
        {"$.store[?@[?@.price > 20]].bicycle", "[]"},
    };
    for (const auto& c : cases) {
        if (c.expected.empty())
            continue;
        std::string got;
        try {
            got = run(kStore, c.expression);
        } catch (const std::exception& e) {
            got = std::string("error: ") + e.what();
        }
        EXPECT_EQ(got, c.expected) << c.expression;
    }
    EXPECT_EQ(run("[1, {\"a\" : 2}]", "$"), R"([[1,{"a":2}]])");
}

TEST(JsonPathQuery, MatchAndSearchUseTheEnginesRegex)
{
    // 20 a's then c matches in about 10^5 steps; 29 a's need some 2 * 10^6,
    // past the engine's limit, and a match past the limit is no match.
    const std::string near = std::string(20, 'a') + "c";
    const std::string far = std::string(29, 'a') + "c";
    const std::string doc = R"(["ab", "a)|(b", "b", "a.b", "axb", ")" + near + R"(", ")" + far + R"("])";
    struct Case {
        std::string expression;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"$[?match(@, 'a|ab')]", R"(["ab"])"}, // the whole string, not the leftmost alternative
        {"$[?search(@, 'a|ab')]", R"(["ab","a)|(b","a.b","axb",")" + near + R"(",")" + far + R"("])"},
        {"$[?match(@, 'b')]", R"(["b"])"},
        // Invalid alone, though valid once wrapped to anchor it.
        {"$[?match(@, 'a)|(b')]", "[]"},
        {R"($[?match(@, '\\Qa.b')])", R"(["a.b"])"},
        {"$[?match(@, '(?:(a|aa)+b|a+c)')]", R"(["ab",")" + near + R"("])"},
        {"$[?search(@, '(?:(a|aa)+b|a+c)')]", R"(["ab",")" + near + R"("])"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(doc, c.expression), c.expected) << c.expression;

    // Patterns from the document, more of them than the evaluation caches.
    std::string objects = "[";
    std::string expected = "[";
    for (int i = 0; i < 150; ++i) {
        const std::string n = std::to_string(i);
        const bool hit = i % 3 != 0;
        objects += R"({"s": "x)" + n + R"(", "p": ")" + (hit ? "x" + n + "|y" : i % 2 ? "(x" : "y") + R"("},)";
        if (hit)
            expected += (expected.size() > 1 ? R"(,"x)" : R"("x)") + n + "\"";
    }
    objects += R"({"s": "x", "p": "x"}])";
    expected += R"(,"x"])";
    EXPECT_EQ(run(objects, "$[?match(@.s, @.p)].s"), expected);
}

TEST(JsonPathQuery, DeepEqualityComparesContainers)
{
    const char* doc =
        R"([{"a": [1, {"b": 2}], "c": [1, {"b": 2.0}]}, {"a": [1], "c": [2]}, {"a": {"x": 1, "y": 2}, "c": {"y": 2, "x": 1}}])";
    EXPECT_EQ(run(doc, "$[?@.a == @.c].a"), R"([[1,{"b":2}],{"x":1,"y":2}])");
}

TEST(JsonPathQuery, NumbersPastTheDoubleRangeStillCompare)
{
    const char* doc = "[1e400, -1e400, 1e-400, 0.5, 12345678901234567890, 12345678901234567891]";
    EXPECT_EQ(run(doc, "$[?@ > 1e300]"), "[1e400]");
    EXPECT_EQ(run(doc, "$[?@ < -1e300]"), "[-1e400]");
    EXPECT_EQ(run(doc, "$[?@ > -0.1 && @ < 0.1]"), "[1e-400]");
    // Equal source text is equal; beyond that, doubles decide.
    EXPECT_EQ(run(doc, "$[?@ == 12345678901234567890]"), "[12345678901234567890,12345678901234567891]");
}

TEST(JsonPathQuery, RejectsMalformedExpressions)
{
    struct Case {
        std::string expression;
        std::string messagePart;
    };
    const std::vector<Case> cases = {
        {"", "a query starts with $ at position 1"},
        {"store.book", "a query starts with $"},
        {"$.", "expected a member name after '.' at position 3"},
        {"$..", "expected a member name"},
        {"$x", "unexpected character at position 2"},
        {"$.a b", "unexpected character"},
        {"$.1a", "expected a member name"},
        {"$[", "expected a selector"},
        {"$[0", "expected ',' or ']'"},
        {"$['a", "unterminated string"},
        {"$[\"a\\q\"]", "invalid escape"},
        {"$[\"\\ud800\"]", "surrogate"},
        {"$[\"\\udc00\"]", "lone low surrogate"},
        {"$[01]", "invalid integer"},
        {"$[-0]", "invalid integer"},
        {"$[9007199254740992]", "integer out of range"},
        {"$[?@.a ==]", "expected a literal, a query or a function"},
        {"$[?@.a = 1]", "expected ',' or ']'"},
        {"$[?1]", "expected a query, a function or a comparison"},
        {"$[?(@.a]", "expected ')'"},
        {"$[?foo(@)]", "unknown function"},
        {"$[?match(@.a)]", "expected ','"},
        {"$[?count(1) == 1]", "count() and value() take a query"},
        {"$[?length(@)]", "does not answer true or false"},
        {"$[?match(@, 'a') == true]", "cannot be compared"},
        {"$[?@ == 1.]", "invalid number"},
        {"$[?" + std::string(100, '(') + "@" + std::string(100, ')') + "]", "nested too deeply"},
        {"$[?@[?@[?@[?" + std::string(30, '!') + "]]]]", "expected a query"},
        {"$" + std::string(70 * 1024, ' '), "longer than 64 KiB"},
    };
    for (const auto& c : cases) {
        std::string message;
        try {
            run(kStore, c.expression);
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << c.expression.substr(0, 60) << " gave: " << message;
        EXPECT_EQ(message.rfind("invalid JSONPath: ", 0), 0u) << message;
    }
    // Nesting through filter selectors counts too.
    std::string nested = "$";
    for (int i = 0; i < 100; ++i)
        nested += "[?@";
    nested += std::string(100, ']');
    EXPECT_THROW(run(kStore, nested), std::exception);
}

TEST(JsonPathQuery, TooManyResultsIsAnError)
{
    std::string doc = "[";
    for (size_t i = 0; i < ostra::json::kMaxQueryResults; ++i)
        doc += "0,";
    doc += "0]";
    try {
        run(doc, "$[*]");
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("more than 1000000 nodes"), std::string::npos) << e.what();
    }
    EXPECT_EQ(run(doc, "$[-1]"), "[0]");
}

TEST(JsonPathQuery, ShorthandNamesFollowTheRfc)
{
    struct Case {
        std::string key;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"a", true},
        {"_x", true},
        {"a1", true},
        {"camelCase_9", true},
        {"\xC3\xA9t\xC3\xA9", true},
        {"", false},
        {"1a", false},
        {"a-b", false},
        {"a b", false},
        {"$", false},
        {"a.b", false},
        {"a\"b", false},
        {"\xFF", false},
        {"a\xC3", false},
        {"@", false},
        {std::string("a\0", 2), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ostra_json_key_is_valid_identifier(reinterpret_cast<const uint8_t*>(c.key.data()), c.key.size()),
                  c.valid)
            << c.key;
        if (c.valid) { // a shorthand name reads back as itself
            EXPECT_EQ(run("{\"" + c.key + "\": 7}", "$." + c.key), "[7]") << c.key;
        }
    }
    EXPECT_FALSE(ostra_json_key_is_valid_identifier(nullptr, 0));
}

TEST(JsonPathQuery, ResultsCanBeQueriedAgainThroughTheCInterface)
{
    ostra_error* err = nullptr;
    const std::string doc = kStore;
    ostra_json_value* root = ostra_parse_json(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), &err);
    ASSERT_EQ(err, nullptr);
    ostra_json_value* books = ostra_json_query(root, "$.store.book[?@.price < 10]", &err);
    ASSERT_EQ(err, nullptr);
    ostra_json_value_free(root); // results keep the document alive
    EXPECT_EQ(ostra_json_value_type(books), OSTRA_JSON_ARRAY);
    EXPECT_EQ(ostra_json_array_len(books), 2);
    ostra_json_value* titles = ostra_json_query(books, "$[*].title", &err);
    ASSERT_EQ(err, nullptr);
    const ostra_boxed_str text = ostra_json_to_string(titles);
    EXPECT_EQ(std::string(text.ptr, text.len), R"(["Sayings","Moby Dick"])");
    ostra_boxed_str_free(text.ptr, text.len);
    ostra_json_value* second = ostra_json_array_get(titles, 1);
    const ostra_boxed_str preview = ostra_json_as_string_preview(second);
    EXPECT_EQ(std::string(preview.ptr, preview.len), "\"Moby Dick\"");
    ostra_boxed_str_free(preview.ptr, preview.len);

    EXPECT_EQ(ostra_json_query(titles, "$[", &err), nullptr);
    ASSERT_NE(err, nullptr);
    ostra_error_free(err);
    err = nullptr;
    EXPECT_EQ(ostra_json_query(titles, nullptr, &err), nullptr);
    ASSERT_NE(err, nullptr);
    ostra_error_free(err);
    ostra_json_value_free(second);
    ostra_json_value_free(titles);
    ostra_json_value_free(books);
}

} // namespace
