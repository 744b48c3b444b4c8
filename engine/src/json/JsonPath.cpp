#include "json/JsonPath.h"

#include "ffi/Boundary.h"
#include "json/JsonString.h"
#include "text/Ascii.h"
#include "text/Utf8.h"
#include "text/Regex.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>
#include <optional>
#include <unordered_map>
#include <variant>

namespace ostra::json {

namespace {

constexpr int64_t kMaxSafeInteger = 9007199254740991; // 2^53 - 1, the RFC's bound

// What a shorthand member name starts with; digits may follow.
bool isNameFirst(char c)
{
    return isAsciiAlpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// ---- Syntax ----------------------------------------------------------------

struct LogicalExpr;
struct FunctionCall;

struct Selector {
    enum class Kind { name, wildcard, index, slice, filter };
    Kind kind = Kind::wildcard;
    std::string name;
    int64_t index = 0;
    std::optional<int64_t> start, end;
    int64_t step = 1;
    std::shared_ptr<LogicalExpr> filter;
};

struct Segment {
    bool descendant = false;
    std::vector<Selector> selectors;
};

struct Query {
    bool relative = false; // @ rather than $
    std::vector<Segment> segments;
};

// An operand of a comparison or a function argument.
using Operand = std::variant<Value, Query, std::shared_ptr<FunctionCall>>;

struct FunctionCall {
    enum class Name { length, count, match, search, value };
    Name name;
    std::vector<Operand> arguments;
};

enum class CompareOp { eq, ne, lt, le, gt, ge };

struct LogicalExpr {
    enum class Kind { orOp, andOp, notOp, compare, testQuery, testFunction };
    Kind kind;
    std::vector<std::shared_ptr<LogicalExpr>> children;
    CompareOp op = CompareOp::eq;
    Operand left, right;
    Query query;
    std::shared_ptr<FunctionCall> function;
};

Value literalValue(std::string_view jsonText)
{
    return Value::root(Document::parse(jsonText));
}

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    Query parse()
    {
        skipSpace();
        if (!take('$'))
            fail("a query starts with $");
        Query q;
        q.segments = segments();
        skipSpace();
        if (pos_ != s_.size())
            fail("unexpected character");
        return q;
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        size_t column = 1;
        for (size_t i = 0; i < std::min(pos_, s_.size()); ++i) {
            if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80)
                ++column;
        }
        throw EngineFailure("invalid JSONPath: " + what + " at position " + std::to_string(column));
    }

