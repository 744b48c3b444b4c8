#include "body/MultipartParser.h"

#include "body/TextDecoding.h"
#include "mime/Mime.h"
#include "text/Ascii.h"
#include "text/StringOrder.h"
#include "text/Trim.h"
#include "text/Utf8.h"
#include "url/PercentEncoding.h"

#include <algorithm>
#include <functional>

namespace ostra {

namespace {

struct Delimiter {
    size_t contentEnd; // where the content before it ends (its line break)
    size_t after;      // first byte after the delimiter line
    bool close;
};

class DelimiterFinder {
public:
    explicit DelimiterFinder(std::string_view body, std::string_view dashBoundary)
        : body_(body), dash_(dashBoundary), searcher_(dash_.begin(), dash_.end())
    {
    }

    // The first delimiter at or after `from`.
    std::optional<Delimiter> next(size_t from) const
    {
        while (from < body_.size()) {
            const auto hit = std::search(body_.begin() + static_cast<std::ptrdiff_t>(from), body_.end(), searcher_);
            if (hit == body_.end())
                return std::nullopt;
            const auto at = static_cast<size_t>(hit - body_.begin());
            if (auto d = delimiterAt(at))
                return d;
            from = at + 1;
        }
        return std::nullopt;
    }

private:
    std::optional<Delimiter> delimiterAt(size_t at) const
    {
        if (at > 0 && body_[at - 1] != '\n')
            return std::nullopt;
        size_t contentEnd = at;
        if (at > 0) {
            contentEnd = at - 1;
            if (contentEnd > 0 && body_[contentEnd - 1] == '\r')
                --contentEnd;
        }
        size_t i = at + dash_.size();
        if (body_.substr(i).starts_with("--"))
            return Delimiter {contentEnd, body_.size(), true};
        while (i < body_.size() && isOws(body_[i]))
            ++i;
        const std::string_view rest = body_.substr(i);
        if (rest.empty() || rest == "\r")
            return Delimiter {contentEnd, body_.size(), false};
        if (rest.starts_with("\r\n"))
            return Delimiter {contentEnd, i + 2, false};
        if (rest.starts_with('\n'))
            return Delimiter {contentEnd, i + 1, false};
        return std::nullopt; // "--boundary" is only the start of a longer word
    }

