#include "mime/Mime.h"

#include "text/Ascii.h"
#include "text/StringOrder.h"
#include "text/Trim.h"
#include "text/Utf8.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ostra {

namespace {

// Tab, printable ASCII and every byte of a non-ASCII character.
bool isQuotedStringText(std::string_view text)
{
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b != '\t' && (b < 0x20 || b == 0x7F))
            return false;
    }
    return true;
}

// Reads a quoted string that starts at `pos` (a '"'), leaving `pos` past
// it: its text without the quotes and escapes.
std::string collectQuotedString(std::string_view input, size_t& pos)
{
    std::string value;
    ++pos;
    while (true) {
        while (pos < input.size() && input[pos] != '"' && input[pos] != '\\')
            value.push_back(input[pos++]);
        if (pos >= input.size())
            break;
        const char quoteOrBackslash = input[pos++];
        if (quoteOrBackslash == '\\') {
            if (pos >= input.size()) {
                value.push_back('\\');
                break;
            }
            value.push_back(input[pos++]);
        } else {
            break;
        }
    }
    return value;
}

// Moves `pos` from a quoted string's opening '"' past its closing one (or
// to the end), over escaped characters.
void skipQuotedString(std::string_view input, size_t& pos)
{
    ++pos;
    while (pos < input.size()) {
        const char ch = input[pos++];
        if (ch == '"')
            return;
        if (ch == '\\' && pos < input.size())
            ++pos;
    }
}

// Calls `each` with every Content-Type value one header field list holds,
// split at commas outside quoted strings (Fetch, "get, decode, and split"),
// as written: each value is a piece of `input`, trimmed of spaces and tabs.
template <class Each>
void forEachHeaderValue(std::string_view input, Each&& each)
{
    size_t start = 0;
    size_t pos = 0;
    while (pos <= input.size()) {
        while (pos < input.size() && input[pos] != '"' && input[pos] != ',')
            ++pos;
        if (pos < input.size() && input[pos] == '"') {
            skipQuotedString(input, pos);
            if (pos < input.size())
                continue;
        }
        each(trimOws(input.substr(start, pos - start)));
        ++pos; // past the ',' (or the end)
        start = pos;
    }
}

} // namespace

Mime Mime::make(std::string_view type, std::string_view subtype)
{
    Mime mime;
    mime.assemble(asciiLower(type), asciiLower(subtype), {});
    return mime;
}

std::optional<Mime> Mime::parse(std::string_view rawText)
{
    const std::string utf8 = utf8OrLatin1(rawText);
    std::string_view input = utf8;
    input = trimHttpWhitespace(input);

    const size_t slash = input.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view type = input.substr(0, slash);
    if (!isHttpToken(type))
        return std::nullopt;
    size_t pos = slash + 1;
    const size_t semicolon = input.find(';', pos);
    const std::string_view subtype = trimRightIf(input.substr(pos, semicolon - pos), isHttpWhitespace);
    if (!isHttpToken(subtype))
        return std::nullopt;
    pos = semicolon;

    std::vector<std::pair<std::string, std::string>> kept;
    while (pos < input.size()) {
        ++pos; // past ';'
        while (pos < input.size() && isHttpWhitespace(input[pos]))
            ++pos;
        const size_t nameEnd = input.find_first_of(";=", pos);
        std::string name = asciiLower(input.substr(pos, nameEnd - pos));
        pos = nameEnd;
        if (pos >= input.size())
            break;
        if (input[pos] == ';')
            continue;
        ++pos; // past '='
        if (pos >= input.size())
            break;
        std::string value;
        if (input[pos] == '"') {
            value = collectQuotedString(input, pos);
            pos = input.find(';', pos);
        } else {
            const size_t valueEnd = input.find(';', pos);
            value = std::string(trimRightIf(input.substr(pos, valueEnd - pos), isHttpWhitespace));
            pos = valueEnd;
            if (value.empty())
                continue;
        }
        const auto named = [&name](const auto& pair) { return pair.first == name; };
        if (isHttpToken(name) && isQuotedStringText(value) && std::none_of(kept.begin(), kept.end(), named)
            && kept.size() < kMaxParameters)
            kept.emplace_back(std::move(name), std::move(value));
    }

    std::vector<Parameter> parameters;
    parameters.reserve(kept.size());
    for (const auto& [name, value] : kept)
        parameters.push_back({name, value});
    Mime mime;
    mime.assemble(asciiLower(type), asciiLower(subtype), parameters);
    return mime;
}

std::optional<Mime> Mime::extract(const std::vector<std::string_view>& contentTypeValues)
{
    return extract(std::span<const std::string_view>(contentTypeValues));
}

std::optional<Mime> Mime::extract(std::span<const std::string_view> contentTypeValues)
{
    std::optional<Mime> result;
    std::optional<std::string> charset;
    std::string essence;
    for (std::string_view field : contentTypeValues) {
        forEachHeaderValue(field, [&](std::string_view value) {
            auto mime = parse(value);
            if (!mime || mime->essence() == "*/*")
                return;
            if (mime->essence() != essence) {
                charset.reset();
                if (const auto own = mime->charset())
                    charset = std::string(*own);
                essence = mime->essence();
            } else if (!mime->charset() && charset) {
                mime->setParameter("charset", *charset);
            }
            result = std::move(mime);
        });
    }
    return result;
}

