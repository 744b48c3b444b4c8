#include "core/text/TextFormatting.h"

#include "core/handles/EngineError.h"
#include "core/handles/Utf8Text.h"

namespace vardun {

namespace {

using EngineFormatter = ostra_boxed_str (*)(const uint8_t*, size_t, ostra_formatting_options, ostra_error**);

QString format(EngineFormatter formatter, const QString& text, const TextFormattingOptions& options)
{
    const Utf8Text utf8(text);
    const ostra_formatting_options record = options.engineValue();
    ostra_boxed_str result {nullptr, 0};
    try {
        EngineError::withUnsafeMutablePointer(
            [&](ostra_error** err) { result = formatter(utf8.data(), utf8.size(), record, err); });
    } catch (const EngineError&) {
        // The value returned beside an error is ignored, but still owned.
        ostra_boxed_str_free(result.ptr, result.len);
        throw;
    }
    return takeEngineString(result);
}

} // namespace

QString formatJSON(const QString& text, const TextFormattingOptions& options)
{
    return format(&ostra_format_json, text, options);
}

QString formatXML(const QString& text, const TextFormattingOptions& options)
{
    return format(&ostra_format_xml, text, options);
}

QString formatTOML(const QString& text, const TextFormattingOptions& options)
{
    return format(&ostra_format_toml, text, options);
}

} // namespace vardun
