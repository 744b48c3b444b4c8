#include "json/JsonDocument.h"

#include "ffi/Boundary.h"
#include "json/JsonString.h"
#include "text/Ascii.h"
#include "text/Hex.h"
#include "text/Trim.h"
#include "text/Utf8.h"

#include <algorithm>
#include <cstring>

namespace ostra::json {

// The one pass over untrusted bytes. Iterative: the container stack is a
// vector bounded by kMaxDepth, so hostile nesting costs neither stack nor
// unbounded memory.
class Validator {
public:
    explicit Validator(Document& doc) : doc_(doc), text_(doc.text_) {}

    void run()
    {
        size_t at = 0;
        if (text_.size() >= 3 && std::memcmp(text_.data(), "\xEF\xBB\xBF", 3) == 0)
            at = 3;
        at = skip(at);
        if (at >= text_.size())
            fail(at, "the document is empty");
        doc_.root_ = at;

        struct Open {
            char kind; // '{' or '['
            size_t start;
        };
        std::vector<Open> stack;
        for (;;) {
            // Here a value is expected at `at`.
            at = skip(at);
            if (at >= text_.size())
                fail(at, "unexpected end of input, expected a value");
            const char c = text_[at];
            if (c == '{' || c == '[') {
                if (stack.size() >= kMaxDepth)
                    fail(at, "nesting is deeper than " + std::to_string(kMaxDepth) + " levels");
                stack.push_back({c, at});
                at = skip(at + 1);
                const char close = c == '{' ? '}' : ']';
                if (at < text_.size() && text_[at] == close) {
                    closeContainer(stack.back().start, at + 1);
                    stack.pop_back();
                    ++at;
                } else {
                    if (c == '{')
                        at = memberKey(at);
                    continue;
                }
            } else if (c == '"') {
                at = string(at);
            } else if (c == '-' || isAsciiDigit(c)) {
                at = number(at);
            } else if (c == 't') {
                at = literal(at, "true");
            } else if (c == 'f') {
                at = literal(at, "false");
            } else if (c == 'n') {
                at = literal(at, "null");
            } else {
                fail(at, "unexpected character, expected a value");
            }

            // A value ended; close containers until one wants more.
            for (;;) {
                at = skip(at);
                if (stack.empty()) {
                    if (at != text_.size())
                        fail(at, "unexpected text after the document");
                    finish();
                    return;
                }
                const Open& top = stack.back();
                const char close = top.kind == '{' ? '}' : ']';
                if (at < text_.size() && text_[at] == ',') {
                    at = skip(at + 1);
                    if (top.kind == '{')
                        at = memberKey(at);
                    break;
                }
                if (at < text_.size() && text_[at] == close) {
                    closeContainer(top.start, at + 1);
                    stack.pop_back();
                    ++at;
                    continue;
                }
                fail(at, top.kind == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
            }
        }
    }

private:
    [[noreturn]] void fail(size_t at, const std::string& what) const
    {
        throw EngineFailure("invalid JSON: " + what + " at " + describePosition(text_, at));
    }

    size_t skip(size_t at) const
    {
        while (at < text_.size() && isHttpWhitespace(text_[at]))
            ++at;
        return at;
    }

    // At a member's key: the key, the colon, and the position of its value.
    size_t memberKey(size_t at)
    {
        if (at >= text_.size() || text_[at] != '"')
            fail(at, "expected a member name in double quotes");
        at = skip(string(at));
        if (at >= text_.size() || text_[at] != ':')
            fail(at, "expected ':' after the member name");
        return at + 1;
    }

    size_t string(size_t at) const
    {
        const size_t open = at++;
        for (;;) {
            if (at >= text_.size())
                fail(open, "unterminated string");
            const unsigned char c = static_cast<unsigned char>(text_[at]);
            if (c == '"')
                return at + 1;
            if (c < 0x20)
                fail(at, "control character in a string");
            if (c == '\\') {
                if (at + 1 >= text_.size())
                    fail(open, "unterminated string");
                const char e = text_[at + 1];
                if (e == 'u') {
                    for (size_t i = 2; i < 6; ++i) {
                        if (at + i >= text_.size() || hexValue(text_[at + i]) < 0)
                            fail(at, "invalid \\u escape");
                    }
                    at += 6;
                } else if (std::strchr("\"\\/bfnrt", e) && e != '\0') {
                    at += 2;
                } else {
                    fail(at, "invalid escape");
                }
            } else if (c < 0x80) {
                ++at;
            } else {
                const auto step = utf8Step(text_, at);
                if (!step.valid)
                    fail(at, "invalid UTF-8");
                at += step.length;
            }
        }
    }

    size_t number(size_t at) const
    {
        const size_t start = at;
        if (text_[at] == '-')
            ++at;
        if (at >= text_.size() || !isAsciiDigit(text_[at]))
            fail(start, "invalid number");
        if (text_[at] == '0') {
            ++at;
        } else {
            while (at < text_.size() && isAsciiDigit(text_[at]))
                ++at;
        }
        if (at < text_.size() && text_[at] == '.') {
            ++at;
            if (at >= text_.size() || !isAsciiDigit(text_[at]))
                fail(start, "invalid number");
            while (at < text_.size() && isAsciiDigit(text_[at]))
                ++at;
        }
        if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
            ++at;
            if (at < text_.size() && (text_[at] == '+' || text_[at] == '-'))
                ++at;
            if (at >= text_.size() || !isAsciiDigit(text_[at]))
                fail(start, "invalid number");
            while (at < text_.size() && isAsciiDigit(text_[at]))
                ++at;
        }
        // "01" or "1x": the grammar stops early, the next character decides.
        if (at < text_.size() && (isAsciiDigit(text_[at]) || isAsciiAlpha(text_[at]) || text_[at] == '.'))
            fail(start, "invalid number");
        return at;
    }

