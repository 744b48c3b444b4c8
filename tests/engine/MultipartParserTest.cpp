#include "body/MultipartParser.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using ostra::parseMultipart;

struct Expected {
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> contentType;
    bool isText;
    std::string content;
};

void expectParts(std::string_view body, std::string_view boundary, const std::vector<Expected>& expected,
                 const std::string& label)
{
    const auto parts = parseMultipart(body, boundary);
    ASSERT_TRUE(parts.has_value()) << label;
    ASSERT_EQ(parts->size(), expected.size()) << label;
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& p = (*parts)[i];
        const auto& e = expected[i];
        EXPECT_EQ(p.name, e.name) << label << " #" << i;
        EXPECT_EQ(p.filename, e.filename) << label << " #" << i;
        EXPECT_EQ(p.contentType, e.contentType) << label << " #" << i;
        EXPECT_EQ(p.isText, e.isText) << label << " #" << i;
        EXPECT_EQ(p.content, e.content) << label << " #" << i;
        // Contents are views into the body, not copies.
        EXPECT_TRUE(
            p.content.empty()
            || (p.content.data() >= body.data() && p.content.data() + p.content.size() <= body.data() + body.size()))
            << label << " #" << i;
    }
}

const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

TEST(MultipartParser, PartsOfWellFormedAndSloppyBodies)
{
    struct Case {
        std::string label;
        std::string body;
        std::string boundary;
        std::vector<Expected> parts;
    };
    const std::vector<Case> cases = {
        {"file and fields",
         "preamble is ignored\r\n"
         "--XyZ\r\n"
         "Content-Disposition: form-data; name=\"title\"\r\n"
         "\r\n"
         "Hello\r\nworld\r\n"
         "--XyZ\r\n"
         "Content-Disposition: form-data; name=\"upload\"; filename=\"logo.png\"\r\n"
         "Content-Type: image/png\r\n"
         "\r\n"
             + kPng
             + "\r\n"
               "--XyZ\r\n"
               "content-disposition: form-data; name=empty\r\n"
               "\r\n"
               "\r\n"
               "--XyZ--\r\n"
               "epilogue is ignored\r\n--XyZ\r\n\r\nnot a part",
         "XyZ",
         {{"title", std::nullopt, std::nullopt, true, "Hello\r\nworld"},
          {"upload", "logo.png", "image/png", false, kPng},
          {"empty", std::nullopt, std::nullopt, true, ""}}},
        {"quoted names with escapes and RFC 5987 file names",
         "--b\r\n"
         "Content-Disposition: form-data; name=\"say \\\"hi\\\"; now\"; filename=\"C:\\dir\\a.txt\"\r\n"
         "\r\n"
         "x\r\n"
         "--b\r\n"
         "Content-Disposition: form-data; name=\"doc\"; filename=\"euro.txt\"; filename*=UTF-8''%e2%82%ac%20rates.txt\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "\r\n"
         "1.08\r\n"
         "--b\r\n"
         "Content-Disposition: form-data; name*=iso-8859-1'fr'caf%E9; filename*=UTF-8''%ff; filename=\"fallback\"\r\n"
         "\r\n"
         "y\r\n"
         "--b--",
         "b",
         {{"say \"hi\"; now", "C:\\dir\\a.txt", std::nullopt, false, "x"},
          {"doc", "\xe2\x82\xac rates.txt", "text/plain; charset=utf-8", false, "1.08"},
          {"caf\xc3\xa9", "fallback", std::nullopt, false, "y"}}},
        {"bare LF, folded header, padding after the delimiter, quoted boundary",
         "--sep \t\n"
         "Content-Disposition: form-data;\n"
         " name=\"folded\"\n"
         "\n"
         "one\n"
         "--sep\n"
         "Content-Disposition: form-data; name=\"two\"\n"
         "Content-Type: application/json\n"
         "\n" + std::string("{\"a\":\"\0\"}", 9)
             + "\n--sep--\n",
         "\"sep\"",
         {{"folded", std::nullopt, std::nullopt, true, "one"},
          {"two", std::nullopt, "application/json", true, std::string("{\"a\":\"\0\"}", 9)}}},
        {"missing final boundary: the last part runs to the end",
         "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b\r\n"
         "Content-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n\r\ncut sho",
         "b",
         {{"a", std::nullopt, std::nullopt, true, "1"}, {"f", "x.bin", std::nullopt, false, "cut sho"}}},
        {"cut inside the last delimiter line",
         "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b",
         "b",
         {{"a", std::nullopt, std::nullopt, true, "1"}}},
        {"empty filename of an empty file input",
         "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n\r\n--b--\r\n",
         "b",
         {{"file", "", "application/octet-stream", false, ""}}},
        {"boundary text inside content is not a delimiter",
         "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx--b\r\n--bc\r\ny\r\n--b--",
         "b",
         {{"a", std::nullopt, std::nullopt, true, "x--b\r\n--bc\r\ny"}}},
        {"part without headers, binary without filename, no blank line",
         "--b\r\n\r\nbare\r\n--b\r\nContent-Disposition: form-data; name=\"raw\"\r\n\r\n" + kPng
             + "\r\n--b\r\nContent-Disposition: form-data; name=\"nohdrend\"\r\n--b--",
         "b",
         {{"", std::nullopt, std::nullopt, true, "bare"},
          {"raw", std::nullopt, std::nullopt, false, kPng},
          {"nohdrend", std::nullopt, std::nullopt, true, ""}}},
    };
    for (const auto& c : cases)
        expectParts(c.body, c.boundary, c.parts, c.label);
}

TEST(MultipartParser, NotMultipartForThisBoundary)
{
    const std::string body = "--right\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--right--\r\n";
    EXPECT_EQ(parseMultipart(body, "wrong"), std::nullopt);
    EXPECT_EQ(parseMultipart(body, "righ"), std::nullopt); // a prefix of the real one
    EXPECT_EQ(parseMultipart(body, ""), std::nullopt);
    EXPECT_EQ(parseMultipart("", "right"), std::nullopt);
    EXPECT_EQ(parseMultipart("--right--\r\n", "right"), std::nullopt); // no parts
    EXPECT_EQ(parseMultipart("x--right\r\nnot at a line start", "right"), std::nullopt);
    EXPECT_TRUE(parseMultipart(body, "right").has_value());
}

TEST(MultipartParser, HostileBodiesAreBounded)
{
    std::string many;
    for (size_t i = 0; i < ostra::kMaxMultipartParts + 50; ++i)
        many += "--b\n\nv\n";
    const auto parts = parseMultipart(many, "b");
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->size(), ostra::kMaxMultipartParts);
    EXPECT_EQ(parts->back().content, "v");

    // Delimiter look-alikes everywhere must not make the search quadratic or
    // invent parts.
    std::string lookalikes = "--b\r\n\r\n";
    for (int i = 0; i < 100000; ++i)
        lookalikes += "\n--bx";
    const auto one = parseMultipart(lookalikes, "b");
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->size(), 1u);

    // A boundary is at most 70 characters; a longer one would make every
    // candidate position cost its length.
    const std::string longest(70, 'q');
    EXPECT_TRUE(parseMultipart("--" + longest + "\r\n\r\nx\r\n--" + longest + "--", longest).has_value());
    const std::string tooLong(30000, 'a');
    EXPECT_FALSE(parseMultipart(std::string(2000000, 'a'), tooLong).has_value());
}

} // namespace
