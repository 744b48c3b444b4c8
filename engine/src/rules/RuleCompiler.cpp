#include "rules/RuleCompiler.h"

#include "ffi/Boundary.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace ostra::rules {

namespace {

[[noreturn]] void refuse(std::string message)
{
    throw EngineFailure(std::move(message));
}

std::string quotedKey(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// toml++ keeps a table's keys sorted; the files mean the order they are
// written in.
std::vector<std::pair<const toml::key*, const toml::node*>> inWrittenOrder(const toml::table& table)
{
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    for (const auto& [key, value] : table)
        entries.emplace_back(&key, &value);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first->source().begin < b.first->source().begin; });
    return entries;
}

const toml::table& tableOf(const toml::node& node, std::string_view what)
{
    const auto* table = node.as_table();
    if (!table)
        refuse(quotedKey(what) + " must be a table");
    return *table;
}

// One table or an array of tables ([x] or [[x]]), in order.
std::vector<const toml::table*> tablesOf(const toml::node& node, std::string_view what)
{
    if (const auto* table = node.as_table())
        return {table};
    std::vector<const toml::table*> tables;
    const auto* list = node.as_array();
    if (!list || !list->is_array_of_tables())
        refuse(quotedKey(what) + " must be a table or tables");
    for (const auto& item : *list)
        tables.push_back(item.as_table());
    return tables;
}

// A text or a list of texts.
std::vector<std::string> textsOf(const toml::node& node, std::string_view what)
{
    std::vector<std::string> texts;
    if (const auto* text = node.as_string()) {
        texts.push_back(text->get());
        return texts;
    }
    const auto* list = node.as_array();
    if (!list)
        refuse(quotedKey(what) + " must be text or a list of texts");
    for (const auto& item : *list) {
        const auto* text = item.as_string();
        if (!text)
            refuse(quotedKey(what) + " must hold texts");
        texts.push_back(text->get());
    }
    return texts;
}

bool flagOf(const toml::node& node, std::string_view what)
{
    const auto* value = node.as_boolean();
    if (!value)
        refuse(quotedKey(what) + " must be true or false");
    return value->get();
}

std::string contentKindOf(const toml::node& node, std::string_view what)
{
    const auto* kind = node.as_string();
    if (!kind || kind->get().empty())
        refuse(quotedKey(what) + " must name a content kind as text");
    return kind->get();
}

std::vector<HostPattern> hostsOf(const toml::node& node, std::string_view what)
{
    std::vector<HostPattern> hosts;
    for (const auto& text : textsOf(node, what))
        hosts.emplace_back(text);
    return hosts;
}

MatchBlock compileMatchBlock(const toml::table& block)
{
    MatchBlock compiled;
    for (const auto& [key, value] : block) {
        const std::string_view field = key.str();
        const std::vector<std::string> texts = textsOf(value, field);
        for (const auto& text : texts) {
            if (field == "url")
                compiled.urls.emplace_back(text);
            else if (field == "host")
                compiled.hosts.emplace_back(text);
            else if (field == "app")
                compiled.apps.emplace_back(text);
            else if (field == "client")
                compiled.clients.emplace_back(text);
            else
                refuse("unknown match field " + quotedKey(field));
        }
    }
    return compiled;
}

// ---- actions ------------------------------------------------------------------

class ActionFields {
public:
    ActionFields(std::string_view action, const toml::node& value) : action_(action), fields_(value.as_table())
    {
        if (!fields_)
            refuse("action " + quotedKey(action) + " must be an inline table");
    }

    const toml::node* optional(std::string_view name) const { return fields_->get(name); }

    const toml::node& required(std::string_view name) const
    {
        const auto* node = fields_->get(name);
        if (!node)
            refuse(prefix() + "the field " + quotedKey(name) + " is missing");
        return *node;
    }

    std::string text(std::string_view name) const { return textOf(required(name), name); }

    std::optional<std::string> optionalText(std::string_view name) const
    {
        const auto* node = optional(name);
        return node ? std::optional(textOf(*node, name)) : std::nullopt;
    }

    // `range` says what is allowed, in the check's words; by default the bounds.
    int64_t integer(const toml::node& node, std::string_view name, int64_t low, int64_t high,
                    std::string_view range = {}) const
    {
        const auto* number = node.as_integer();
        if (!number || number->get() < low || number->get() > high)
            refuse(
                prefix() + quotedKey(name) + " must be "
                + (range.empty() ? "from " + std::to_string(low) + " to " + std::to_string(high) : std::string(range)));
        return number->get();
    }

    int status(const toml::node& node, std::string_view name) const
    {
        const auto* number = node.as_integer();
        if (!number || number->get() < 200 || number->get() > 999)
            refuse(prefix() + quotedKey(name) + " must be a final status code from 200 to 999");
        return static_cast<int>(number->get());
    }

