#include "mime/Mime.h"

#include "text/StringOrder.h"
#include "text/Utf8.h"

namespace ostra {

namespace {

bool isHttpWhitespace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

bool isTokenChar(char ch)
{
    if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))
        return true;
    switch (ch) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.': case '^':
    case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(std::string_view text)
{
    if (text.empty())
        return false;
    for (char ch : text) {
        if (!isTokenChar(ch))
            return false;
    }
    return true;
}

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

std::string_view trimTrailingWhitespace(std::string_view text)
{
    while (!text.empty() && isHttpWhitespace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Reads a quoted string that starts at `pos` (a '"'), leaving `pos` past
// it. With `extractValue` the quotes and escapes are removed; otherwise the
// text is returned as written.
std::string collectQuotedString(std::string_view input, size_t& pos, bool extractValue)
{
    const size_t start = pos;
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
    if (extractValue)
        return value;
    return std::string(input.substr(start, pos - start));
}

// The Content-Type values one header field list holds, split at commas
// outside quoted strings (Fetch, "get, decode, and split").
std::vector<std::string> splitHeaderValues(std::string_view input)
{
    std::vector<std::string> values;
    size_t pos = 0;
    std::string value;
    while (pos <= input.size()) {
        while (pos < input.size() && input[pos] != '"' && input[pos] != ',')
            value.push_back(input[pos++]);
        if (pos < input.size() && input[pos] == '"') {
            value += collectQuotedString(input, pos, false);
            if (pos < input.size())
                continue;
        }
        size_t a = 0;
        size_t b = value.size();
        while (a < b && (value[a] == ' ' || value[a] == '\t'))
            ++a;
        while (b > a && (value[b - 1] == ' ' || value[b - 1] == '\t'))
            --b;
        values.push_back(value.substr(a, b - a));
        value.clear();
        ++pos; // past the ',' (or the end)
    }
    return values;
}

} // namespace

Mime::Mime(std::string type, std::string fullSubtype) : type_(std::move(type)), fullSubtype_(std::move(fullSubtype))
{
    essence_ = type_ + "/" + fullSubtype_;
    const size_t plus = fullSubtype_.rfind('+');
    if (plus != std::string::npos && plus + 1 < fullSubtype_.size()) {
        subtype_ = fullSubtype_.substr(0, plus);
        suffix_ = fullSubtype_.substr(plus + 1);
    } else {
        subtype_ = fullSubtype_;
    }
    serialize();
}

Mime Mime::make(std::string_view type, std::string_view subtype)
{
    return Mime(asciiLower(type), asciiLower(subtype));
}

std::optional<Mime> Mime::parse(std::string_view rawText)
{
    const std::string utf8 = utf8OrLatin1(rawText);
    std::string_view input = utf8;
    while (!input.empty() && isHttpWhitespace(input.front()))
        input.remove_prefix(1);
    input = trimTrailingWhitespace(input);

    const size_t slash = input.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view type = input.substr(0, slash);
    if (!isToken(type))
        return std::nullopt;
    size_t pos = slash + 1;
    const size_t semicolon = input.find(';', pos);
    const std::string_view subtype = trimTrailingWhitespace(input.substr(pos, semicolon - pos));
    if (!isToken(subtype))
        return std::nullopt;
    Mime mime(asciiLower(type), asciiLower(subtype));
    pos = semicolon;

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
            value = collectQuotedString(input, pos, true);
            pos = input.find(';', pos);
        } else {
            const size_t valueEnd = input.find(';', pos);
            value = std::string(trimTrailingWhitespace(input.substr(pos, valueEnd - pos)));
            pos = valueEnd;
            if (value.empty())
                continue;
        }
        if (isToken(name) && isQuotedStringText(value) && !mime.parameter(name)
            && mime.parameters_.size() < kMaxParameters)
            mime.parameters_.emplace_back(std::move(name), std::move(value));
    }
    mime.serialize();
    return mime;
}

std::optional<Mime> Mime::extract(const std::vector<std::string_view>& contentTypeValues)
{
    std::optional<Mime> result;
    std::optional<std::string> charset;
    std::string essence;
    for (std::string_view field : contentTypeValues) {
        for (const std::string& value : splitHeaderValues(field)) {
            auto mime = parse(value);
            if (!mime || mime->essence() == "*/*")
                continue;
            if (mime->essence() != essence) {
                charset.reset();
                if (const std::string* own = mime->charset())
                    charset = *own;
                essence = mime->essence();
            } else if (!mime->charset() && charset) {
                mime->setParameter("charset", *charset);
            }
            result = std::move(mime);
        }
    }
    return result;
}

const std::string* Mime::parameter(std::string_view name) const
{
    const std::string folded = asciiLower(name);
    for (const auto& [key, value] : parameters_) {
        if (key == folded)
            return &value;
    }
    return nullptr;
}

void Mime::setParameter(std::string name, std::string value)
{
    for (auto& [key, existing] : parameters_) {
        if (key == name) {
            existing = std::move(value);
            serialize();
            return;
        }
    }
    parameters_.emplace_back(std::move(name), std::move(value));
    serialize();
}

void Mime::serialize()
{
    text_ = essence_;
    for (const auto& [name, value] : parameters_) {
        text_ += ';';
        text_ += name;
        text_ += '=';
        if (isToken(value)) {
            text_ += value;
            continue;
        }
        text_ += '"';
        for (char ch : value) {
            if (ch == '"' || ch == '\\')
                text_ += '\\';
            text_ += ch;
        }
        text_ += '"';
    }
}

ostra_mime* makeMimeHandle(Mime mime)
{
    return new ostra_mime {std::move(mime)};
}

} // namespace ostra
