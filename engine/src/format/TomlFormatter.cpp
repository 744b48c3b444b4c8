#include "format/Formatter.h"

#include "ffi/Boundary.h"
#include "text/Ascii.h"
#include "text/Trim.h"
#include "text/Utf8.h"

#include <memory>
#include <optional>
#include <vector>

namespace ostra {

namespace {

// Tolerant by design: the formatter reads TOML at the level of tokens and
// statements, which is all that layout needs, and copies every scalar,
// string and inline table as written. See Formatter.h for what it checks.

enum class Tok { newline, comment, lbracket, rbracket, lbrace, rbrace, comma, equals, string, bare, end };

struct Token {
    Tok kind;
    size_t begin, end;
};

bool isBareChar(char c)
{
    return isAsciiAlphanumeric(c) || c == '_' || c == '-' || c == '.' || c == ':' || c == '+'
           || static_cast<unsigned char>(c) >= 0x80;
}

// A value as the formatter lays it out.
struct TomlValue {
    enum class Kind { scalar, array };
    Kind kind = Kind::scalar;
    std::string_view raw; // scalars and inline tables
    struct Item {
        std::unique_ptr<TomlValue> value; // null for a comment on its own line
        std::string_view comment;         // own-line comment, or the element's trailing comment
    };
    std::vector<Item> items;
};

class TomlFormatter {
public:
    TomlFormatter(std::string_view text, const FormatOptions& options)
        : text_(text), options_(options), limit_(text.size())
    {
    }

    std::string run()
    {
        lex();
        std::string out;
        size_t blankLines = 0;
        bool any = false;
        const auto emitLine = [&](const std::string& line) {
            limit_.check(out.size(), line.size() + 2);
            if (any && blankLines > 0)
                out += '\n';
            out += line;
            out += '\n';
            blankLines = 0;
            any = true;
            emitted_ = out.size();
        };
        while (peek().kind != Tok::end) {
            const Token t = peek();
            if (t.kind == Tok::newline) {
                ++pos_;
                ++blankLines;
                continue;
            }
            std::string line;
            if (t.kind == Tok::comment) {
                ++pos_;
                line = std::string(trimRight(source(t), " \t\r"));
            } else if (t.kind == Tok::lbracket) {
                line = header();
            } else if (t.kind == Tok::bare || t.kind == Tok::string) {
                line = keyValue();
            } else {
                fail(t.begin, "expected a key, a table header or a comment");
            }
            if (peek().kind == Tok::comment) {
                line += ' ';
                line += trimRight(source(next()), " \t\r");
            }
            const Token after = next();
            if (after.kind != Tok::newline && after.kind != Tok::end)
                fail(after.begin, "expected the end of the line");
            emitLine(line);
        }
        return out;
    }

private:
    [[noreturn]] void fail(size_t at, const std::string& what) const
    {
        throw EngineFailure("invalid TOML: " + what + " at " + describePosition(text_, at));
    }

    std::string_view source(const Token& t) const { return text_.substr(t.begin, t.end - t.begin); }
    const Token& peek() const { return tokens_[pos_]; }
    Token next()
    {
        const Token t = tokens_[pos_];
        if (t.kind != Tok::end)
            ++pos_;
        return t;
    }

    // ---- Lexing ----

    void lex()
    {
        size_t at = 0;
        if (text_.size() >= 3 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0)
            at = 3;
        while (at < text_.size()) {
            const char c = text_[at];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++at;
            } else if (c == '\n') {
                tokens_.push_back({Tok::newline, at, at + 1});
                ++at;
            } else if (c == '#') {
                size_t end = text_.find('\n', at);
                if (end == std::string_view::npos)
                    end = text_.size();
                tokens_.push_back({Tok::comment, at, end});
                at = end;
            } else if (c == '"' || c == '\'') {
                const size_t end = stringEnd(at);
                tokens_.push_back({Tok::string, at, end});
                at = end;
            } else if (isBareChar(c)) {
                size_t end = at;
                while (end < text_.size() && isBareChar(text_[end]))
                    ++end;
                tokens_.push_back({Tok::bare, at, end});
                at = end;
            } else {
                Tok kind;
                switch (c) {
                case '[':
                    kind = Tok::lbracket;
                    break;
                case ']':
                    kind = Tok::rbracket;
                    break;
                case '{':
                    kind = Tok::lbrace;
                    break;
                case '}':
                    kind = Tok::rbrace;
                    break;
                case ',':
                    kind = Tok::comma;
                    break;
                case '=':
                    kind = Tok::equals;
                    break;
                default:
                    fail(at, "unexpected character");
                }
                tokens_.push_back({kind, at, at + 1});
                ++at;
            }
        }
        tokens_.push_back({Tok::end, text_.size(), text_.size()});
    }

