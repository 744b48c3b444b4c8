#include "body/FormParser.h"

#include "body/TextDecoding.h"
#include "url/Utf8.h"

namespace ostra {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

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
        std::string decodedName = percentDecoded(name);
        std::string decodedValue = percentDecoded(value);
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