    bool atEnd() const { return pos_ >= s_.size(); }
    char peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
    bool take(char c)
    {
        if (peek() == c && !atEnd()) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool take(std::string_view word)
    {
        if (s_.substr(pos_, word.size()) == word) {
            pos_ += word.size();
            return true;
        }
        return false;
    }
    void expect(char c, const char* what)
    {
        if (!take(c))
            fail(what);
    }
    void skipSpace()
    {
        while (!atEnd() && isHttpWhitespace(s_[pos_]))
            ++pos_;
    }

    std::vector<Segment> segments()
    {
        std::vector<Segment> out;
        for (;;) {
            const size_t save = pos_;
            skipSpace();
            if (take("..")) {
                Segment seg;
                seg.descendant = true;
                if (peek() == '[')
                    seg.selectors = bracketed();
                else
                    seg.selectors.push_back(dotted());
                out.push_back(std::move(seg));
            } else if (take('.')) {
                Segment seg;
                seg.selectors.push_back(dotted());
                out.push_back(std::move(seg));
            } else if (peek() == '[') {
                Segment seg;
                seg.selectors = bracketed();
                out.push_back(std::move(seg));
            } else {
                pos_ = save; // the space belongs to whatever follows
                return out;
            }
        }
    }

    // What follows a dot: *, a shorthand name or a quoted name.
    Selector dotted()
    {
        Selector sel;
        if (take('*'))
            return sel;
        if (peek() == '"' || peek() == '\'') {
            sel.kind = Selector::Kind::name;
            sel.name = stringLiteral();
            return sel;
        }
        if (!isNameFirst(peek()))
            fail("expected a member name after '.'");
        const size_t start = pos_;
        while (!atEnd() && (isNameFirst(peek()) || isAsciiDigit(peek())))
            ++pos_;
        sel.kind = Selector::Kind::name;
        sel.name = std::string(s_.substr(start, pos_ - start));
        return sel;
    }

    std::vector<Selector> bracketed()
    {
        expect('[', "expected '['");
        std::vector<Selector> out;
        for (;;) {
            skipSpace();
            out.push_back(selector());
            skipSpace();
            if (take(']'))
                return out;
            expect(',', "expected ',' or ']'");
        }
    }

    Selector selector()
    {
        Selector sel;
        const char c = peek();
        if (c == '"' || c == '\'') {
            sel.kind = Selector::Kind::name;
            sel.name = stringLiteral();
        } else if (take('*')) {
            sel.kind = Selector::Kind::wildcard;
        } else if (take('?')) {
            sel.kind = Selector::Kind::filter;
            skipSpace();
            const Nesting nest(*this);
            sel.filter = logical();
        } else if (c == '-' || isAsciiDigit(c) || c == ':') {
            std::optional<int64_t> first;
            if (c != ':')
                first = integer();
            skipSpace();
            if (!take(':')) {
                sel.kind = Selector::Kind::index;
                sel.index = *first;
                return sel;
            }
            sel.kind = Selector::Kind::slice;
            sel.start = first;
            skipSpace();
            if (peek() == '-' || isAsciiDigit(peek()))
                sel.end = integer();
            skipSpace();
            if (take(':')) {
                skipSpace();
                if (peek() == '-' || isAsciiDigit(peek()))
                    sel.step = integer();
            }
        } else {
            fail("expected a selector");
        }
        return sel;
    }

    int64_t integer()
    {
        const size_t start = pos_;
        const bool negative = take('-');
        if (!isAsciiDigit(peek()))
            fail("expected an integer");
        if (peek() == '0' && (negative || isAsciiDigit(peek(1))))
            fail("invalid integer");
        int64_t value = 0;
        while (isAsciiDigit(peek())) {
            value = value * 10 + (s_[pos_++] - '0');
            if (value > kMaxSafeInteger) {
                pos_ = start;
                fail("integer out of range");
            }
        }
        return negative ? -value : value;
    }

    // A quoted name: the RFC's escapes, either quote character escaped in
    // either kind of literal, raw control characters tolerated.
    std::string stringLiteral()
    {
        const char quote = s_[pos_++];
        std::string out;
        const UnescapeResult result = unescape(s_, pos_, out, {.quote = quote, .strict = true});
        pos_ = result.end;
        if (result.error)
            fail(result.error);
        return out;
    }

    // ---- Filters ----

    // Filters, parentheses and function calls nest; each level is a few
    // frames of recursion here and in the evaluator, so the depth is capped.
    struct Nesting {
        explicit Nesting(Parser& p) : parser(p)
        {
            if (++parser.nesting_ > kMaxFilterNesting)
                parser.fail("expression nested too deeply");
        }
        ~Nesting() { --parser.nesting_; }
        Parser& parser;
    };

    std::shared_ptr<LogicalExpr> logical()
    {
        auto left = conjunction();
        skipSpace();
        if (peek() != '|' || peek(1) != '|')
            return left;
        auto node = std::make_shared<LogicalExpr>();
        node->kind = LogicalExpr::Kind::orOp;
        node->children.push_back(std::move(left));
        while (take("||")) {
            skipSpace();
            node->children.push_back(conjunction());
            skipSpace();
        }
        return node;
    }

    std::shared_ptr<LogicalExpr> conjunction()
    {
        auto left = basic();
        skipSpace();
        if (peek() != '&' || peek(1) != '&')
            return left;
        auto node = std::make_shared<LogicalExpr>();
        node->kind = LogicalExpr::Kind::andOp;
        node->children.push_back(std::move(left));
        while (take("&&")) {
            skipSpace();
            node->children.push_back(basic());
            skipSpace();
        }
        return node;
    }

    std::shared_ptr<LogicalExpr> basic()
    {
        skipSpace();
        if (peek() == '!' && peek(1) != '=') {
            ++pos_;
            skipSpace();
            auto node = std::make_shared<LogicalExpr>();
            node->kind = LogicalExpr::Kind::notOp;
            if (peek() == '(')
                node->children.push_back(parenthesised());
            else
                node->children.push_back(test());
            return node;
        }
        if (peek() == '(')
            return parenthesised();

        // A comparison, or a test of a query or a function.
        const size_t start = pos_;
        Operand left = operand();
        skipSpace();
        if (const auto op = comparisonOperator()) {
            skipSpace();
            auto node = std::make_shared<LogicalExpr>();
            node->kind = LogicalExpr::Kind::compare;
            node->op = *op;
            node->left = std::move(left);
            node->right = operand();
            checkComparable(node->left);
            checkComparable(node->right);
            return node;
        }
        pos_ = start;
        return test();
    }

    std::shared_ptr<LogicalExpr> parenthesised()
    {
        const Nesting nest(*this);
        expect('(', "expected '('");
        skipSpace();
        auto inner = logical();
        skipSpace();
        expect(')', "expected ')'");
        return inner;
    }

    std::shared_ptr<LogicalExpr> test()
    {
        auto node = std::make_shared<LogicalExpr>();
        if (peek() == '@' || peek() == '$') {
            node->kind = LogicalExpr::Kind::testQuery;
            node->query = filterQuery();
            return node;
        }
        if (isAsciiLower(peek())) {
            node->kind = LogicalExpr::Kind::testFunction;
            node->function = function();
            if (node->function->name != FunctionCall::Name::match && node->function->name != FunctionCall::Name::search)
                fail("this function does not answer true or false");
            return node;
        }
        fail("expected a query, a function or a comparison");
    }

    void checkComparable(const Operand& operand)
    {
        if (const auto* fn = std::get_if<std::shared_ptr<FunctionCall>>(&operand)) {
            if ((*fn)->name == FunctionCall::Name::match || (*fn)->name == FunctionCall::Name::search)
                fail("match() and search() cannot be compared");
        }
    }

    std::optional<CompareOp> comparisonOperator()
    {
        if (take("=="))
            return CompareOp::eq;
        if (take("!="))
            return CompareOp::ne;
        if (take("<="))
            return CompareOp::le;
        if (take(">="))
            return CompareOp::ge;
        if (take('<'))
            return CompareOp::lt;
        if (take('>'))
            return CompareOp::gt;
        return std::nullopt;
    }

    Query filterQuery()
    {
        Query q;
        q.relative = s_[pos_++] == '@';
        q.segments = segments();
        return q;
    }

    // A literal, a query or a function call.
    Operand operand()
    {
        const char c = peek();
        if (c == '@' || c == '$')
            return filterQuery();
        if (c == '"' || c == '\'') {
            std::string json;
            appendQuoted(json, stringLiteral());
            return literalValue(json);
        }
        if (c == '-' || isAsciiDigit(c)) {
            const size_t start = pos_;
            while (!atEnd()
                   && (isAsciiDigit(peek()) || std::string_view("-+.eE").find(peek()) != std::string_view::npos))
                ++pos_;
            try {
                return literalValue(s_.substr(start, pos_ - start));
            } catch (const EngineFailure&) {
                pos_ = start;
                fail("invalid number");
            }
        }
        for (const char* word : {"true", "false", "null"}) {
            const std::string_view w(word);
            if (s_.substr(pos_, w.size()) == w && !isNameFirst(peek(w.size())) && !isAsciiDigit(peek(w.size()))) {
                pos_ += w.size();
                return literalValue(w);
            }
        }
        if (isAsciiLower(c))
            return function();
        fail("expected a literal, a query or a function");
    }

    std::shared_ptr<FunctionCall> function()
    {
        const Nesting nest(*this);
        const size_t start = pos_;
        while (!atEnd() && (isAsciiLower(peek()) || isAsciiDigit(peek()) || peek() == '_'))
            ++pos_;
        const std::string_view name = s_.substr(start, pos_ - start);
        auto call = std::make_shared<FunctionCall>();
        size_t arity = 1;
        if (name == "length") {
            call->name = FunctionCall::Name::length;
        } else if (name == "count") {
            call->name = FunctionCall::Name::count;
        } else if (name == "value") {
            call->name = FunctionCall::Name::value;
        } else if (name == "match") {
            call->name = FunctionCall::Name::match;
            arity = 2;
        } else if (name == "search") {
            call->name = FunctionCall::Name::search;
            arity = 2;
        } else {
            pos_ = start;
            fail("unknown function");
        }
        expect('(', "expected '(' after the function name");
        for (size_t i = 0; i < arity; ++i) {
            skipSpace();
            if (i > 0) {
                expect(',', "expected ','");
                skipSpace();
            }
            call->arguments.push_back(operand());
        }
        skipSpace();
        expect(')', "expected ')' after the arguments");
        const bool wantsNodes = call->name == FunctionCall::Name::count || call->name == FunctionCall::Name::value;
        if (wantsNodes && !std::holds_alternative<Query>(call->arguments[0]))
            fail("count() and value() take a query");
        return call;
    }

    std::string_view s_;
    size_t pos_ = 0;
    size_t nesting_ = 0;
};

// ---- Evaluation ------------------------------------------------------------

std::optional<double> numberOf(const Value& v)
{
    // strtod rather than from_chars: past the range it answers infinity or
    // zero rather than failing. In the C locale, not
    // the process's (whose decimal point may be a comma).
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string raw(v.raw());
    return strtod_l(raw.c_str(), nullptr, cLocale);
}

std::string stringOf(const Value& v)
{
    return v.document().decodeString(v.offset());
}

bool keyEquals(const Document& doc, size_t keyOffset, std::string_view name)
{
    const std::string_view raw = doc.rawAt(keyOffset);
    const std::string_view inner = raw.substr(1, raw.size() - 2);
    if (inner.find('\\') == std::string_view::npos)
        return inner == name;
    return doc.decodeString(keyOffset) == name;
}

bool deepEqual(const Value& a, const Value& b);

// Members of an object as (decoded key, value), in order.
std::vector<std::pair<std::string, Value>> membersOf(const Value& v)
{
    std::vector<std::pair<std::string, Value>> out;
    v.document().forEachMember(v.offset(), [&](size_t key, size_t at) {
        out.emplace_back(v.document().decodeString(key), Value(v.documentPtr(), at));
        return true;
    });
    return out;
}

std::vector<Value> childrenOf(const Value& v)
{
    std::vector<Value> out;
    v.forEachChildValue([&](const Value& c) {
        out.push_back(c);
        return true;
    });
    return out;
}

bool deepEqual(const Value& a, const Value& b)
{
    const Type type = a.type();
    if (type != b.type())
        return false;
    switch (type) {
    case Type::null:
        return true;
    case Type::boolean:
        return a.raw() == b.raw();
    case Type::number:
        return a.raw() == b.raw() || numberOf(a) == numberOf(b);
    case Type::string:
        return stringOf(a) == stringOf(b);
    case Type::array: {
        const auto left = childrenOf(a);
        const auto right = childrenOf(b);
        if (left.size() != right.size())
            return false;
        for (size_t i = 0; i < left.size(); ++i) {
            if (!deepEqual(left[i], right[i]))
                return false;
        }
        return true;
    }
    case Type::object: {
        const auto left = membersOf(a);
        const auto right = membersOf(b);
        if (left.size() != right.size())
            return false;
        for (const auto& [key, value] : left) {
            bool found = false;
            for (const auto& [otherKey, otherValue] : right) {
                if (key == otherKey && deepEqual(value, otherValue)) {
                    found = true;
                    break;
                }
            }
            if (!found)
                return false;
        }
        return true;
    }
    }
    return false;
}

bool lessThan(const Value& a, const Value& b)
{
    if (a.type() == Type::number && b.type() == Type::number) {
        const auto x = numberOf(a), y = numberOf(b);
        return x && y && *x < *y;
    }
    if (a.type() == Type::string && b.type() == Type::string)
        return stringOf(a) < stringOf(b);
    return false;
}

bool compare(CompareOp op, const std::optional<Value>& a, const std::optional<Value>& b)
{
    const auto equal = [&] {
        if (!a || !b)
            return !a && !b;
        return deepEqual(*a, *b);
    };
    const auto less = [&](const std::optional<Value>& x, const std::optional<Value>& y) {
        return x && y && lessThan(*x, *y);
    };
    switch (op) {
    case CompareOp::eq:
        return equal();
    case CompareOp::ne:
        return !equal();
    case CompareOp::lt:
        return less(a, b);
    case CompareOp::le:
        return less(a, b) || equal();
    case CompareOp::gt:
        return less(b, a);
    case CompareOp::ge:
        return less(b, a) || equal();
    }
    return false;
}

class Evaluator {
public:
    explicit Evaluator(Value root) : root_(std::move(root)) {}

