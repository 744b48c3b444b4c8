#include "rules/RuleFileCheck.h"

#include "ffi/Boundary.h"
#include "net/IpAddress.h"
#include "rules/RuleBook.h"
#include "text/Regex.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace ostra::rules {

namespace {

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

enum class FieldType { text, pattern, boolean, delay, headerTable, phase, scheme, port, statusCode, regexPattern };

struct Field {
    std::string_view name;
    FieldType type;
    bool required;
};

// The actions a rule may take, with the fields of each. A boolean action
// ("hide = true") has no fields.
struct ActionSpec {
    std::string_view name;
    bool boolean;
    std::vector<Field> fields;
};

const std::vector<ActionSpec>& actions()
{
    using T = FieldType;
    static const std::vector<ActionSpec> list = {
        {"hide", true, {}},
        {"block", true, {}},
        {"stop", true, {}},
        {"delay", false, {{"ms", T::delay, true}, {"phase", T::phase, false}}},
        {"map_remote", false, {{"url", T::text, true}}},
        {"map_local",
         false,
         {{"path", T::text, true},
          {"status", T::statusCode, false},
          {"headers", T::headerTable, false},
          {"content_type", T::text, false}}},
        {"respond",
         false,
         {{"status", T::statusCode, true}, {"headers", T::headerTable, false}, {"body", T::text, false}}},
        {"set_scheme", false, {{"value", T::scheme, true}}},
        {"set_host", false, {{"value", T::text, true}}},
        {"set_port", false, {{"value", T::port, true}}},
        {"set_authority", false, {{"value", T::text, true}}},
        {"set_path", false, {{"value", T::text, true}}},
        {"set_path_and_query", false, {{"value", T::text, true}}},
        {"replace_in_path", false, {{"search", T::text, true}, {"replacement", T::text, true}}},
        {"replace_in_path_regex", false, {{"pattern", T::regexPattern, true}, {"replacement", T::text, true}}},
        {"set_query", false, {{"name", T::text, true}, {"value", T::text, true}}},
        {"remove_query", false, {{"name", T::text, true}}},
        {"set_request_header", false, {{"name", T::text, true}, {"value", T::text, true}}},
        {"remove_request_header", false, {{"name", T::text, true}}},
        {"set_status", false, {{"code", T::statusCode, true}}},
        {"set_response_header", false, {{"name", T::text, true}, {"value", T::text, true}}},
        {"remove_response_header", false, {{"name", T::text, true}}},
        {"set_body", false, {{"value", T::text, true}}},
        {"replace_in_body", false, {{"search", T::text, true}, {"replacement", T::text, true}}},
        {"replace_in_body_regex", false, {{"pattern", T::regexPattern, true}, {"replacement", T::text, true}}},
    };
    return list;
}

// What a match block (of a rule or of a logging policy) may test.
enum class MatchField { url, host, app, client };

std::optional<MatchField> matchField(std::string_view name)
{
    if (name == "url")
        return MatchField::url;
    if (name == "host")
        return MatchField::host;
    if (name == "app")
        return MatchField::app;
    if (name == "client")
        return MatchField::client;
    return std::nullopt;
}

class Checker {
public:
    explicit Checker(size_t limit) : limit_(std::max<size_t>(limit, 1)) {}

    std::vector<FileProblem> problems;

    void report(const toml::source_region& where, std::string message)
    {
        FileProblem problem;
        if (where.begin.line > 0) {
            problem.line = where.begin.line;
            problem.column = where.begin.column;
        }
        problem.message = std::move(message);
        problems.push_back(std::move(problem));
        if (problems.size() >= 2 * limit_)
            keepEarliest();
    }

    // The `limit` earliest problems, in file order.
    void keepEarliest()
    {
        std::stable_sort(problems.begin(), problems.end(), [](const FileProblem& a, const FileProblem& b) {
            const auto key = [](const FileProblem& p) {
                return std::pair(p.line.value_or(SIZE_MAX), p.column.value_or(SIZE_MAX));
            };
            return key(a) < key(b);
        });
        if (problems.size() > limit_)
            problems.resize(limit_);
    }

    // ---- values -------------------------------------------------------

