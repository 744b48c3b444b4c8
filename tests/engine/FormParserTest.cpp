#include "body/FormParser.h"

#include <gtest/gtest.h>

namespace {

using ostra::FormFields;
using ostra::parseUrlEncodedForm;

TEST(FormParser, FieldsDecodedAndAsWritten)
{
    struct Case {
        std::string body;
        FormFields decoded;
        FormFields encoded;
    };
    const std::vector<Case> cases = {
        {"a=1&b=two", {{"a", "1"}, {"b", "two"}}, {{"a", "1"}, {"b", "two"}}},
        {"q=a+b%2Bc", {{"q", "a b+c"}}, {{"q", "a+b%2Bc"}}},
        {"bad=%zz%4&pct=100%", {{"bad", "%zz%4"}, {"pct", "100%"}}, {{"bad", "%zz%4"}, {"pct", "100%"}}},
        {"flag&x=1", {{"flag", ""}, {"x", "1"}}, {{"flag", ""}, {"x", "1"}}},
        {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "2"}}},
        {"=v&k=", {{"", "v"}, {"k", ""}}, {{"", "v"}, {"k", ""}}},
        {"eq=a=b", {{"eq", "a=b"}}, {{"eq", "a=b"}}},
        {"n%C3%A9e=caf%c3%a9",
         {{"n\xc3\xa9"
           "e",
           "caf\xc3\xa9"}},
         {{"n%C3%A9e", "caf%c3%a9"}}},
        {"raw=caf\xc3\xa9", {{"raw", "caf\xc3\xa9"}}, {{"raw", "caf\xc3\xa9"}}},
        {"multi=line%0Atext", {{"multi", "line\ntext"}}, {{"multi", "line%0Atext"}}},
        {"name=John Doe", {{"name", "John Doe"}}, {{"name", "John Doe"}}}, // curl -d sends spaces raw
        {"a=1\r\n", {{"a", "1"}}, {{"a", "1"}}},
        {"a[]=1&a[]=2", {{"a[]", "1"}, {"a[]", "2"}}, {{"a[]", "1"}, {"a[]", "2"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseUrlEncodedForm(c.body, true), c.decoded) << c.body;
        EXPECT_EQ(parseUrlEncodedForm(c.body, false), c.encoded) << c.body;
    }
}

TEST(FormParser, EmptyBodyIsAnEmptyForm)
{
    for (const std::string body : {"", "\n", "\r\n"}) {
        ASSERT_TRUE(parseUrlEncodedForm(body, true).has_value());
        EXPECT_TRUE(parseUrlEncodedForm(body, true)->empty());
        EXPECT_TRUE(parseUrlEncodedForm(body, false)->empty());
    }
}

TEST(FormParser, BodiesThatAreNotFormsInBothViews)
{
    const std::vector<std::string> bodies = {
        "{\"a\": 1}",   "<a href=\"x\">", "[1,2,3]", "hello", "a=1\nb=2", "a=\t1", std::string("a=1\0", 4),
        "x=%FF",       // escaped byte that is not UTF-8
        "x=\xe9t\xe9", // raw latin1
        "x=\xc3%A9",   // decodes to UTF-8, but is not UTF-8 as written
        "path=C:\\dir",
    };
    for (const auto& body : bodies) {
        EXPECT_EQ(parseUrlEncodedForm(body, true), std::nullopt) << body;
        EXPECT_EQ(parseUrlEncodedForm(body, false), std::nullopt) << body;
    }
}

} // namespace