    std::vector<Value> run(const Query& q, const Value& current)
    {
        std::vector<Value> nodes {q.relative ? current : root_};
        for (const Segment& seg : q.segments) {
            std::vector<Value> next;
            for (const Value& node : nodes) {
                if (seg.descendant)
                    applyDescendants(seg, node, next);
                else
                    applySelectors(seg, node, next);
            }
            nodes = std::move(next);
            if (nodes.empty())
                break;
        }
        return nodes;
    }

private:
    void add(std::vector<Value>& out, Value v)
    {
        if (out.size() >= kMaxQueryResults)
            throw EngineFailure("the query finds more than " + std::to_string(kMaxQueryResults) + " nodes");
        out.push_back(std::move(v));
    }

    void applyDescendants(const Segment& seg, const Value& start, std::vector<Value>& out)
    {
        // Pre-order, children in document order, without recursion.
        std::vector<Value> stack {start};
        while (!stack.empty()) {
            const Value node = std::move(stack.back());
            stack.pop_back();
            applySelectors(seg, node, out);
            const size_t mark = stack.size();
            node.forEachChildValue([&](const Value& child) {
                if (child.isContainer())
                    stack.push_back(child);
                return true;
            });
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
        }
    }

    void applySelectors(const Segment& seg, const Value& node, std::vector<Value>& out)
    {
        for (const Selector& sel : seg.selectors)
            apply(sel, node, out);
    }