    size_t literal(size_t at, std::string_view word) const
    {
        if (text_.compare(at, word.size(), word) != 0)
            fail(at, "unexpected character, expected a value");
        at += word.size();
        if (at < text_.size() && isAsciiAlphanumeric(text_[at]))
            fail(at, "unexpected character after " + std::string(word));
        return at;
    }

    void closeContainer(size_t start, size_t end)
    {
        if (end - start >= kIndexedContainerBytes)
            doc_.longContainers_.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(end));
    }

    void finish()
    {
        // Containers close innermost first; lookups want them by start.
        std::sort(doc_.longContainers_.begin(), doc_.longContainers_.end());
        doc_.longContainers_.shrink_to_fit();
    }

    Document& doc_;
    const std::string& text_;
};

std::shared_ptr<const Document> Document::parse(std::string_view bytes)
{
    if (bytes.size() > kMaxDocumentBytes)
        throw EngineFailure("invalid JSON: the document is larger than 1 GiB");
    std::shared_ptr<Document> doc(new Document());
    doc->text_.assign(bytes.data(), bytes.size());
    Validator(*doc).run();
    return doc;
}

size_t Document::skipWhitespace(size_t at) const
{
    while (at < text_.size() && isHttpWhitespace(text_[at]))
        ++at;
    return at;
}

Type Document::typeAt(size_t offset) const
{
    if (offset >= text_.size())
        return Type::null;
    switch (text_[offset]) {
    case '{':
        return Type::object;
    case '[':
        return Type::array;
    case '"':
        return Type::string;
    case 't':
    case 'f':
        return Type::boolean;
    case 'n':
        return Type::null;
    default:
        return Type::number;
    }
}

size_t Document::endOfString(size_t offset) const
{
    // The first quote not escaped by an odd run of backslashes ends it.
    size_t at = offset + 1;
    for (;;) {
        const size_t quote = text_.find('"', at);
        if (quote == std::string::npos)
            return text_.size();
        size_t backslashes = 0;
        while (quote - backslashes > offset + 1 && text_[quote - backslashes - 1] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return quote + 1;
        at = quote + 1;
    }
}

size_t Document::endOf(size_t offset) const
{
    if (offset >= text_.size())
        return text_.size();
    switch (text_[offset]) {
    case '"':
        return endOfString(offset);
    case 't':
    case 'n':
        return std::min(offset + 4, text_.size());
    case 'f':
        return std::min(offset + 5, text_.size());
    case '{':
    case '[': {
        const auto it = std::lower_bound(longContainers_.begin(), longContainers_.end(),
                                         std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(offset), 0));
        if (it != longContainers_.end() && it->first == offset)
            return it->second;
        // Not indexed, so shorter than kIndexedContainerBytes: scan it.
        size_t depth = 0;
        size_t at = offset;
        while (at < text_.size()) {
            const char c = text_[at];
            if (c == '"') {
                at = endOfString(at);
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return at + 1;
            }
            ++at;
        }
        return text_.size();
    }
    default: {
        size_t at = offset;
        while (at < text_.size()
               && (isAsciiDigit(text_[at]) || text_[at] == '-' || text_[at] == '+' || text_[at] == '.'
                   || text_[at] == 'e' || text_[at] == 'E'))
            ++at;
        return at;
    }
    }
}

size_t Document::childCount(size_t container) const
{
    size_t count = 0;
    if (typeAt(container) == Type::object) {
        forEachMember(container, [&](size_t, size_t) {
            ++count;
            return true;
        });
    } else if (typeAt(container) == Type::array) {
        forEachElement(container, [&](size_t) {
            ++count;
            return true;
        });
    }
    return count;
}

std::string Document::decodeString(size_t offset, size_t maxBytes) const
{
    std::string out;
    unescape(text_, offset + 1, out, {.maxBytes = maxBytes});
    return out;
}

void appendEscaped(std::string& out, std::string_view decoded, Escape escape)
{
    const bool escapeDelete = escape == Escape::tomlControls;
    const auto plain = [escapeDelete](unsigned char c) {
        return c >= 0x20 && c != '"' && c != '\\' && !(escapeDelete && c == 0x7F);
    };
    for (size_t i = 0; i < decoded.size();) {
        // Runs of plain bytes go in at once: bodies are mostly plain.
        size_t run = i;
        while (run < decoded.size() && plain(static_cast<unsigned char>(decoded[run])))
            ++run;
        out.append(decoded.data() + i, run - i);
        if (run == decoded.size())
            break;
        const char c = decoded[run];
        i = run + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            appendHexByte(out, static_cast<unsigned char>(c), HexCase::lower);
        }
    }
}

void appendQuoted(std::string& out, std::string_view decoded, Escape escape)
{
    out += '"';
    appendEscaped(out, decoded, escape);
    out += '"';
}

} // namespace ostra::json