    size_t stringEnd(size_t at) const
    {
        const char quote = text_[at];
        const bool basic = quote == '"';
        const std::string triple(3, quote);
        if (text_.compare(at, 3, triple) == 0) {
            size_t i = at + 3;
            while (i < text_.size()) {
                if (basic && text_[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (text_.compare(i, 3, triple) == 0) {
                    // Up to two quotes right before the delimiter belong
                    // to the content.
                    size_t end = i + 3;
                    for (int extra = 0; extra < 2 && end < text_.size() && text_[end] == quote; ++extra)
                        ++end;
                    return end;
                }
                ++i;
            }
            fail(at, "unterminated multi-line string");
        }
        for (size_t i = at + 1; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == '\n')
                break;
            if (basic && c == '\\') {
                ++i;
                continue;
            }
            if (c == quote)
                return i + 1;
        }
        fail(at, "unterminated string");
    }

    // ---- Statements ----

    // A dotted key up to (not including) `stop`, respaced: "a . b" -> "a.b".
    std::string key(Tok stop)
    {
        std::string out;
        bool wantPart = true;
        const size_t start = peek().begin;
        while (peek().kind == Tok::bare || peek().kind == Tok::string) {
            const Token t = next();
            const std::string_view s = source(t);
            if (t.kind == Tok::string) {
                const bool multiLine = s.size() >= 3 && (s.substr(0, 3) == "\"\"\"" || s.substr(0, 3) == "'''");
                if (!wantPart || multiLine)
                    fail(t.begin, "invalid key");
                out += s;
                wantPart = false;
                continue;
            }
            for (size_t i = 0; i < s.size(); ++i) {
                const char c = s[i];
                if (c == '.') {
                    if (wantPart)
                        fail(t.begin, "invalid key");
                    wantPart = true;
                } else if (c == ':' || c == '+' || (!wantPart && i == 0)) {
                    // The last case: two parts without a dot between them.
                    fail(t.begin, "invalid key");
                } else {
                    wantPart = false;
                }
                out += c;
            }
        }
        if (out.empty() || wantPart)
            fail(start, "invalid key");
        if (peek().kind != stop)
            fail(peek().begin, stop == Tok::equals ? "expected '=' after the key" : "expected ']'");
        return out;
    }

    std::string header()
    {
        const Token open = next();
        bool arrayTable = false;
        if (peek().kind == Tok::lbracket && peek().begin == open.end) {
            next();
            arrayTable = true;
        }
        std::string name = key(Tok::rbracket);
        const Token close = next();
        if (arrayTable) {
            const Token second = next();
            if (second.kind != Tok::rbracket || second.begin != close.end)
                fail(close.begin, "expected ']]'");
        }
        return arrayTable ? "[[" + name + "]]" : "[" + name + "]";
    }

    std::string keyValue()
    {
        std::string line = key(Tok::equals);
        next(); // '='
        line += " = ";
        const auto value = parseValue(0);
        printValue(line, *value, 0);
        return line;
    }

    std::unique_ptr<TomlValue> parseValue(size_t depth)
    {
        if (depth > kMaxMarkupDepth)
            fail(peek().begin, "arrays nest deeper than " + std::to_string(kMaxMarkupDepth) + " levels");
        auto value = std::make_unique<TomlValue>();
        const Token t = next();
        switch (t.kind) {
        case Tok::string:
            value->raw = source(t);
            return value;
        case Tok::bare: {
            size_t end = t.end;
            checkBareValue(t);
            // A local date and time may be separated by a space.
            if (peek().kind == Tok::bare && isDigitAt(t.begin) && source(t).find('-') != std::string_view::npos
                && isDigitAt(peek().begin) && source(peek()).find(':') != std::string_view::npos)
                end = next().end;
            value->raw = text_.substr(t.begin, end - t.begin);
            return value;
        }
        case Tok::lbrace:
            value->raw = text_.substr(t.begin, inlineTableEnd(t, depth) - t.begin);
            return value;
        case Tok::lbracket:
            parseArray(*value, depth);
            return value;
        default:
            fail(t.begin, "expected a value");
        }
    }

    bool isDigitAt(size_t at) const { return at < text_.size() && isAsciiDigit(text_[at]); }

    void checkBareValue(const Token& t) const
    {
        const std::string_view s = source(t);
        const char c = s.front();
        if (isAsciiDigit(c) || c == '+' || c == '-')
            return;
        for (const char* word : {"true", "false", "inf", "nan"}) {
            if (s == word)
                return;
        }
        fail(t.begin, "invalid value");
    }

    // Inline tables are copied as written; only their extent is needed.
    size_t inlineTableEnd(const Token& open, size_t depth)
    {
        std::vector<Tok> closers {Tok::rbrace};
        for (;;) {
            const Token t = next();
            switch (t.kind) {
            case Tok::lbrace:
            case Tok::lbracket:
                if (depth + closers.size() >= kMaxMarkupDepth)
                    fail(t.begin, "values nest deeper than " + std::to_string(kMaxMarkupDepth) + " levels");
                closers.push_back(t.kind == Tok::lbrace ? Tok::rbrace : Tok::rbracket);
                break;
            case Tok::rbrace:
            case Tok::rbracket:
                if (t.kind != closers.back())
                    fail(t.begin, "unbalanced brackets in an inline table");
                closers.pop_back();
                if (closers.empty())
                    return t.end;
                break;
            case Tok::end:
                fail(open.begin, "unterminated inline table");
            default:
                break;
            }
        }
    }

    void parseArray(TomlValue& array, size_t depth)
    {
        array.kind = TomlValue::Kind::array;
        size_t lastValueLine = SIZE_MAX; // where the last element ended
        bool needComma = false;
        for (;;) {
            const Token t = peek();
            switch (t.kind) {
            case Tok::newline:
                next();
                break;
            case Tok::comment: {
                next();
                const std::string_view comment = trimRight(source(t), " \t\r");
                // A comment on the line where an element ended is that
                // element's; any other stands on its own line.
                if (!array.items.empty() && array.items.back().value && array.items.back().comment.empty()
                    && lineOf(t.begin) == lastValueLine)
                    array.items.back().comment = comment;
                else
                    array.items.push_back({nullptr, comment});
                break;
            }
            case Tok::rbracket:
                next();
                return;
            case Tok::comma:
                if (!needComma)
                    fail(t.begin, "unexpected ','");
                next();
                needComma = false;
                break;
            case Tok::end:
                fail(t.begin, "unterminated array");
            default:
                if (needComma)
                    fail(t.begin, "expected ',' or ']' in an array");
                array.items.push_back({parseValue(depth + 1), {}});
                lastValueLine = lineOf(tokens_[pos_ - 1].end - 1);
                needComma = true;
                break;
            }
        }
    }

    size_t lineOf(size_t at)
    {
        // Lines are asked for in increasing order; count incrementally.
        if (at < lineCountedTo_) {
            lineCountedTo_ = 0;
            lineCount_ = 0;
        }
        for (; lineCountedTo_ < at; ++lineCountedTo_) {
            if (text_[lineCountedTo_] == '\n')
                ++lineCount_;
        }
        return lineCount_;
    }

    // ---- Layout ----

    // The one-line form, or nothing when the value cannot take it (a
    // comment, a multi-line string) or it would be wider than `room`
    // columns. Stops reading once past `room`, so that trying every level
    // of a deep array costs about `room` per level, not the whole array.
    static std::optional<std::string> oneLine(const TomlValue& v, size_t room)
    {
        if (v.kind == TomlValue::Kind::scalar) {
            size_t width = 0;
            for (const char c : v.raw) {
                if (c == '\n')
                    return std::nullopt;
                if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++width > room)
                    return std::nullopt;
            }
            return std::string(v.raw);
        }
        std::string out = "[";
        size_t width = 1;
        for (const auto& item : v.items) {
            if (!item.value || !item.comment.empty())
                return std::nullopt;
            const size_t separator = width > 1 ? 2 : 0;
            if (width + separator + 1 > room) // the closing bracket must fit too
                return std::nullopt;
            auto inner = oneLine(*item.value, room - width - separator - 1);
            if (!inner)
                return std::nullopt;
            if (separator > 0)
                out += ", ";
            out += *inner;
            width += separator + countCodePoints(*inner);
        }
        if (width + 1 > room)
            return std::nullopt;
        out += ']';
        return out;
    }