    void apply(const Selector& sel, const Value& node, std::vector<Value>& out)
    {
        const Type type = node.type();
        switch (sel.kind) {
        case Selector::Kind::name:
            if (type == Type::object && !node.isList()) {
                const Document& doc = node.document();
                doc.forEachMember(node.offset(), [&](size_t key, size_t at) {
                    if (keyEquals(doc, key, sel.name))
                        add(out, Value(node.documentPtr(), at));
                    return true;
                });
            }
            return;
        case Selector::Kind::wildcard:
            node.forEachChildValue([&](const Value& child) {
                add(out, child);
                return true;
            });
            return;
        case Selector::Kind::index:
            if (type == Type::array) {
                const auto elements = childrenOf(node);
                const int64_t n = static_cast<int64_t>(elements.size());
                const int64_t i = sel.index < 0 ? n + sel.index : sel.index;
                if (i >= 0 && i < n)
                    add(out, elements[static_cast<size_t>(i)]);
            }
            return;
        case Selector::Kind::slice:
            if (type == Type::array)
                slice(sel, childrenOf(node), out);
            return;
        case Selector::Kind::filter:
            if (type == Type::array || type == Type::object) {
                node.forEachChildValue([&](const Value& child) {
                    if (holds(*sel.filter, child))
                        add(out, child);
                    return true;
                });
            }
            return;
        }
    }

