#include "toml/CToml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace vardun {
namespace {

// Parses and frees on every path.
struct Parsed {
    CTomlParseResult result;
    explicit Parsed(std::string_view text) : result(ctoml_parse(text.data(), text.size(), 128)) {}
    ~Parsed() { ctoml_free_result(&result); }
    const CTomlTable& root() const { return result.root.data.table_value; }
    std::string_view key(size_t i) const { return {root().keys[i].bytes, static_cast<size_t>(root().keys[i].length)}; }
    const CTomlNode& value(size_t i) const { return root().values[i]; }
};

bool isAllZero(const CTomlParseResult& result)
{
    static const CTomlParseResult zero {};
    return std::memcmp(&result, &zero, sizeof result) == 0;
}

TEST(CToml, EmptyDocumentsAndEmptyArrays)
{
    Parsed empty("");
    ASSERT_TRUE(empty.result.success);
    EXPECT_EQ(empty.result.root.type, CTOML_TABLE);
    EXPECT_EQ(empty.root().count, 0u);
    EXPECT_EQ(empty.root().keys, nullptr);
    EXPECT_EQ(empty.root().values, nullptr);
    EXPECT_EQ(empty.result.error_message, nullptr);

    Parsed array("a = []\n");
    ASSERT_TRUE(array.result.success);
    EXPECT_EQ(array.value(0).type, CTOML_ARRAY);
    EXPECT_EQ(array.value(0).data.array_value.count, 0u);
    EXPECT_EQ(array.value(0).data.array_value.items, nullptr);
}

TEST(CToml, KeysComeSortedByteWiseAndKeepTheirNulBytes)
{
    Parsed parsed("b = 1\n\"a\\u0000z\" = \"x\\u0000y\"\na = 2\n\"\xc3\xa9\" = 3\nB = 4\n");
    ASSERT_TRUE(parsed.result.success) << parsed.result.error_message;
    ASSERT_EQ(parsed.root().count, 5u);
    EXPECT_EQ(parsed.key(0), "B");
    EXPECT_EQ(parsed.key(1), "a");
    EXPECT_EQ(parsed.key(2), std::string_view("a\0z", 3));
    EXPECT_EQ(parsed.key(3), "b");
    EXPECT_EQ(parsed.key(4), "\xc3\xa9");
    const CTomlString& text = parsed.value(2).data.string_value;
    EXPECT_EQ(std::string_view(text.bytes, text.length), std::string_view("x\0y", 3));
    EXPECT_EQ(text.bytes[text.length], '\0');
}

TEST(CToml, ScalarsDatesAndOffsets)
{
    Parsed parsed("i = -9223372036854775808\nf = 0.5\nt = true\nd = 1979-05-27\nh = 07:32:00.5\n"
                  "z = 1979-05-27T07:32:00Z\nw = 1979-05-27T07:32:00-07:00\nl = 1979-05-27T07:32:00\n");
    ASSERT_TRUE(parsed.result.success);
    // Sorted: d, f, h, i, l, t, w, z.
    EXPECT_EQ(parsed.value(0).type, CTOML_DATE);
    EXPECT_EQ(parsed.value(0).data.date_value.year, 1979);
    EXPECT_EQ(parsed.value(1).data.float_value, 0.5);
    EXPECT_EQ(parsed.value(2).type, CTOML_TIME);
    EXPECT_EQ(parsed.value(2).data.time_value.nanosecond, 500000000);
    EXPECT_EQ(parsed.value(3).data.integer_value, INT64_MIN);
    const CTomlDateTime& local = parsed.value(4).data.date_time_value;
    EXPECT_FALSE(local.has_offset);
    EXPECT_EQ(local.offset_minutes, 0);
    EXPECT_TRUE(parsed.value(5).data.boolean_value);
    EXPECT_TRUE(parsed.value(6).data.date_time_value.has_offset);
    EXPECT_EQ(parsed.value(6).data.date_time_value.offset_minutes, -420);
    EXPECT_TRUE(parsed.value(7).data.date_time_value.has_offset);
    EXPECT_EQ(parsed.value(7).data.date_time_value.offset_minutes, 0);
}

TEST(CToml, ASyntaxErrorNamesItsLineAndColumn)
{
    Parsed parsed("a = 1\nb = 2\nc = = 3\n");
    EXPECT_FALSE(parsed.result.success);
    EXPECT_EQ(parsed.result.root.type, CTOML_NONE);
    ASSERT_NE(parsed.result.error_message, nullptr);
    EXPECT_GT(std::strlen(parsed.result.error_message), 0u);
    EXPECT_EQ(parsed.result.error_line, 3);
    EXPECT_EQ(parsed.result.error_column, 5);
    EXPECT_NE(parsed.result.handle, nullptr);
}

TEST(CToml, DepthIsBoundedBeforeAndWhileTheTreeIsCopied)
{
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t maxDepth;
        bool succeeds;
    };
    std::string deepKey = "a";
    for (int i = 0; i < 100000; ++i)
        deepKey += ".a";
    const Case cases[] = {
        {"a dotted key refused unparsed", deepKey + " = 1", 128, false},
        {"a table header refused unparsed", "[" + deepKey + "]", 128, false},
        // No key is deep here: the copy stops at the node at depth 3.
        {"arrays refused while copied", "a = [[1]]", 3, false},
        {"arrays within the limit", "a = [[1]]", 4, true},
        {"the root at depth 0", "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTomlParseResult result = ctoml_parse(c.text.data(), c.text.size(), c.maxDepth);
        EXPECT_EQ(result.success, c.succeeds);
        if (!c.succeeds) {
            ASSERT_NE(result.error_message, nullptr);
            EXPECT_EQ(std::string(result.error_message),
                      "Maximum nesting depth of " + std::to_string(c.maxDepth) + " exceeded");
            EXPECT_EQ(result.error_line, 0);
            EXPECT_EQ(result.root.type, CTOML_NONE);
        }
        ctoml_free_result(&result);
    }
}

TEST(CToml, FreeingIsSafeOnNullFailedAndFreedResults)
{
    ctoml_free_result(nullptr);
    const char* text = "[x";
    CTomlParseResult failed = ctoml_parse(text, 2, 128);
    ctoml_free_result(&failed);
    EXPECT_TRUE(isAllZero(failed));
    ctoml_free_result(&failed);
    EXPECT_TRUE(isAllZero(failed));

    // Exactly `length` bytes are read: what follows is not part of it.
    const char* longer = "a = 1garbage";
    CTomlParseResult ok = ctoml_parse(longer, 5, 128);
    EXPECT_TRUE(ok.success);
    ctoml_free_result(&ok);
    EXPECT_TRUE(isAllZero(ok));
}

} // namespace
} // namespace vardun