    size_t currentColumn(const std::string& out) const
    {
        const size_t lineStart = out.rfind('\n');
        const std::string_view line = std::string_view(out).substr(lineStart == std::string::npos ? 0 : lineStart + 1);
        size_t column = 0;
        for (const char c : line)
            column += c == '\t' ? options_.indentWidth : ((static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0);
        return column;
    }

    // Indentation is where the text grows past its source, so the limit
    // is checked here. `out` is the statement's line, built apart from
    // the text emitted so far.
    void newline(std::string& out, size_t level) const
    {
        limit_.check(emitted_ + out.size(), 1 + options_.indentBytes(level));
        out += '\n';
        options_.appendIndent(out, level);
    }

    void printValue(std::string& out, const TomlValue& v, size_t level) const
    {
        if (v.kind == TomlValue::Kind::scalar) {
            out += v.raw;
            return;
        }
        if (v.items.empty()) {
            out += "[]";
            return;
        }
        if (const size_t column = currentColumn(out); options_.lineWidth > column) {
            if (const auto line = oneLine(v, options_.lineWidth - column)) {
                out += *line;
                return;
            }
        }
        out += '[';
        for (const auto& item : v.items) {
            newline(out, level + 1);
            if (item.value) {
                printValue(out, *item.value, level + 1);
                out += ',';
                if (!item.comment.empty()) {
                    out += ' ';
                    out += item.comment;
                }
            } else {
                out += item.comment;
            }
        }
        newline(out, level);
        out += ']';
    }

    std::string_view text_;
    const FormatOptions& options_;
    OutputLimit limit_;
    size_t emitted_ = 0; // bytes of finished lines
    std::vector<Token> tokens_;
    size_t pos_ = 0;
    size_t lineCountedTo_ = 0;
    size_t lineCount_ = 0;
};

} // namespace

std::string formatToml(std::string_view text, const FormatOptions& options)
{
    return TomlFormatter(text, options).run();
}

} // namespace ostra