std::vector<Mime::Parameter> Mime::parameters() const
{
    std::vector<Parameter> parameters;
    const size_t count = parameterCount();
    parameters.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const ParameterSlice slice = parameterSlice(i);
        parameters.push_back(
            {part(slice.name, slice.name + slice.nameLength), part(slice.value, slice.value + slice.valueLength)});
    }
    return parameters;
}

size_t Mime::parameterCount() const
{
    // A moved-from type keeps its length but not its bytes.
    if (data_.size() <= textLength_)
        return 0;
    uint32_t count;
    std::memcpy(&count, data_.data() + data_.size() - sizeof count, sizeof count);
    return count;
}

Mime::ParameterSlice Mime::parameterSlice(size_t index) const
{
    const size_t first = data_.size() - sizeof(uint32_t) - parameterCount() * sizeof(ParameterSlice);
    ParameterSlice slice;
    std::memcpy(&slice, data_.data() + first + index * sizeof(ParameterSlice), sizeof slice);
    return slice;
}

std::optional<std::string_view> Mime::parameter(std::string_view name) const
{
    // Names are kept in lower case.
    const size_t count = parameterCount();
    for (size_t i = 0; i < count; ++i) {
        const ParameterSlice slice = parameterSlice(i);
        if (equalsAsciiCaseInsensitive(part(slice.name, slice.name + slice.nameLength), name))
            return part(slice.value, slice.value + slice.valueLength);
    }
    return std::nullopt;
}

void Mime::setParameter(std::string_view name, std::string_view value)
{
    std::vector<Parameter> parameters = this->parameters();
    const auto named = [name](const Parameter& parameter) { return parameter.name == name; };
    if (const auto existing = std::find_if(parameters.begin(), parameters.end(), named); existing != parameters.end())
        existing->value = value;
    else
        parameters.push_back({name, value});
    // The views read this Mime's text until the new one replaces it.
    assemble(type(), fullSubtype(), parameters);
}

void Mime::assemble(std::string_view type, std::string_view fullSubtype, const std::vector<Parameter>& parameters)
{
    // A value that needs escapes in the text is kept once more, as it reads.
    const auto needsEscapes = [](std::string_view value) {
        return !isHttpToken(value) && value.find_first_of("\"\\") != std::string_view::npos;
    };
    size_t size = type.size() + 1 + fullSubtype.size();
    for (const auto& [name, value] : parameters) {
        size += 2 + name.size() + value.size();
        if (!isHttpToken(value))
            size += 2 + std::count_if(value.begin(), value.end(), [](char ch) { return ch == '"' || ch == '\\'; });
        if (needsEscapes(value))
            size += value.size();
    }
    if (!parameters.empty())
        size += parameters.size() * sizeof(ParameterSlice) + sizeof(uint32_t);
    std::string data;
    data.reserve(size);
    data += type;
    data += '/';
    data += fullSubtype;
    std::vector<ParameterSlice> slices;
    slices.reserve(parameters.size());
    for (const auto& [name, value] : parameters) {
        ParameterSlice slice {};
        data += ';';
        slice.name = static_cast<uint32_t>(data.size());
        slice.nameLength = static_cast<uint32_t>(name.size());
        data += name;
        data += '=';
        slice.valueLength = static_cast<uint32_t>(value.size());
        if (isHttpToken(value)) {
            slice.value = static_cast<uint32_t>(data.size());
            data += value;
        } else {
            data += '"';
            slice.value = static_cast<uint32_t>(data.size());
            for (char ch : value) {
                if (ch == '"' || ch == '\\')
                    data += '\\';
                data += ch;
            }
            data += '"';
        }
        slices.push_back(slice);
    }
    const size_t textLength = data.size();
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (needsEscapes(parameters[i].value)) {
            slices[i].value = static_cast<uint32_t>(data.size());
            data += parameters[i].value;
        }
    }
    // Far beyond what a header holds; offsets are 32-bit.
    if (data.size() > UINT32_MAX)
        throw std::length_error("a media type of 4 GiB or more");

    const size_t plus = fullSubtype.rfind('+');
    slash_ = static_cast<uint32_t>(type.size());
    essenceLength_ = static_cast<uint32_t>(type.size() + 1 + fullSubtype.size());
    plus_ = plus != std::string_view::npos && plus + 1 < fullSubtype.size() ? slash_ + 1 + static_cast<uint32_t>(plus)
                                                                            : 0;
    textLength_ = static_cast<uint32_t>(textLength);
    if (!slices.empty()) {
        data.append(reinterpret_cast<const char*>(slices.data()), slices.size() * sizeof(ParameterSlice));
        const auto count = static_cast<uint32_t>(slices.size());
        data.append(reinterpret_cast<const char*>(&count), sizeof count);
    }
    data_ = std::move(data);
}

ostra_mime* makeMimeHandle(Mime mime)
{
    return new ostra_mime {std::move(mime)};
}

} // namespace ostra
