#include "format/Formatter.h"

#include "ffi/Boundary.h"
#include "json/JsonPrinter.h"
#include "mime/ResourceType.h"

#include <optional>

namespace ostra {

std::string formatJson(std::string_view text, const FormatOptions& options)
{
    std::string out;
    json::appendPretty(out, json::Value::root(json::Document::parse(text)), options, OutputLimit(text.size()));
    return out;
}

std::string formatJsonLines(std::string_view text, const FormatOptions& options)
{
    const OutputLimit limit(text.size());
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
        std::optional<json::Value> record;
        try {
            record = json::Value::root(json::Document::parse(line));
        } catch (const EngineFailure&) {
            out.append(line);
            continue;
        }
        // Outside the try: passing the limit fails the whole text.
        json::appendPretty(out, *record, options, limit);
    }
    return out;
}

std::string formatText(int resourceType, std::string_view text, const ostra_formatting_options& record)
{
    const FormatOptions options = FormatOptions::from(record);
    if (resourceType < 0)
        return std::string(text);
    switch (resourceTypeFromEngineValue(static_cast<uint32_t>(resourceType))) {
    case ResourceType::json:
        return formatJson(text, options);
    case ResourceType::jsonl:
        return formatJsonLines(text, options);
    case ResourceType::xml:
        return formatXml(text, options);
    default:
        return std::string(text);
    }
}

} // namespace ostra
