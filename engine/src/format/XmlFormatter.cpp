#include "format/Formatter.h"

#include "ffi/Boundary.h"
#include "text/Ascii.h"
#include "text/Trim.h"
#include "text/Utf8.h"

#include <cstring>
#include <vector>

namespace ostra {

namespace {

bool isBlank(std::string_view s)
{
    for (const char c : s) {
        if (!isHttpWhitespace(c))
            return false;
    }
    return true;
}

// The document as a flat tree. Markup other than elements is kept as its
// source span; elements keep their name and attributes (as written) and
// the span of their content, so content that must not be re-laid out can
// be copied verbatim.
struct XmlNode {
    enum class Kind { element, text, markup }; // markup: comment, PI, CDATA, DOCTYPE
    Kind kind = Kind::text;
    size_t begin = 0, end = 0; // the whole construct
    std::string name;
    std::vector<std::string> attributes; // name="value" as written
    bool selfClosing = false;
    size_t contentBegin = 0, contentEnd = 0;
    std::vector<size_t> children;
    bool cdata = false;
};

XmlNode makeNode(XmlNode::Kind kind, size_t begin, size_t end)
{
    XmlNode node;
    node.kind = kind;
    node.begin = begin;
    node.end = end;
    return node;
}

class XmlFormatter {
public:
    XmlFormatter(std::string_view text, const FormatOptions& options)
        : text_(text), options_(options), limit_(text.size())
    {
        if (text_.size() >= 3 && std::memcmp(text_.data(), "\xEF\xBB\xBF", 3) == 0)
            start_ = 3;
    }

    std::string run()
    {
        parse();
        std::string out;
        for (const size_t n : topLevel_)
            printNode(out, n, 0);
        limit_.check(out.size());
        return out;
    }

private:
    [[noreturn]] void fail(size_t at, const std::string& what) const
    {
        throw EngineFailure("invalid XML: " + what + " at " + describePosition(text_, at));
    }

    size_t findOrFail(std::string_view what, size_t from, size_t at, const char* message) const
    {
        const size_t found = text_.find(what, from);
        if (found == std::string_view::npos)
            fail(at, message);
        return found + what.size();
    }

    size_t add(XmlNode node)
    {
        nodes_.push_back(std::move(node));
        const size_t index = nodes_.size() - 1;
        if (open_.empty())
            topLevel_.push_back(index);
        else
            nodes_[open_.back()].children.push_back(index);
        return index;
    }

    void parse()
    {
        size_t at = start_;
        while (at < text_.size()) {
            if (text_[at] != '<') {
                const size_t next = std::min(text_.find('<', at), text_.size());
                add(makeNode(XmlNode::Kind::text, at, next));
                at = next;
                continue;
            }
            if (text_.compare(at, 4, "<!--") == 0) {
                const size_t end = findOrFail("-->", at + 4, at, "unterminated comment");
                add(makeNode(XmlNode::Kind::markup, at, end));
                at = end;
            } else if (text_.compare(at, 9, "<![CDATA[") == 0) {
                const size_t end = findOrFail("]]>", at + 9, at, "unterminated CDATA section");
                XmlNode node = makeNode(XmlNode::Kind::markup, at, end);
                node.cdata = true;
                add(std::move(node));
                at = end;
            } else if (text_.compare(at, 2, "<?") == 0) {
                const size_t end = findOrFail("?>", at + 2, at, "unterminated processing instruction");
                add(makeNode(XmlNode::Kind::markup, at, end));
                at = end;
            } else if (text_.compare(at, 2, "<!") == 0) {
                const size_t end = declarationEnd(at);
                add(makeNode(XmlNode::Kind::markup, at, end));
                at = end;
            } else if (text_.compare(at, 2, "</") == 0) {
                at = endTag(at);
            } else {
                at = startTag(at);
            }
        }
        if (!open_.empty()) {
            const XmlNode& node = nodes_[open_.back()];
            fail(node.begin, "element <" + node.name + "> is not closed");
        }
    }

    // <!DOCTYPE ...> and friends: up to the '>' outside quotes and outside
    // the internal subset's brackets.
    size_t declarationEnd(size_t at) const
    {
        size_t depth = 0;
        for (size_t i = at + 2; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == '"' || c == '\'') {
                const size_t close = text_.find(c, i + 1);
                if (close == std::string_view::npos)
                    break;
                i = close;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']' && depth > 0) {
                --depth;
            } else if (c == '>' && depth == 0) {
                return i + 1;
            }
        }
        fail(at, "unterminated declaration");
    }

    static bool isNameChar(char c)
    {
        return !isHttpWhitespace(c) && c != '/' && c != '>' && c != '<' && c != '=' && c != '"' && c != '\'';
    }

    size_t name(size_t at, std::string& out) const
    {
        const size_t begin = at;
        while (at < text_.size() && isNameChar(text_[at]))
            ++at;
        if (at == begin)
            fail(begin, "expected a name");
        out.assign(text_.substr(begin, at - begin));
        return at;
    }

    size_t skipSpace(size_t at) const
    {
        while (at < text_.size() && isHttpWhitespace(text_[at]))
            ++at;
        return at;
    }