    // The RFC's slice bounds (section 2.3.4.2.2).
    void slice(const Selector& sel, const std::vector<Value>& elements, std::vector<Value>& out)
    {
        const int64_t len = static_cast<int64_t>(elements.size());
        const int64_t step = sel.step;
        if (step == 0)
            return;
        const auto normalize = [&](int64_t i) { return i >= 0 ? i : len + i; };
        int64_t start, end;
        if (step > 0) {
            start = sel.start ? normalize(*sel.start) : 0;
            end = sel.end ? normalize(*sel.end) : len;
            const int64_t lower = std::min(std::max(start, int64_t(0)), len);
            const int64_t upper = std::min(std::max(end, int64_t(0)), len);
            for (int64_t i = lower; i < upper; i += step)
                add(out, elements[static_cast<size_t>(i)]);
        } else {
            start = sel.start ? normalize(*sel.start) : len - 1;
            end = sel.end ? normalize(*sel.end) : -len - 1;
            const int64_t upper = std::min(std::max(start, int64_t(-1)), len - 1);
            const int64_t lower = std::min(std::max(end, int64_t(-1)), len - 1);
            for (int64_t i = upper; lower < i; i += step)
                add(out, elements[static_cast<size_t>(i)]);
        }
    }

    bool holds(const LogicalExpr& e, const Value& current)
    {
        switch (e.kind) {
        case LogicalExpr::Kind::orOp:
            for (const auto& c : e.children) {
                if (holds(*c, current))
                    return true;
            }
            return false;
        case LogicalExpr::Kind::andOp:
            for (const auto& c : e.children) {
                if (!holds(*c, current))
                    return false;
            }
            return true;
        case LogicalExpr::Kind::notOp:
            return !holds(*e.children.front(), current);
        case LogicalExpr::Kind::compare:
            return compare(e.op, valueOf(e.left, current), valueOf(e.right, current));
        case LogicalExpr::Kind::testQuery:
            return !run(e.query, current).empty();
        case LogicalExpr::Kind::testFunction:
            return regexTest(*e.function, current);
        }
        return false;
    }