    std::string_view body_;
    std::string_view dash_;
    std::boyer_moore_horspool_searcher<std::string_view::const_iterator> searcher_;
};

// An RFC 5987 ext-value: charset'language'percent-encoded. Absent when it is
// malformed or in a charset other than UTF-8 or ISO-8859-1.
std::optional<std::string> decodeExtendedValue(std::string_view value)
{
    const size_t q1 = value.find('\'');
    const size_t q2 = q1 == std::string_view::npos ? q1 : value.find('\'', q1 + 1);
    if (q2 == std::string_view::npos)
        return std::nullopt;
    const std::string charset = asciiLower(value.substr(0, q1));
    const std::optional<std::string> decoded = percentDecodeBytesStrictly(value.substr(q2 + 1));
    if (!decoded)
        return std::nullopt;
    const std::string& bytes = *decoded;
    if (charset == "utf-8")
        return isValidUtf8(bytes) ? std::optional(bytes) : std::nullopt;
    if (charset == "iso-8859-1")
        return decodeText(bytes, charset).utf8;
    return std::nullopt;
}

struct Parameter {
    std::string name; // lower-cased
    std::string value;
};

// The parameters after the first ';' of a header value such as
// Content-Disposition.
std::vector<Parameter> parameters(std::string_view value)
{
    std::vector<Parameter> out;
    size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i;
        const size_t eq = value.find_first_of("=;", i);
        if (eq == std::string_view::npos)
            break;
        if (value[eq] == ';') {
            i = eq;
            continue;
        }
        Parameter p {asciiLower(trimHttpWhitespace(value.substr(i, eq - i))), {}};
        size_t j = eq + 1;
        while (j < value.size() && isOws(value[j]))
            ++j;
        if (j < value.size() && value[j] == '"') {
            for (++j; j < value.size() && value[j] != '"'; ++j) {
                // Browsers do not escape backslashes in file names, so only
                // the two escapes that matter are taken as such.
                if (value[j] == '\\' && j + 1 < value.size() && (value[j + 1] == '"' || value[j + 1] == '\\'))
                    ++j;
                p.value.push_back(value[j]);
            }
            i = value.find(';', j);
        } else {
            const size_t end = value.find(';', j);
            p.value = std::string(trimHttpWhitespace(value.substr(j, end == std::string_view::npos ? end : end - j)));
            i = end;
        }
        out.push_back(std::move(p));
    }
    return out;
}

// The value of `name`, preferring its RFC 5987 form `name*`.
std::optional<std::string> parameter(const std::vector<Parameter>& params, std::string_view name)
{
    for (const auto& p : params) {
        if (p.name.size() == name.size() + 1 && p.name.starts_with(name) && p.name.back() == '*') {
            if (auto decoded = decodeExtendedValue(p.value))
                return decoded;
        }
    }
    for (const auto& p : params) {
        if (p.name == name)
            return sanitizedUtf8(p.value);
    }
    return std::nullopt;
}

bool isTextualType(std::string_view contentType)
{
    const auto mime = Mime::parse(contentType);
    if (!mime)
        return false;
    const std::string_view essence = mime->essence();
    return mime->type() == "text" || essence == "application/json" || essence == "application/xml"
           || essence == "application/javascript" || essence == "application/ecmascript" || mime->suffix() == "json"
           || mime->suffix() == "xml";
}

MultipartPart parsePart(std::string_view section)
{
    // Header lines up to the first empty one; continuation lines (starting
    // with a space or tab) extend the previous header.
    std::string disposition;
    std::optional<std::string> contentType;
    std::string* current = nullptr;
    size_t pos = 0;
    size_t contentStart = section.size();
    while (pos < section.size()) {
        const size_t nl = section.find('\n', pos);
        const size_t lineEnd = nl == std::string_view::npos ? section.size() : nl;
        std::string_view line = section.substr(pos, lineEnd - pos);
        pos = nl == std::string_view::npos ? section.size() : nl + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty()) {
            contentStart = pos;
            break;
        }
        if (isOws(line.front()) && current) {
            current->push_back(' ');
            current->append(trimHttpWhitespace(line));
            continue;
        }
        current = nullptr;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string name = asciiLower(trimHttpWhitespace(line.substr(0, colon)));
        const std::string_view value = trimHttpWhitespace(line.substr(colon + 1));
        if (name == "content-disposition" && disposition.empty()) {
            disposition = value;
            current = &disposition;
        } else if (name == "content-type" && !contentType) {
            contentType = std::string(value);
            current = &*contentType;
        }
    }

    MultipartPart part;
    const auto params = parameters(disposition);
    part.name = parameter(params, "name").value_or("");
    part.filename = parameter(params, "filename");
    if (contentType)
        part.contentType = sanitizedUtf8(trimHttpWhitespace(*contentType));
    part.content = section.substr(contentStart);
    part.isText = !part.filename
                  && (looksLikeText(part.content) || (part.contentType && isTextualType(*part.contentType)));
    return part;
}

} // namespace

std::optional<std::vector<MultipartPart>> parseMultipart(std::string_view body, std::string_view boundary)
{
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    // RFC 2046 allows at most 70 characters. The boundary comes from the
    // peer's Content-Type, and the delimiter search costs its length for
    // every candidate position, so a longer one is refused.
    if (boundary.empty() || boundary.size() > kMaxBoundaryLength)
        return std::nullopt;
    const std::string dashBoundary = "--" + std::string(boundary);
    const DelimiterFinder finder(body, dashBoundary);

    auto delimiter = finder.next(0);
    if (!delimiter)
        return std::nullopt;
    std::vector<MultipartPart> parts;
    while (!delimiter->close && delimiter->after < body.size() && parts.size() < kMaxMultipartParts) {
        const size_t start = delimiter->after;
        const auto next = finder.next(start);
        // The blank line before a delimiter may be the one that ends the
        // headers of an empty part, so the content end never precedes start.
        const size_t end = next ? std::max(next->contentEnd, start) : body.size();
        parts.push_back(parsePart(body.substr(start, end - start)));
        if (!next)
            break;
        delimiter = next;
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

} // namespace ostra
