#include "format/Formatter.h"

#include "ffi/Boundary.h"
#include "json/JsonPrinter.h"

namespace ostra {

namespace {

// Engine values of the resource types this file formats.
constexpr int kResourceJson = 10;
constexpr int kResourceJsonLines = 11;
constexpr int kResourceXml = 21;

} // namespace

std::string formatJson(std::string_view text, const FormatOptions& options)
{
    std::string out;
    json::appendPretty(out, json::Value::root(json::Document::parse(text)), options);
    return out;
}

std::string formatJsonLines(std::string_view text, const FormatOptions& options)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        if (!out.empty())
            out += '\n';
        try {
            json::appendPretty(out, json::Value::root(json::Document::parse(line)), options);
        } catch (const EngineFailure&) {
            out.append(line);
        }
    }
    return out;
}

std::string formatText(int resourceType, std::string_view text, const ostra_formatting_options& record)
{
    const FormatOptions options = FormatOptions::from(record);
    switch (resourceType) {
    case kResourceJson:
        return formatJson(text, options);
    case kResourceJsonLines:
        return formatJsonLines(text, options);
    case kResourceXml:
        return formatXml(text, options);
    default:
        return std::string(text);
    }
}

} // namespace ostra