    std::optional<Value> valueOf(const Operand& operand, const Value& current)
    {
        if (const auto* literal = std::get_if<Value>(&operand))
            return *literal;
        if (const auto* q = std::get_if<Query>(&operand)) {
            auto nodes = run(*q, current);
            if (nodes.empty())
                return std::nullopt;
            return nodes.front();
        }
        const FunctionCall& fn = *std::get<std::shared_ptr<FunctionCall>>(operand);
        switch (fn.name) {
        case FunctionCall::Name::length: {
            const auto v = valueOf(fn.arguments[0], current);
            if (!v)
                return std::nullopt;
            if (v->type() == Type::string) {
                size_t n = 0;
                for (const char c : stringOf(*v)) {
                    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                        ++n;
                }
                return literalValue(std::to_string(n));
            }
            if (v->isContainer())
                return literalValue(std::to_string(v->childCount()));
            return std::nullopt;
        }
        case FunctionCall::Name::count:
            return literalValue(std::to_string(run(std::get<Query>(fn.arguments[0]), current).size()));
        case FunctionCall::Name::value: {
            auto nodes = run(std::get<Query>(fn.arguments[0]), current);
            if (nodes.size() != 1)
                return std::nullopt;
            return nodes.front();
        }
        case FunctionCall::Name::match:
        case FunctionCall::Name::search:
            break;
        }
        return std::nullopt;
    }

    bool regexTest(const FunctionCall& fn, const Value& current)
    {
        const auto subject = valueOf(fn.arguments[0], current);
        if (!subject || subject->type() != Type::string)
            return false;
        const auto pattern = valueOf(fn.arguments[1], current);
        if (!pattern || pattern->type() != Type::string)
            return false;
        const auto regex = compiled(stringOf(*pattern), fn.name == FunctionCall::Name::match);
        // An invalid pattern matches nothing, and so does a match that
        // needs more than the engine's limits.
        return regex && regex->isMatch(stringOf(*subject));
    }

    // A filter tests every node with the same pattern, so patterns are
    // compiled once per evaluation. Patterns taken from the document may
    // all differ, so the cache is emptied when full rather than grown.
    static constexpr size_t kMaxCachedPatterns = 64;

    std::shared_ptr<const Regex> compiled(const std::string& pattern, bool whole)
    {
        // Too long for Regex anyway (wrapped or not); not worth a copy as a key.
        if (pattern.size() > Regex::kMaxPatternLength - 16)
            return nullptr;
        std::string key(1, whole ? 'm' : 's');
        key += pattern;
        if (const auto found = patterns_.find(key); found != patterns_.end())
            return found->second;
        if (patterns_.size() >= kMaxCachedPatterns)
            patterns_.clear();
        auto regex = compile(pattern, whole);
        patterns_.emplace(std::move(key), regex);
        return regex;
    }

    // match() tests the whole string, search() any part of it. Regex has
    // no anchoring option, so match() wraps the pattern; the pattern must
    // compile on its own first, or "a)|(b" would turn into a different,
    // valid expression once wrapped. The \E closes a \Q the pattern left
    // open (elsewhere it is ignored).
    static std::shared_ptr<const Regex> compile(const std::string& pattern, bool whole)
    {
        const ostra_regex_config config = Regex::defaultConfig();
        try {
            if (!whole)
                return std::make_shared<const Regex>(pattern, config);
            const Regex alone(pattern, config);
            return std::make_shared<const Regex>("\\A(?:" + pattern + "\\E)\\z", config);
        } catch (const EngineFailure&) {
            return nullptr;
        }
    }

    Value root_;
    std::unordered_map<std::string, std::shared_ptr<const Regex>> patterns_;
};

} // namespace

Value query(const Value& root, std::string_view expression)
{
    if (expression.size() > kMaxQueryBytes)
        throw EngineFailure("invalid JSONPath: the expression is longer than 64 KiB");
    const Query q = Parser(expression).parse();
    return Value::list(Evaluator(root).run(q, root));
}

bool isShorthandName(std::string_view key)
{
    if (key.empty() || !isValidUtf8(key))
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        if (!(isNameFirst(key[i]) || (isAsciiDigit(key[i]) && i > 0)))
            return false;
    }
    return true;
}

} // namespace ostra::json