    // A URL, host or app pattern: plain text, * and ? wildcards, or "re:"
    // followed by a regular expression; a host pattern may name a port. The
    // rule book compiles them, so what it cannot use is reported here.
    void pattern(const toml::node& node, std::string_view what, bool host = false)
    {
        const auto* text = node.as_string();
        if (!text) {
            report(node.source(), quoted(what) + " must hold text patterns");
            return;
        }
        patternText(node.source(), text->get(), what, host);
    }

    void patternText(const toml::source_region& where, std::string_view text, std::string_view what, bool host = false)
    {
        if (text.empty()) {
            report(where, quoted(what) + " holds an empty pattern");
            return;
        }
        // An expression only has to compile: the rule book compiles it for
        // matching when it loads the file.
        if (text.starts_with("re:")) {
            regex(where, text.substr(3), text);
            return;
        }
        try {
            if (host)
                HostPattern compiled(text);
            else
                TextPattern compiled(text);
        } catch (const EngineFailure& failure) {
            report(where, failure.message());
        }
    }

    void regex(const toml::source_region& where, std::string_view expression, std::string_view shown)
    {
        try {
            Regex::check(expression, Regex::defaultConfig());
        } catch (const EngineFailure& failure) {
            report(where, "invalid regular expression " + quoted(shown) + ": " + failure.message());
        }
    }

    void clientText(const toml::source_region& where, std::string_view text)
    {
        if (!isIpAddressOrSubnet(text))
            report(where, quoted(text) + " is not an IP address or subnet");
    }

    // A pattern or a list of patterns.
    void patterns(const toml::node& node, std::string_view what, MatchField field)
    {
        auto one = [&](const toml::node& item) {
            if (field != MatchField::client) {
                pattern(item, what, field == MatchField::host);
                return;
            }
            if (const auto* text = item.as_string())
                clientText(item.source(), text->get());
            else
                report(item.source(), quoted(what) + " must hold IP addresses or subnets as text");
        };
        if (const auto* list = node.as_array()) {
            for (const auto& item : *list)
                one(item);
        } else if (node.is_string()) {
            one(node);
        } else {
            report(node.source(), quoted(what) + " must be text or a list of texts");
        }
    }

    void hostList(const toml::node& node, std::string_view what)
    {
        const auto* list = node.as_array();
        if (!list) {
            report(node.source(), quoted(what) + " must be a list of texts");
            return;
        }
        for (const auto& item : *list)
            pattern(item, what, true);
    }

    void boolean(const toml::node& node, std::string_view what)
    {
        if (!node.is_boolean())
            report(node.source(), quoted(what) + " must be true or false");
    }

    void unknownKey(const toml::key& key, std::string_view where)
    {
        report(key.source(), "unknown key " + quoted(key.str()) + (where.empty() ? "" : " in " + std::string(where)));
    }

    // ---- match blocks -------------------------------------------------

    void matchBlock(const toml::table& block)
    {
        for (const auto& [key, value] : block) {
            const auto field = matchField(key.str());
            if (!field) {
                report(key.source(),
                       "unknown match field " + quoted(key.str()) + "; a match block tests url, host, app and client");
                continue;
            }
            patterns(value, key.str(), *field);
        }
    }

    // ---- rule files ---------------------------------------------------

    void rule(const toml::table& root)
    {
        for (const auto& [key, value] : root) {
            const std::string_view name = key.str();
            if (name == "description") {
                if (!value.is_string())
                    report(value.source(), "\"description\" must be text");
            } else if (name == "match") {
                tablesOf(value, "match", [&](const toml::table& block) { matchBlock(block); });
            } else if (name == "action") {
                tablesOf(value, "action", [&](const toml::table& block) { action(block); });
            } else {
                report(key.source(), "unknown key " + quoted(name) + "; a rule has description, match and action");
            }
        }
    }

    template <class F>
    void tablesOf(const toml::node& node, std::string_view what, F&& each)
    {
        if (const auto* table = node.as_table()) {
            each(*table);
            return;
        }
        if (const auto* list = node.as_array(); list && list->is_array_of_tables()) {
            for (const auto& item : *list)
                each(*item.as_table());
            return;
        }
        report(node.source(), quoted(what) + " must be a table ([" + std::string(what) + "]) or tables ([["
                                  + std::string(what) + "]])");
    }