    std::vector<HeaderValue> headers() const
    {
        std::vector<HeaderValue> headers;
        const auto* node = optional("headers");
        if (!node)
            return headers;
        const auto* table = node->as_table();
        if (!table)
            refuse(prefix() + "\"headers\" must be a table of header names and texts");
        for (const auto& [key, value] : inWrittenOrder(*table))
            headers.push_back({std::string(key->str()), textOf(*value, key->str())});
        return headers;
    }

    std::shared_ptr<const Regex> regex(std::string_view name) const
    {
        const std::string pattern = text(name);
        try {
            return std::make_shared<const Regex>(pattern, Regex::defaultConfig());
        } catch (const EngineFailure& failure) {
            refuse("invalid regular expression " + quotedKey(pattern) + ": " + failure.message());
        }
    }

private:
    std::string prefix() const { return "action " + quotedKey(action_) + ": "; }

    std::string textOf(const toml::node& node, std::string_view name) const
    {
        const auto* value = node.as_string();
        if (!value)
            refuse(prefix() + quotedKey(name) + " must be text");
        return value->get();
    }

    std::string_view action_;
    const toml::table* fields_;
};

Phase phaseOf(const std::string& text)
{
    if (text == "request")
        return Phase::request;
    if (text == "response")
        return Phase::response;
    refuse("action \"delay\": \"phase\" must be \"request\" or \"response\"");
}

// The action a block names; nothing for a switch set to false.
std::optional<Action> compileAction(std::string_view name, const toml::node& value)
{
    if (name == "hide" || name == "block" || name == "stop") {
        if (!flagOf(value, name))
            return std::nullopt;
        if (name == "hide")
            return action::Hide {};
        if (name == "block")
            return action::Block {};
        return action::Stop {};
    }
    const ActionFields f(name, value);
    if (name == "delay") {
        action::Delay delay;
        delay.duration = std::chrono::milliseconds(f.integer(f.required("ms"), "ms", 0, action::kLongestDelay.count(),
                                                             "from 0 to 86400000 milliseconds (one day)"));
        if (const auto phase = f.optionalText("phase"))
            delay.phase = phaseOf(*phase);
        return delay;
    }
    if (name == "map_remote")
        return action::MapRemote {f.text("url")};
    if (name == "map_local") {
        action::MapLocal local;
        local.path = f.text("path");
        if (const auto* status = f.optional("status"))
            local.status = f.status(*status, "status");
        local.headers = f.headers();
        local.contentType = f.optionalText("content_type");
        return local;
    }
    if (name == "respond") {
        action::Respond respond;
        respond.status = f.status(f.required("status"), "status");
        respond.headers = f.headers();
        respond.body = f.optionalText("body");
        return respond;
    }
    if (name == "set_scheme") {
        std::string scheme = f.text("value");
        if (scheme != "http" && scheme != "https")
            refuse("action \"set_scheme\": \"value\" must be \"http\" or \"https\"");
        return action::SetScheme {std::move(scheme)};
    }
    if (name == "set_host")
        return action::SetHost {f.text("value")};
    if (name == "set_port")
        return action::SetPort {static_cast<uint16_t>(f.integer(f.required("value"), "value", 1, 65535))};
    if (name == "set_authority")
        return action::SetAuthority {f.text("value")};
    if (name == "set_path")
        return action::SetPath {f.text("value")};
    if (name == "set_path_and_query")
        return action::SetPathAndQuery {f.text("value")};
    if (name == "replace_in_path")
        return action::ReplaceInPath {f.text("search"), f.text("replacement")};
    if (name == "replace_in_path_regex")
        return action::ReplaceInPathRegex {f.regex("pattern"), f.text("replacement")};
    if (name == "set_query")
        return action::SetQuery {f.text("name"), f.text("value")};
    if (name == "remove_query")
        return action::RemoveQuery {f.text("name")};
    if (name == "set_request_header")
        return action::SetRequestHeader {f.text("name"), f.text("value")};
    if (name == "remove_request_header")
        return action::RemoveRequestHeader {f.text("name")};
    if (name == "set_status")
        return action::SetStatus {f.status(f.required("code"), "code")};
    if (name == "set_response_header")
        return action::SetResponseHeader {f.text("name"), f.text("value")};
    if (name == "remove_response_header")
        return action::RemoveResponseHeader {f.text("name")};
    if (name == "set_body")
        return action::SetBody {f.text("value")};
    if (name == "replace_in_body")
        return action::ReplaceInBody {f.text("search"), f.text("replacement")};
    if (name == "replace_in_body_regex")
        return action::ReplaceInBodyRegex {f.regex("pattern"), f.text("replacement")};
    refuse("unknown action " + quotedKey(name));
}

// ---- general files ------------------------------------------------------------

