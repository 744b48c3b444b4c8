#include "json/JsonPrinter.h"

#include "text/Trim.h"
#include "text/Utf8.h"

#include <optional>

namespace ostra::json {

namespace {

struct Token {
    char kind; // one of {}[],: or 's' for a scalar
    size_t begin;
    size_t end;
};

Token nextToken(const Document& doc, size_t& at)
{
    at = doc.skipWhitespace(at);
    const std::string_view text = doc.text();
    if (at >= text.size())
        return {'\0', at, at};
    const char c = text[at];
    if (c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':') {
        ++at;
        return {c, at - 1, at};
    }
    const size_t begin = at;
    at = doc.endOf(begin);
    return {'s', begin, at};
}

class PrettyPrinter {
public:
    PrettyPrinter(std::string& out, const FormatOptions& options, const OutputLimit& limit)
        : out_(out), options_(options), limit_(limit)
    {
    }

    void print(const Value& value, size_t level)
    {
        if (value.isList()) {
            printList(value, level);
            return;
        }
        const Document& doc = value.document();
        const std::string_view text = doc.text();
        size_t at = value.offset();
        const size_t end = doc.endOf(at);
        while (at < end) {
            const Token t = nextToken(doc, at);
            switch (t.kind) {
            case '{':
            case '[': {
                size_t peek = at;
                const Token after = nextToken(doc, peek);
                if (after.kind == (t.kind == '{' ? '}' : ']')) {
                    out_ += t.kind;
                    out_ += after.kind;
                    at = peek;
                } else if (t.kind == '[' && tryInline(value.documentPtr(), t.begin)) {
                    at = doc.endOf(t.begin);
                } else {
                    out_ += t.kind;
                    newline(++level);
                }
                break;
            }
            case '}':
            case ']':
                newline(--level);
                out_ += t.kind;
                break;
            case ',':
                out_ += ',';
                newline(level);
                break;
            case ':':
                out_ += ": ";
                break;
            case 's':
                out_.append(text.substr(t.begin, t.end - t.begin));
                break;
            default:
                return;
            }
        }
    }

private:
    void printList(const Value& list, size_t level)
    {
        if (list.items().empty()) {
            out_ += "[]";
            return;
        }
        if (tryInlineList(list))
            return;
        out_ += '[';
        bool first = true;
        for (const Value& item : list.items()) {
            if (!first)
                out_ += ',';
            first = false;
            newline(level + 1);
            print(item, level + 1);
        }
        newline(level);
        out_ += ']';
    }

    // Indentation is where the text grows past its source, so the limit
    // is checked here; everything else copies source text.
    void newline(size_t level)
    {
        limit_.check(out_.size(), 1 + options_.indentBytes(level));
        out_ += '\n';
        options_.appendIndent(out_, level);
    }

    size_t currentColumn() const
    {
        const size_t lineStart = out_.rfind('\n');
        const std::string_view line = std::string_view(out_).substr(lineStart == std::string::npos ? 0 : lineStart + 1);
        size_t column = 0;
        for (const char c : line) {
            if (c == '\t')
                column += options_.indentWidth;
            else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++column;
        }
        return column;
    }

    // Writes an array on one line when it holds only scalars and fits;
    // gives up at the first container or once past the width, so the
    // look-ahead costs at most about lineWidth bytes.
    class InlineLine {
    public:
        explicit InlineLine(size_t budget) : budget_(budget) {}
        // False once the line cannot be kept.
        bool add(const Value& element)
        {
            if (element.isList() || element.isContainer())
                return false;
            const std::string_view raw = element.raw();
            if (width_ > 1) {
                line_ += ", ";
                width_ += 2;
            }
            width_ += countCodePoints(raw);
            if (width_ + 1 > budget_)
                return false;
            line_.append(raw);
            return true;
        }
        std::string finish() { return line_ + "]"; }

    private:
        size_t budget_;
        std::string line_ = "[";
        size_t width_ = 1;
    };

    std::optional<InlineLine> startInline() const
    {
        if (options_.lineWidth == 0)
            return std::nullopt;
        const size_t column = currentColumn();
        if (column >= options_.lineWidth)
            return std::nullopt;
        return InlineLine(options_.lineWidth - column);
    }

    bool tryInline(const std::shared_ptr<const Document>& doc, size_t array)
    {
        auto line = startInline();
        if (!line)
            return false;
        bool fits = true;
        doc->forEachElement(array, [&](size_t at) { return fits = line->add(Value(doc, at)); });
        if (!fits)
            return false;
        out_ += line->finish();
        return true;
    }

    bool tryInlineList(const Value& list)
    {
        auto line = startInline();
        if (!line)
            return false;
        for (const Value& item : list.items()) {
            if (!line->add(item))
                return false;
        }
        out_ += line->finish();
        return true;
    }

    std::string& out_;
    const FormatOptions& options_;
    const OutputLimit& limit_;
};

// The bytes a value's text takes in its source; a query result counts
// each node it lists.
size_t sourceBytes(const Value& value)
{
    if (!value.isList())
        return value.raw().size();
    size_t total = 0;
    for (const Value& item : value.items())
        total += sourceBytes(item) + 1;
    return total;
}

} // namespace

void appendCompact(std::string& out, const Value& value)
{
    if (value.isList()) {
        out += '[';
        bool first = true;
        for (const Value& item : value.items()) {
            if (!first)
                out += ',';
            first = false;
            appendCompact(out, item);
        }
        out += ']';
        return;
    }
    // Drop the whitespace between tokens; strings go through whole.
    const Document& doc = value.document();
    const std::string_view text = doc.text();
    const size_t end = doc.endOf(value.offset());
    size_t at = value.offset();
    while (at < end) {
        const char c = text[at];
        if (c == '"') {
            const size_t stringEnd = doc.endOf(at);
            out.append(text.substr(at, stringEnd - at));
            at = stringEnd;
        } else {
            if (!isHttpWhitespace(c))
                out += c;
            ++at;
        }
    }
}

void appendPretty(std::string& out, const Value& value, const FormatOptions& options, const OutputLimit& limit)
{
    PrettyPrinter(out, options, limit).print(value, 0);
    limit.check(out.size());
}

void appendPretty(std::string& out, const Value& value, const FormatOptions& options)
{
    appendPretty(out, value, options, OutputLimit(sourceBytes(value)));
}

} // namespace ostra::json