    void action(const toml::table& block)
    {
        if (block.empty()) {
            report(block.source(), "an action block names no action");
            return;
        }
        if (block.size() > 1) {
            std::string names;
            for (const auto& [key, value] : block)
                names += (names.empty() ? "" : ", ") + quoted(key.str());
            report(block.source(), "an action block names one action; this one names " + names);
        }
        for (const auto& [key, value] : block) {
            const auto& list = actions();
            // clang 14 cannot capture a structured binding
            const auto& name = key.str();
            const auto found = std::find_if(list.begin(), list.end(),
                                            [&](const ActionSpec& a) { return a.name == name; });
            if (found == list.end()) {
                report(key.source(), "unknown action " + quoted(key.str()));
                continue;
            }
            if (found->boolean) {
                if (!value.is_boolean())
                    report(value.source(), "action " + quoted(found->name) + " must be true or false");
                continue;
            }
            const auto* fields = value.as_table();
            if (!fields) {
                report(value.source(), "action " + quoted(found->name) + " must be an inline table, as in "
                                           + std::string(found->name) + " = { ... }");
                continue;
            }
            actionFields(*found, *fields);
        }
    }

    void actionFields(const ActionSpec& action, const toml::table& fields)
    {
        const std::string prefix = "action " + quoted(action.name) + ": ";
        for (const auto& [key, value] : fields) {
            const auto& name = key.str();
            const auto found = std::find_if(action.fields.begin(), action.fields.end(),
                                            [&](const Field& f) { return f.name == name; });
            if (found == action.fields.end()) {
                report(key.source(), prefix + "unknown field " + quoted(key.str()));
                continue;
            }
            fieldValue(prefix, *found, value);
        }
        for (const auto& field : action.fields) {
            if (field.required && !fields.contains(field.name))
                report(fields.source(), prefix + "the field " + quoted(field.name) + " is missing");
        }
    }

    void fieldValue(const std::string& prefix, const Field& field, const toml::node& value)
    {
        const std::string name = quoted(field.name);
        auto integerIn = [&](int64_t low, int64_t high, std::string_view range) {
            const auto* number = value.as_integer();
            if (!number || number->get() < low || number->get() > high)
                report(value.source(), prefix + name + " must be " + std::string(range));
        };
        switch (field.type) {
        case FieldType::text:
            if (!value.is_string())
                report(value.source(), prefix + name + " must be text");
            break;
        case FieldType::pattern:
            pattern(value, field.name);
            break;
        case FieldType::regexPattern:
            if (const auto* text = value.as_string())
                regex(value.source(), text->get(), text->get());
            else
                report(value.source(), prefix + name + " must be a regular expression as text");
            break;
        case FieldType::boolean:
            boolean(value, field.name);
            break;
        case FieldType::delay:
            integerIn(0, action::kLongestDelay.count(), "from 0 to 86400000 milliseconds (one day)");
            break;
        case FieldType::port:
            integerIn(1, 65535, "a port from 1 to 65535");
            break;
        case FieldType::statusCode:
            // Only a final answer: a 1xx would leave the client waiting for one.
            integerIn(200, 999, "a final status code from 200 to 999");
            break;
        case FieldType::phase: {
            const auto* text = value.as_string();
            if (!text || (text->get() != "request" && text->get() != "response"))
                report(value.source(), prefix + name + " must be \"request\" or \"response\"");
            break;
        }
        case FieldType::scheme: {
            const auto* text = value.as_string();
            if (!text || (text->get() != "http" && text->get() != "https"))
                report(value.source(), prefix + name + " must be \"http\" or \"https\"");
            break;
        }
        case FieldType::headerTable: {
            const auto* table = value.as_table();
            if (!table) {
                report(value.source(), prefix + name + " must be a table of header names and texts");
                break;
            }
            for (const auto& [key, header] : *table) {
                if (!header.is_string())
                    report(header.source(), prefix + "the header " + quoted(key.str()) + " must be text");
            }
            break;
        }
        }
    }

