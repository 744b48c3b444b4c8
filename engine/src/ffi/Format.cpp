#include "ostra.h"

#include "ffi/Boundary.h"
#include "format/ByteSize.h"
#include "format/Formatter.h"
#include "format/Markdown.h"

namespace {

template <class Printer>
ostra_boxed_str format(const uint8_t* text, size_t len, const ostra_formatting_options& options, ostra_error** err,
                       Printer printer)
{
    return ostra::guarded(err, ostra::noString(), [&] {
        return ostra::boxString(printer(ostra::textOf(text, len), ostra::FormatOptions::from(options)));
    });
}

} // namespace

extern "C" {

ostra_boxed_str ostra_format_json(const uint8_t* text, size_t len, ostra_formatting_options options, ostra_error** err)
{
    return format(text, len, options, err, &ostra::formatJson);
}

ostra_boxed_str ostra_format_xml(const uint8_t* text, size_t len, ostra_formatting_options options, ostra_error** err)
{
    return format(text, len, options, err, &ostra::formatXml);
}

ostra_boxed_str ostra_format_toml(const uint8_t* text, size_t len, ostra_formatting_options options, ostra_error** err)
{
    return format(text, len, options, err, &ostra::formatToml);
}

ostra_boxed_str ostra_markdown_to_html(const uint8_t* text, size_t len)
{
    return ostra::guarded(nullptr, ostra::noString(),
                          [&] { return ostra::boxString(ostra::markdownToHtml(ostra::textOf(text, len))); });
}

ostra_boxed_str ostra_byte_size_format(uint64_t count, uint8_t unit)
{
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        return ostra::boxString(
            ostra::formatByteSize(count, unit == 0 ? ostra::ByteUnit::binary : ostra::ByteUnit::decimal));
    });
}

ostra_boxed_str ostra_byte_size_format_tenths(uint64_t count, uint8_t unit)
{
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        return ostra::boxString(ostra::formatByteSize(
            count, unit == 0 ? ostra::ByteUnit::binary : ostra::ByteUnit::decimal, ostra::ByteFigure::tenths));
    });
}

} // extern "C"
