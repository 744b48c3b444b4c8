#include "query/QuickQuery.h"

#include "text/Ascii.h"
#include "text/Regex.h"
#include "text/StringOrder.h"
#include "text/Utf8.h"

#include <limits>

namespace ostra::query {

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr FieldForm T = FieldForm::text;
constexpr FieldForm P = FieldForm::pair;
constexpr FieldForm S = FieldForm::size;
constexpr FieldForm N = FieldForm::numeric;

const std::array<FieldInfo, 16> kFields = {{
    {Field::url, "url", {T, T}, 1},
    {Field::host, "host", {T, T}, 1},
    {Field::path, "path", {T, T}, 1},
    {Field::query, "query", {T, P}, 2},
    {Field::header, "header", {P, P}, 1},
    {Field::requestHeader, "request-header", {P, P}, 1},
    {Field::responseHeader, "response-header", {P, P}, 1},
    {Field::requestBody, "request-body", {T, T}, 1},
    {Field::responseBody, "response-body", {T, T}, 1},
    {Field::status, "status", {N, N}, 1},
    {Field::mimeType, "mime-type", {T, T}, 1},
    {Field::remoteIP, "remote-ip", {T, T}, 1},
    {Field::notes, "notes", {T, T}, 1},
    {Field::size, "size", {S, S}, 1},
    {Field::upload, "upload", {S, S}, 1},
    {Field::download, "download", {S, S}, 1},
}};

bool hasFieldForm(const FieldInfo& info, FieldForm form)
{
    for (size_t i = 0; i < info.formCount; ++i) {
        if (info.forms[i] == form)
            return true;
    }
    return false;
}

// The end of the quoted or escaped run that starts at `at`, or of one plain
// byte; `unclosed` is set when a quote runs to the end.
size_t stepRaw(std::string_view raw, size_t at, bool& inQuote)
{
    const char c = raw[at];
    if (c == '\\')
        return at + 1 < raw.size() ? at + 2 : at + 1;
    if (c == '"')
        inQuote = !inQuote;
    return at + 1;
}

// A piece of a decoded pattern: literal text or a wildcard.
struct Piece {
    enum class Kind { literal, anyRun, anyOne } kind;
    std::string text;
};

// Quotes removed, escapes resolved; unquoted unescaped `*` and `?` become
// wildcards when `wildcards` is set.
std::vector<Piece> decode(std::string_view raw, bool wildcards)
{
    std::vector<Piece> pieces;
    auto literal = [&](std::string_view bytes) {
        if (pieces.empty() || pieces.back().kind != Piece::Kind::literal)
            pieces.push_back({Piece::Kind::literal, {}});
        pieces.back().text.append(bytes);
    };
    bool inQuote = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            inQuote = !inQuote;
        } else if (c == '\\' && i + 1 < raw.size()) {
            // The next byte stands for itself; a character's continuation
            // bytes follow as ordinary bytes.
            literal(raw.substr(++i, 1));
        } else if (wildcards && !inQuote && c == '*') {
            if (pieces.empty() || pieces.back().kind != Piece::Kind::anyRun)
                pieces.push_back({Piece::Kind::anyRun, {}});
        } else if (wildcards && !inQuote && c == '?') {
            pieces.push_back({Piece::Kind::anyOne, {}});
        } else {
            literal(raw.substr(i, 1));
        }
    }
    return pieces;
}

std::string decodedText(std::string_view raw)
{
    std::string out;
    for (const Piece& piece : decode(raw, false))
        out += piece.text;
    return out;
}