    // ---- general files ------------------------------------------------

    // The sections of a general file: the default one, then per app (keyed
    // by app pattern) and per client (keyed by address or subnet), each
    // holding the same settings.
    template <class Settings>
    void scopedSections(const toml::table& root, std::string_view base, Settings&& settings)
    {
        const std::string app = std::string(base) + "_app";
        const std::string client = std::string(base) + "_client";
        for (const auto& [key, value] : root) {
            const std::string_view name = key.str();
            if (name == base) {
                if (const auto* table = value.as_table())
                    settings(*table, "[" + std::string(base) + "]");
                else
                    report(value.source(), quoted(name) + " must be a table");
            } else if (name == app || name == client) {
                const auto* scopes = value.as_table();
                if (!scopes) {
                    report(value.source(), quoted(name) + " must be a table of sections");
                    continue;
                }
                for (const auto& [scopeKey, scope] : *scopes) {
                    if (name == app)
                        patternText(scopeKey.source(), scopeKey.str(), name);
                    else
                        clientText(scopeKey.source(), scopeKey.str());
                    const std::string where = "[" + std::string(name) + "." + quoted(scopeKey.str()) + "]";
                    if (const auto* table = scope.as_table())
                        settings(*table, where);
                    else
                        report(scope.source(), where + " must be a table");
                }
            } else {
                report(key.source(), "unknown key " + quoted(name) + "; this file has the sections " + std::string(base)
                                         + ", " + app + " and " + client);
            }
        }
    }

    template <size_t N>
    void listSettings(const toml::table& table, const std::string& where, const std::array<std::string_view, N>& keys)
    {
        for (const auto& [key, value] : table) {
            if (std::find(keys.begin(), keys.end(), key.str()) == keys.end())
                unknownKey(key, where);
            else
                hostList(value, key.str());
        }
    }

    void dnsOverrides(const toml::table& table)
    {
        for (const auto& [key, value] : table) {
            patternText(key.source(), key.str(), "override", true);
            const auto* address = value.as_string();
            if (!address || !isIpAddressOrSubnet(address->get()) || address->get().find('/') != std::string::npos)
                report(value.source(), "the host " + quoted(key.str()) + " must map to an IP address as text");
        }
    }

    void mappings(const toml::table& table)
    {
        auto kind = [&](const toml::node& node, std::string_view what) {
            const auto* text = node.as_string();
            if (!text || text->get().empty())
                report(node.source(), quoted(what) + " must name a content kind as text, such as \"json\"");
        };
        for (const auto& [key, value] : table) {
            patternText(key.source(), key.str(), "mapping");
            if (value.is_string()) {
                kind(value, "response");
                continue;
            }
            const auto* directions = value.as_table();
            if (!directions) {
                report(value.source(), "the pattern " + quoted(key.str())
                                           + " must map to a content kind or to { request = ..., response = ... }");
                continue;
            }
            for (const auto& [direction, content] : *directions) {
                if (direction.str() == "request" || direction.str() == "response")
                    kind(content, direction.str());
                else
                    unknownKey(direction, "a mapping; it has request and response");
            }
        }
    }

    void logging(const toml::table& root)
    {
        for (const auto& [key, value] : root) {
            const std::string_view name = key.str();
            if (name == "log" || name == "policy_override") {
                boolean(value, name);
            } else if (name == "policy") {
                const auto* list = value.as_array();
                if (!list || !list->is_array_of_tables()) {
                    report(value.source(), "\"policy\" must be tables ([[policy]])");
                    continue;
                }
                for (const auto& item : *list)
                    policy(*item.as_table());
            } else {
                report(key.source(), "unknown key " + quoted(name) + "; this file has log, policy_override and policy");
            }
        }
    }

    void policy(const toml::table& block)
    {
        if (!block.contains("log"))
            report(block.source(), "a policy needs \"log\" (true or false)");
        for (const auto& [key, value] : block) {
            if (key.str() == "log") {
                boolean(value, "log");
            } else if (key.str() == "match") {
                if (const auto* match = value.as_table())
                    matchBlock(*match);
                else
                    report(value.source(), "\"match\" of a policy must be a table");
            } else {
                unknownKey(key, "a policy; it has log and match");
            }
        }
    }

private:
    size_t limit_;
};

} // namespace