    size_t startTag(size_t at)
    {
        XmlNode node = makeNode(XmlNode::Kind::element, at, at);
        size_t i = name(at + 1, node.name);
        for (;;) {
            i = skipSpace(i);
            if (i >= text_.size())
                fail(at, "unterminated start tag <" + node.name + ">");
            if (text_[i] == '>') {
                ++i;
                break;
            }
            if (text_.compare(i, 2, "/>") == 0) {
                node.selfClosing = true;
                i += 2;
                break;
            }
            std::string attribute;
            i = skipSpace(name(i, attribute));
            if (i >= text_.size() || text_[i] != '=')
                fail(i, "expected '=' after the attribute name " + attribute);
            i = skipSpace(i + 1);
            if (i >= text_.size() || (text_[i] != '"' && text_[i] != '\''))
                fail(i, "attribute values must be quoted");
            const size_t close = text_.find(text_[i], i + 1);
            if (close == std::string_view::npos)
                fail(i, "unterminated attribute value");
            attribute += '=';
            attribute.append(text_.substr(i, close + 1 - i));
            node.attributes.push_back(std::move(attribute));
            i = close + 1;
        }
        node.end = i;
        node.contentBegin = node.contentEnd = i;
        const bool selfClosing = node.selfClosing;
        const size_t index = add(std::move(node));
        if (!selfClosing) {
            if (open_.size() >= kMaxMarkupDepth)
                fail(at, "elements nest deeper than " + std::to_string(kMaxMarkupDepth) + " levels");
            open_.push_back(index);
        }
        return i;
    }

    size_t endTag(size_t at)
    {
        std::string closing;
        size_t i = skipSpace(name(at + 2, closing));
        if (i >= text_.size() || text_[i] != '>')
            fail(at, "unterminated end tag </" + closing + ">");
        if (open_.empty())
            fail(at, "end tag </" + closing + "> without a start tag");
        XmlNode& node = nodes_[open_.back()];
        if (node.name != closing)
            fail(at, "end tag </" + closing + "> does not match <" + node.name + ">");
        node.contentEnd = at;
        node.end = i + 1;
        open_.pop_back();
        return i + 1;
    }

    // Indentation is where the text grows past its source, so the limit
    // is checked here; everything else copies source text.
    void newline(std::string& out, size_t level) const
    {
        limit_.check(out.size(), 1 + options_.indentBytes(level));
        if (!out.empty())
            out += '\n';
        options_.appendIndent(out, level);
    }

    void printStartTag(std::string& out, const XmlNode& node, size_t level) const
    {
        std::string oneLine = "<" + node.name;
        for (const auto& a : node.attributes)
            oneLine += " " + a;
        oneLine += node.selfClosing ? "/>" : ">";
        const bool tooLong = options_.lineWidth > 0 && node.attributes.size() > 1
                             && options_.indentColumns(level) + countCodePoints(oneLine) > options_.lineWidth;
        if (!tooLong) {
            out += oneLine;
            return;
        }
        out += "<" + node.name;
        for (const auto& a : node.attributes) {
            newline(out, level + 1);
            out += a;
        }
        out += node.selfClosing ? "/>" : ">";
    }

    void printNode(std::string& out, size_t index, size_t level) const
    {
        const XmlNode& node = nodes_[index];
        const std::string_view source = text_.substr(node.begin, node.end - node.begin);
        switch (node.kind) {
        case XmlNode::Kind::text:
            if (!isBlank(source)) {
                newline(out, level);
                out.append(trimHttpWhitespace(source));
            }
            return;
        case XmlNode::Kind::markup:
            newline(out, level);
            out.append(source);
            return;
        case XmlNode::Kind::element:
            break;
        }
        newline(out, level);
        printStartTag(out, node, level);
        if (node.selfClosing)
            return;
        // Only elements and markup, between blank text: lay them out.
        // Any real text (or CDATA): copy the content as written, since
        // re-spacing it would change it.
        bool hasMarkup = false, hasText = false;
        for (const size_t child : node.children) {
            const XmlNode& c = nodes_[child];
            if (c.cdata || (c.kind == XmlNode::Kind::text && !isBlank(text_.substr(c.begin, c.end - c.begin))))
                hasText = true;
            else if (c.kind != XmlNode::Kind::text)
                hasMarkup = true;
        }
        if (!hasMarkup || hasText) {
            if (hasText)
                out.append(text_.substr(node.contentBegin, node.contentEnd - node.contentBegin));
            out += "</" + node.name + ">";
            return;
        }
        for (const size_t child : node.children)
            printNode(out, child, level + 1);
        newline(out, level);
        out += "</" + node.name + ">";
    }

    std::string_view text_;
    const FormatOptions& options_;
    OutputLimit limit_;
    size_t start_ = 0;
    std::vector<XmlNode> nodes_;
    std::vector<size_t> topLevel_;
    std::vector<size_t> open_;
};

} // namespace

std::string formatXml(std::string_view text, const FormatOptions& options)
{
    return XmlFormatter(text, options).run();
}

} // namespace ostra