bool compiles(const std::string& regex)
{
    try {
        ostra_regex_config config = Regex::defaultConfig();
        config.case_insensitive = 1;
        Regex compiled(regex, config);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The pattern written as `raw`; nothing when its expression cannot compile.
std::optional<Pattern> makePattern(std::string_view raw, bool equals)
{
    std::vector<Piece> pieces = decode(raw, true);
    bool wildcard = false;
    for (const Piece& piece : pieces)
        wildcard = wildcard || piece.kind != Piece::Kind::literal;
    if (!equals) {
        // "Contains" already allows anything around the pattern.
        while (!pieces.empty() && pieces.front().kind == Piece::Kind::anyRun)
            pieces.erase(pieces.begin());
        while (!pieces.empty() && pieces.back().kind == Piece::Kind::anyRun)
            pieces.pop_back();
    }
    std::string body;
    std::string text;
    for (const Piece& piece : pieces) {
        switch (piece.kind) {
        case Piece::Kind::literal:
            text += piece.text;
            body += Regex::escape(piece.text);
            break;
        case Piece::Kind::anyRun:
            body += ".*";
            break;
        case Piece::Kind::anyOne:
            body += ".";
            break;
        }
    }
    Pattern pattern;
    pattern.source = std::string(raw);
    pattern.regex = equals ? "\\A(?:" + body + ")\\z" : body;
    pattern.op = wildcard ? (equals ? PatternOperator::wildcardEquals : PatternOperator::wildcardContains)
                          : (equals ? PatternOperator::directEquals : PatternOperator::directContains);
    // Text without wildcards is found as it is written, at any length: its
    // escaped expression is no proof, PCRE2 refuses one past some 30,000
    // characters.
    if (!wildcard)
        pattern.text = std::move(text);
    else if (!compiles(pattern.regex))
        return std::nullopt;
    return pattern;
}

Pattern anything()
{
    return Pattern {"", "", "", PatternOperator::directContains};
}

// Reads a comparison operator at the start of `text`; `colon` allows ":"
// for "equal to". Answers the bytes taken (0: none).
size_t readComparison(std::string_view text, bool colon, ComparisonOperator& op)
{
    if (text.empty())
        return 0;
    const bool orEqual = text.size() > 1 && text[1] == '=';
    switch (text[0]) {
    case '=':
        op = ComparisonOperator::equalTo;
        return 1;
    case ':':
        if (!colon)
            return 0;
        op = ComparisonOperator::equalTo;
        return 1;
    case '>':
        op = orEqual ? ComparisonOperator::greaterThanOrEqualTo : ComparisonOperator::greaterThan;
        return orEqual ? 2 : 1;
    case '<':
        op = orEqual ? ComparisonOperator::lessThanOrEqualTo : ComparisonOperator::lessThan;
        return orEqual ? 2 : 1;
    default:
        return 0;
    }
}

std::optional<uint64_t> readNumber(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// "200", "200,301", "400-499", "4xx" and mixes of them; one plain number
// unless the operator is "equal to".
std::optional<std::vector<uint64_t>> readNumberList(std::string_view text, ComparisonOperator op)
{
    std::vector<uint64_t> values;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        uint64_t first = 0;
        uint64_t last = 0;
        if (const size_t dash = item.find('-'); dash != std::string_view::npos) {
            auto from = readNumber(item.substr(0, dash));
            auto to = readNumber(item.substr(dash + 1));
            if (!from || !to || *to < *from)
                return std::nullopt;
            first = *from;
            last = *to;
        } else if (item.size() > 2 && equalsAsciiCaseInsensitive(item.substr(item.size() - 2), "xx")) {
            auto hundreds = readNumber(item.substr(0, item.size() - 2));
            if (!hundreds || *hundreds > (std::numeric_limits<uint64_t>::max() - 99) / 100)
                return std::nullopt;
            first = *hundreds * 100;
            last = first + 99;
        } else {
            auto value = readNumber(item);
            if (!value)
                return std::nullopt;
            first = last = *value;
        }
        if (last - first >= kMaxListValues - values.size())
            return std::nullopt;
        for (uint64_t v = first;; ++v) {
            values.push_back(v);
            if (v == last)
                break;
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (op != ComparisonOperator::equalTo && (values.size() != 1 || text.find_first_not_of("0123456789") != text.npos))
        return std::nullopt;
    return values;
}

struct Unit {
    std::string_view name;
    uint64_t bytes;
};
constexpr uint64_t kKilo = 1000;
constexpr uint64_t kKibi = 1024;
constexpr Unit kUnits[] = {
    {"", 1},
    {"b", 1},
    {"k", kKilo},
    {"kb", kKilo},
    {"m", kKilo* kKilo},
    {"mb", kKilo* kKilo},
    {"g", kKilo* kKilo* kKilo},
    {"gb", kKilo* kKilo* kKilo},
    {"t", kKilo* kKilo* kKilo* kKilo},
    {"tb", kKilo* kKilo* kKilo* kKilo},
    {"kib", kKibi},
    {"mib", kKibi* kKibi},
    {"gib", kKibi* kKibi* kKibi},
    {"tib", kKibi* kKibi* kKibi* kKibi},
};

// "1500", "1.5KB", "2MiB": whole bytes, fractions of a unit rounded down.
std::optional<uint64_t> readSize(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && isAsciiDigit(text[at]))
        ++at;
    const std::string_view whole = text.substr(0, at);
    std::string_view fraction;
    if (at < text.size() && text[at] == '.') {
        const size_t from = ++at;
        while (at < text.size() && isAsciiDigit(text[at]))
            ++at;
        fraction = text.substr(from, at - from);
        if (fraction.empty() || fraction.size() > 18)
            return std::nullopt;
    }
    const std::string_view unitName = text.substr(at);
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
        if (equalsAsciiCaseInsensitive(unitName, u.name))
            unit = &u;
    }
    auto count = readNumber(whole);
    if (!unit || !count)
        return std::nullopt;
    // A fraction of a byte means nothing.
    if (!fraction.empty() && unit->bytes == 1)
        return std::nullopt;
    Wide total = Wide(*count) * unit->bytes;
    if (!fraction.empty()) {
        Wide scale = 1;
        for (size_t i = 0; i < fraction.size(); ++i)
            scale *= 10;
        total += Wide(*readNumber(fraction)) * unit->bytes / scale;
    }
    if (total > std::numeric_limits<uint64_t>::max())
        return std::nullopt;
    return static_cast<uint64_t>(total);
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::vector<Expression> run()
    {
        size_t at = 0;
        while (at < text_.size()) {
            if (isCWhitespace(text_[at])) {
                ++at;
                continue;
            }
            const size_t start = at;
            bool inQuote = false;
            while (at < text_.size() && (inQuote || !isCWhitespace(text_[at])))
                at = stepRaw(text_, at, inQuote);
            out_.push_back(term(start, at, inQuote));
        }
        return std::move(out_);
    }

private:
    Range range(size_t start, size_t end) const
    {
        return Range {static_cast<int64_t>(start), static_cast<int64_t>(end)};
    }

    Expression invalid(size_t start, size_t end, std::optional<Range> prefix = std::nullopt) const
    {
        Expression e;
        e.kind = ExpressionKind::invalid;
        e.source = range(start, end);
        e.prefix = prefix;
        return e;
    }

    Expression term(size_t start, size_t end, bool unclosedQuote) const
    {
        const std::string_view raw = text_.substr(start, end - start);
        if (!isValidUtf8(raw))
            return invalid(start, end);
        Expression e = raw[0] == '#' ? hashTerm(start, end) : freeText(start, end);
        if (unclosedQuote && e.kind != ExpressionKind::invalid)
            return invalid(start, end, e.prefix);
        return e;
    }

    Expression freeText(size_t start, size_t end) const
    {
        auto pattern = makePattern(text_.substr(start, end - start), false);
        if (!pattern)
            return invalid(start, end);
        Expression e;
        e.kind = ExpressionKind::text;
        e.source = range(start, end);
        e.field = Field::url;
        e.pattern = std::move(*pattern);
        return e;
    }

    Expression hashTerm(size_t start, size_t end) const
    {
        const std::string_view rest = text_.substr(start + 1, end - start - 1);
        if (rest.empty())
            return invalid(start, end);
        if (isAsciiDigit(rest[0]) || rest[0] == '<' || rest[0] == '>' || rest[0] == '=')
            return ordinal(start, end, rest);
        size_t nameLength = 0;
        while (nameLength < rest.size()) {
            const char c = rest[nameLength];
            if (!(isAsciiAlphanumeric(c) || c == '-' || c == '_'))
                break;
            ++nameLength;
        }
        const std::string_view name = rest.substr(0, nameLength);
        const Range prefix = range(start, start + 1 + nameLength);
        if (!name.empty() && equalsAsciiCaseInsensitive(name, kHelpCommandName)) {
            if (nameLength != rest.size())
                return invalid(start, end, prefix);
            Expression e;
            e.kind = ExpressionKind::command;
            e.source = range(start, end);
            e.prefix = prefix;
            e.command = Command::help;
            return e;
        }
        const FieldInfo* info = name.empty() ? nullptr : fieldNamed(name);
        if (!info)
            return invalid(start, end);
        Expression e;
        e.source = range(start, end);
        e.prefix = prefix;
        e.field = info->field;
        const std::string_view after = rest.substr(nameLength);
        bool ok = false;
        if (hasFieldForm(*info, FieldForm::pair) && (!hasFieldForm(*info, FieldForm::text) || after.starts_with('[')))
            ok = pair(after, e);
        else if (hasFieldForm(*info, FieldForm::text))
            ok = textField(after, e);
        else if (hasFieldForm(*info, FieldForm::size))
            ok = sizeField(after, e);
        else
            ok = numericField(after, e);
        return ok ? e : invalid(start, end, prefix);
    }

    // ":" contains, "=" equals; the value must be written (quotes count).
    static std::optional<Pattern> valueAfterOperator(std::string_view after)
    {
        if (after.size() < 2 || (after[0] != ':' && after[0] != '='))
            return std::nullopt;
        return makePattern(after.substr(1), after[0] == '=');
    }

    static bool textField(std::string_view after, Expression& e)
    {
        auto pattern = valueAfterOperator(after);
        if (!pattern)
            return false;
        e.kind = ExpressionKind::text;
        e.pattern = std::move(*pattern);
        return true;
    }

    // "[name]" (any value), "[name]:value", "[name]=value", or ":value" /
    // "=value" for any name.
    static bool pair(std::string_view after, Expression& e)
    {
        e.kind = ExpressionKind::pair;
        if (!after.starts_with('[')) {
            auto value = valueAfterOperator(after);
            if (!value)
                return false;
            e.key = anything();
            e.value = std::move(*value);
            return true;
        }
        size_t at = 1;
        bool inQuote = false;
        while (at < after.size() && (inQuote || after[at] != ']'))
            at = stepRaw(after, at, inQuote);
        if (at >= after.size() || at == 1)
            return false;
        auto key = makePattern(after.substr(1, at - 1), true);
        if (!key)
            return false;
        e.key = std::move(*key);
        const std::string_view rest = after.substr(at + 1);
        if (rest.empty()) {
            e.value = anything();
            return true;
        }
        auto value = valueAfterOperator(rest);
        if (!value)
            return false;
        e.value = std::move(*value);
        return true;
    }

    static bool sizeField(std::string_view after, Expression& e)
    {
        const size_t taken = readComparison(after, true, e.comparison);
        if (taken == 0)
            return false;
        auto bytes = readSize(decodedText(after.substr(taken)));
        if (!bytes)
            return false;
        e.kind = ExpressionKind::size;
        e.bytes = *bytes;
        return true;
    }

    static bool numericField(std::string_view after, Expression& e)
    {
        const size_t taken = readComparison(after, true, e.comparison);
        if (taken == 0)
            return false;
        auto values = readNumberList(decodedText(after.substr(taken)), e.comparison);
        if (!values)
            return false;
        e.kind = ExpressionKind::numeric;
        e.values = std::move(*values);
        return true;
    }

    Expression ordinal(size_t start, size_t end, std::string_view rest) const
    {
        Expression e;
        e.kind = ExpressionKind::ordinal;
        e.source = range(start, end);
        const size_t taken = readComparison(rest, false, e.comparison);
        auto values = readNumberList(decodedText(rest.substr(taken)), e.comparison);
        if (!values)
            return invalid(start, end);
        e.values = std::move(*values);
        return e;
    }

    std::string_view text_;
    std::vector<Expression> out_;
};

} // namespace

const std::array<FieldInfo, 16>& fields()
{
    return kFields;
}

const FieldInfo* fieldNamed(std::string_view name)
{
    for (const FieldInfo& info : kFields) {
        if (equalsAsciiCaseInsensitive(info.name, name))
            return &info;
    }
    return nullptr;
}

std::vector<Expression> parse(std::string_view text)
{
    return Parser(text).run();
}

std::vector<Suggestion> suggestions(std::string_view typed)
{
    std::vector<Suggestion> out;
    auto add = [&](const FieldInfo& info) {
        for (size_t i = 0; i < info.formCount; ++i)
            out.push_back(Suggestion {Suggestion::Kind::field, info.forms[i], info.field, Command::help});
    };
    for (const FieldInfo& info : kFields) {
        if (startsWithAsciiCaseInsensitive(info.name, typed))
            add(info);
    }
    if (!typed.empty()) {
        for (const FieldInfo& info : kFields) {
            if (startsWithAsciiCaseInsensitive(info.name, typed))
                continue;
            for (size_t dash = info.name.find('-'); dash != std::string_view::npos;
                 dash = info.name.find('-', dash + 1)) {
                if (startsWithAsciiCaseInsensitive(info.name.substr(dash + 1), typed)) {
                    add(info);
                    break;
                }
            }
        }
    }
    if (startsWithAsciiCaseInsensitive(kHelpCommandName, typed))
        out.push_back(Suggestion {Suggestion::Kind::command, FieldForm::text, Field::url, Command::help});
    return out;
}

} // namespace ostra::query