namespace {

// The first place where a key has more parts than allowed: counts the dots
// outside strings and comments since the last newline, "=", "," or "{".
// Values hold at most one such dot (a float), so only keys can get there.
std::optional<FileProblem> overlongKey(std::string_view text)
{
    size_t line = 1;
    size_t column = 1;
    size_t dots = 0;
    for (size_t i = 0; i < text.size(); ++i, ++column) {
        const char c = text[i];
        auto skipString = [&](std::string_view close, bool escapes) {
            i += close.size();
            column += close.size();
            while (i < text.size() && text.substr(i, close.size()) != close) {
                if (close.size() == 1 && text[i] == '\n') {
                    --i; // a one-line string ends with its line at the latest
                    return;
                }
                if (text[i] == '\\' && escapes) {
                    ++i;
                    ++column;
                } else if (text[i] == '\n') {
                    ++line;
                    column = 0;
                }
                ++i;
                ++column;
            }
            i += close.size() - 1;
            column += close.size() - 1;
        };
        if (c == '\n') {
            ++line;
            column = 0;
            dots = 0;
        } else if (c == '#') {
            while (i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
        } else if (text.substr(i, 3) == "\"\"\"") {
            skipString("\"\"\"", true);
        } else if (text.substr(i, 3) == "'''") {
            skipString("'''", false);
        } else if (c == '"') {
            skipString("\"", true);
        } else if (c == '\'') {
            skipString("'", false);
        } else if (c == '=' || c == ',' || c == '{') {
            dots = 0;
        } else if (c == '.' && ++dots >= kMaxKeyParts) {
            return FileProblem {line, column, "a key has more than " + std::to_string(kMaxKeyParts) + " parts"};
        }
    }
    return std::nullopt;
}

} // namespace

std::variant<toml::table, FileProblem> parseTomlText(std::string_view text)
{
    if (auto problem = overlongKey(text))
        return *problem;
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& error) {
        FileProblem problem;
        if (error.source().begin.line > 0) {
            problem.line = error.source().begin.line;
            problem.column = error.source().begin.column;
        }
        problem.message = std::string(error.description());
        return problem;
    }
}

std::vector<FileProblem> checkRuleFileText(RuleFileKind kind, std::string_view text, size_t limit)
{
    auto parsed = parseTomlText(text);
    if (auto* problem = std::get_if<FileProblem>(&parsed))
        return {std::move(*problem)};
    return checkRuleFileTable(kind, std::get<toml::table>(parsed), limit);
}

std::vector<FileProblem> checkRuleFileTable(RuleFileKind kind, const toml::table& root, size_t limit)
{
    // toml++ keeps a table's keys sorted, so problems come in key order; the
    // checker keeps the earliest ones by position.
    Checker checker(limit);
    static constexpr std::array<std::string_view, 1> ignoreKeys = {"ignore"};
    static constexpr std::array<std::string_view, 2> decryptKeys = {"include", "exclude"};
    switch (kind) {
    case RuleFileKind::certificates:
        checker.scopedSections(root, "validate", [&](const toml::table& t, const std::string& w) {
            checker.listSettings(t, w, ignoreKeys);
        });
        break;
    case RuleFileKind::decryption:
        checker.scopedSections(root, "decrypt", [&](const toml::table& t, const std::string& w) {
            checker.listSettings(t, w, decryptKeys);
        });
        break;
    case RuleFileKind::dnsOverride:
        checker.scopedSections(root, "override",
                               [&](const toml::table& t, const std::string&) { checker.dnsOverrides(t); });
        break;
    case RuleFileKind::contentMapping:
        checker.scopedSections(root, "mapping", [&](const toml::table& t, const std::string&) { checker.mappings(t); });
        break;
    case RuleFileKind::logging:
        checker.logging(root);
        break;
    case RuleFileKind::rule:
        checker.rule(root);
        break;
    }
    checker.keepEarliest();
    return std::move(checker.problems);
}

} // namespace ostra::rules