// The default section, the app sections in written order and the client
// sections from the longest prefix to the shortest (written order among
// equals).
template <class Settings, class Read>
Scoped<Settings> compileScoped(const toml::table& root, std::string_view base, Read&& read)
{
    Scoped<Settings> scoped;
    if (const auto* defaults = root.get(base))
        scoped.defaults = read(tableOf(*defaults, base));
    const std::string app = std::string(base) + "_app";
    if (const auto* apps = root.get(app)) {
        for (const auto& [key, section] : inWrittenOrder(tableOf(*apps, app)))
            scoped.apps.emplace_back(TextPattern(key->str()), read(tableOf(*section, key->str())));
    }
    const std::string client = std::string(base) + "_client";
    if (const auto* clients = root.get(client)) {
        for (const auto& [key, section] : inWrittenOrder(tableOf(*clients, client)))
            scoped.clients.emplace_back(ClientPattern(key->str()), read(tableOf(*section, key->str())));
        std::stable_sort(scoped.clients.begin(), scoped.clients.end(),
                         [](const auto& a, const auto& b) { return a.first.prefixLength() > b.first.prefixLength(); });
    }
    return scoped;
}

} // namespace

Rule compileRule(const toml::table& root, std::string ruleSet, std::string name)
{
    Rule rule;
    rule.ruleSet = std::move(ruleSet);
    rule.name = std::move(name);
    if (const auto* description = root.get("description")) {
        const auto* text = description->as_string();
        if (!text)
            refuse("\"description\" must be text");
        rule.description = text->get();
    }
    if (const auto* match = root.get("match")) {
        for (const toml::table* block : tablesOf(*match, "match"))
            rule.match.push_back(compileMatchBlock(*block));
    }
    if (const auto* actions = root.get("action")) {
        for (const toml::table* block : tablesOf(*actions, "action")) {
            if (block->size() != 1)
                refuse("an action block names one action");
            for (const auto& [key, value] : *block) {
                if (auto compiled = compileAction(key.str(), value))
                    rule.actions.push_back(std::move(*compiled));
            }
        }
    }
    return rule;
}

Scoped<CertificateSettings> compileCertificates(const toml::table& root)
{
    return compileScoped<CertificateSettings>(root, "validate", [](const toml::table& section) {
        CertificateSettings settings;
        if (const auto* ignore = section.get("ignore"))
            settings.ignore = hostsOf(*ignore, "ignore");
        return settings;
    });
}

Scoped<DecryptionSettings> compileDecryption(const toml::table& root)
{
    return compileScoped<DecryptionSettings>(root, "decrypt", [](const toml::table& section) {
        DecryptionSettings settings;
        if (const auto* include = section.get("include"))
            settings.include = hostsOf(*include, "include");
        if (const auto* exclude = section.get("exclude"))
            settings.exclude = hostsOf(*exclude, "exclude");
        return settings;
    });
}

Scoped<DnsOverrides> compileDnsOverride(const toml::table& root)
{
    return compileScoped<DnsOverrides>(root, "override", [](const toml::table& section) {
        DnsOverrides overrides;
        for (const auto& [key, value] : inWrittenOrder(section)) {
            const auto* address = value->as_string();
            if (!address)
                refuse("the host " + quotedKey(key->str()) + " must map to an IP address as text");
            overrides.entries.emplace_back(HostPattern(key->str(), HostPattern::Portless::anyPort), address->get());
        }
        return overrides;
    });
}

Scoped<ContentMappings> compileContentMapping(const toml::table& root)
{
    return compileScoped<ContentMappings>(root, "mapping", [](const toml::table& section) {
        ContentMappings mappings;
        for (const auto& [key, value] : inWrittenOrder(section)) {
            ContentMappings::Entry entry {TextPattern(key->str()), std::nullopt, std::nullopt};
            if (value->is_string()) {
                entry.response = contentKindOf(*value, "response");
            } else {
                const toml::table& directions = tableOf(*value, key->str());
                if (const auto* request = directions.get("request"))
                    entry.request = contentKindOf(*request, "request");
                if (const auto* response = directions.get("response"))
                    entry.response = contentKindOf(*response, "response");
            }
            mappings.entries.push_back(std::move(entry));
        }
        return mappings;
    });
}

LoggingSettings compileLogging(const toml::table& root)
{
    LoggingSettings settings;
    if (const auto* log = root.get("log"))
        settings.log = flagOf(*log, "log");
    if (const auto* override = root.get("policy_override"))
        settings.policyOverride = flagOf(*override, "policy_override");
    if (const auto* policies = root.get("policy")) {
        for (const toml::table* block : tablesOf(*policies, "policy")) {
            LoggingSettings::Policy policy;
            if (const auto* log = block->get("log"))
                policy.log = flagOf(*log, "log");
            if (const auto* match = block->get("match"))
                policy.match.push_back(compileMatchBlock(tableOf(*match, "match")));
            settings.policies.push_back(std::move(policy));
        }
    }
    return settings;
}

} // namespace ostra::rules
