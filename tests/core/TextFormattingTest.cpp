#include "core/text/ByteSizeFormatter.h"
#include "core/handles/EngineError.h"
#include "core/text/MarkdownHTMLRenderer.h"
#include "core/text/TextFormatting.h"
#include "core/text/TextFormattingOptions.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>

namespace vardun {
namespace {

TEST(TextFormattingOptions, EngineRecordLayoutAndClamping)
{
    static_assert(sizeof(ostra_formatting_options) == 12);
    static_assert(offsetof(ostra_formatting_options, indent_width) == 4);
    static_assert(offsetof(ostra_formatting_options, line_width) == 8);

    struct Case {
        TextFormattingOptions options;
        uint8_t firstByte;
        uint32_t indent;
        uint32_t line;
    };
    const qint64 huge = qint64(std::numeric_limits<uint32_t>::max()) + 5;
    const std::vector<Case> cases = {
        {{true, 4, 120}, 1, 4, 120},
        {{false, 2, 80}, 0, 2, 80},
        {{false, -3, -1}, 0, 0, 0},
        {{true, huge, std::numeric_limits<qint64>::max()}, 1, 4294967295u, 4294967295u},
    };
    for (const auto& c : cases) {
        const ostra_formatting_options record = c.options.engineValue();
        unsigned char bytes[sizeof record];
        std::memcpy(bytes, &record, sizeof record);
        EXPECT_EQ(bytes[0], c.firstByte);
        EXPECT_EQ(record.indent_width, c.indent);
        EXPECT_EQ(record.line_width, c.line);
    }
}

TEST(TextFormatting, FormatsOrThrowsTheEnginesError)
{
    const TextFormattingOptions options {false, 2, 120};
    EXPECT_EQ(formatJSON(QString::fromUtf8("{\"\xC3\xA9\":[1,2]}"), options),
              QString::fromUtf8("{\n  \"\xC3\xA9\": [1, 2]\n}"));
    EXPECT_EQ(formatXML("<a><b>t</b></a>", {true, 4, 120}), "<a>\n\t<b>t</b>\n</a>");
    EXPECT_EQ(formatTOML("# c\nx=[1,2]", options), "# c\nx = [1, 2]\n");

    struct Case {
        QString (*format)(const QString&, const TextFormattingOptions&);
        QString text;
        QString message;
    };
    const std::vector<Case> failures = {
        {&formatJSON, "{\"a\":", "invalid JSON: unexpected end of input, expected a value at line 1, column 6"},
        {&formatXML, "<a>", "invalid XML: element <a> is not closed at line 1, column 1"},
        {&formatTOML, "x = ", "invalid TOML: expected a value at line 1, column 5"},
    };
    for (const auto& f : failures) {
        try {
            f.format(f.text, options);
            ADD_FAILURE() << "no error for " << f.text.toStdString();
        } catch (const EngineError& e) {
            EXPECT_EQ(e.message(), f.message);
        }
    }
}

TEST(MarkdownHTMLRenderer, RendersAFragment)
{
    EXPECT_EQ(MarkdownHTMLRenderer::renderFragment("# Query *syntax*"), "<h1>Query <em>syntax</em></h1>\n");
    EXPECT_EQ(MarkdownHTMLRenderer::renderFragment(QString::fromUtf8("\xC3\xA9")),
              QString::fromUtf8("<p>\xC3\xA9</p>\n"));
    EXPECT_EQ(MarkdownHTMLRenderer::renderFragment(""), "");
}

TEST(ByteSizeFormatter, SizesAndNonNumbers)
{
    EXPECT_EQ(formattedByteSize(1500, ByteUnitType::decimal), "1.5 KB");
    EXPECT_EQ(formattedByteSize(1536, ByteUnitType::binary), "1.5 KiB");
    EXPECT_EQ(formattedByteSize(0, ByteUnitType::decimal), "0 bytes");

    const ByteSizeFormatter formatter;
    struct Case {
        QVariant value;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {QVariant(1500), QString("1.5 KB")},
        {QVariant(qint64(-5)), QString("0 bytes")},
        {QVariant(1.0e3), QString("1 KB")},
        {QVariant(-2.5), QString("0 bytes")},
        {QVariant(1999.9), QString("2 KB")}, // truncated to 1999 first
        {QVariant(std::numeric_limits<quint64>::max()), QString("9.2 EB")},
        {QVariant(QString("1500")), std::nullopt},
        {QVariant(true), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatter.string(c.value), c.expected) << c.value.toString().toStdString();
}

} // namespace
} // namespace vardun
