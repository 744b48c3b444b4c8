#include "body/FormParser.h"

#include "text/Utf8.h"
#include "url/PercentEncoding.h"

namespace ostra {

namespace {

bool isForbidden(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\';
}

} // namespace

std::optional<FormFields> parseUrlEncodedForm(std::string_view body, bool decode)
{
    if (body.ends_with("\r\n"))
        body.remove_suffix(2);
    else if (body.ends_with('\n'))
        body.remove_suffix(1);

    FormFields fields;
    if (body.empty())
        return fields;
    if (body.find('=') == std::string_view::npos)
        return std::nullopt;
    for (const char c : body) {
        if (isForbidden(c))
            return std::nullopt;
    }
    // Both views must be UTF-8: raw "\xC3%A9" decodes to valid text but is not
    // valid as written.
    if (!isValidUtf8(body))
        return std::nullopt;

    while (!body.empty()) {
        const size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body.remove_prefix(amp == std::string_view::npos ? body.size() : amp + 1);
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        const std::string_view name = pair.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view {} : pair.substr(eq + 1);
        // The raw bytes, not percentDecodeFormPart: an escape of a byte that
        // is not UTF-8 must make this not a form, not stay as written.
        std::string decodedName = percentDecodeBytes(name, true);
        std::string decodedValue = percentDecodeBytes(value, true);
        if (!isValidUtf8(decodedName) || !isValidUtf8(decodedValue))
            return std::nullopt;
        if (decode)
            fields.emplace_back(std::move(decodedName), std::move(decodedValue));
        else
            fields.emplace_back(std::string(name), std::string(value));
    }
    return fields;
}

} // namespace ostra
