// The rule book read from the rules folder: the same walk as the diagnosis,
// each file checked as the diagnosis checks it and compiled only when the
// check finds nothing, so a file is applied whole or not at all.

#include "ffi/Boundary.h"
#include "rules/LiveRules.h"
#include "rules/RuleCompiler.h"
#include "rules/RuleFileCheck.h"
#include "rules/RulesFolder.h"
#include "rules/RulesTemplates.h"
#include "runtime/Log.h"

#include <chrono>

namespace fs = std::filesystem;

namespace ostra::rules {

namespace {

constexpr std::string_view kLoadCategory = "Rules.Load";

std::string describeProblem(const fs::path& file, const FileProblem& problem)
{
    std::string text = file.string();
    if (problem.line)
        text += ":" + std::to_string(*problem.line) + ":" + std::to_string(problem.column.value_or(1));
    return text + ": " + problem.message;
}

std::string counted(size_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

class BookLoad {
public:
    // The file's table when it reads, parses and passes the check; else
    // nothing, and the first problem logged.
    std::optional<toml::table> usableTable(const fs::path& file, RuleFileKind kind)
    {
        auto text = readRuleFileText(file);
        if (auto* problem = std::get_if<FileProblem>(&text)) {
            skip(file, *problem);
            return std::nullopt;
        }
        auto parsed = parseTomlText(std::get<std::string>(text));
        if (auto* problem = std::get_if<FileProblem>(&parsed)) {
            skip(file, *problem);
            return std::nullopt;
        }
        const auto problems = checkRuleFileTable(kind, std::get<toml::table>(parsed), 1);
        if (!problems.empty()) {
            skip(file, problems.front());
            return std::nullopt;
        }
        return std::move(std::get<toml::table>(parsed));
    }

    // Compiles a file the check passed; what the compiler still refuses
    // leaves the file out as a problem would.
    template <class Compile>
    bool compile(const fs::path& file, Compile&& body)
    {
        try {
            body();
            return true;
        } catch (const EngineFailure& failure) {
            skip(file, FileProblem {std::nullopt, std::nullopt, failure.message()});
            return false;
        }
    }

    size_t skipped() const { return skipped_; }

private:
    void skip(const fs::path& file, const FileProblem& problem)
    {
        ++skipped_;
        runtime::log(runtime::LogLevel::error, kLoadCategory, "Skipped " + describeProblem(file, problem));
    }

    size_t skipped_ = 0;
};

std::shared_ptr<const RuleBook> loadBook(const fs::path& root)
{
    const auto started = std::chrono::steady_clock::now();
    const ProfileListing listing = listActiveProfile(root);
    if (listing.environmentIssue) {
        const auto& issue = *listing.environmentIssue;
        runtime::log(runtime::LogLevel::error, kLoadCategory,
                     describeProblem(issue.path, FileProblem {issue.line, issue.column, issue.message}));
    }
    if (!listing.activeProfile) {
        runtime::log(runtime::LogLevel::debug, kLoadCategory,
                     "No rules: the folder " + root.string() + " has no profile");
        return std::make_shared<const RuleBook>();
    }

    BookLoad load;
    GeneralRules general;
    size_t generalCount = 0;
    for (const auto& file : listing.generalFiles) {
        const auto table = load.usableTable(file.path, file.kind);
        if (!table)
            continue;
        const bool compiled = load.compile(file.path, [&] {
            switch (file.kind) {
            case RuleFileKind::certificates:
                general.certificates = compileCertificates(*table);
                break;
            case RuleFileKind::decryption:
                general.decryption = compileDecryption(*table);
                break;
            case RuleFileKind::dnsOverride:
                general.dnsOverride = compileDnsOverride(*table);
                break;
            case RuleFileKind::logging:
                general.logging = compileLogging(*table);
                break;
            case RuleFileKind::contentMapping:
                general.contentMapping = compileContentMapping(*table);
                break;
            case RuleFileKind::rule:
                break;
            }
        });
        generalCount += compiled ? 1 : 0;
    }

    std::vector<Rule> rules;
    size_t enabledSets = 0;
    size_t disabledRules = 0;
    for (const auto& ruleSet : listing.ruleSets) {
        if (ruleSet.stateProblem)
            runtime::log(runtime::LogLevel::error, kLoadCategory,
                         describeProblem(ruleSet.stateFile, *ruleSet.stateProblem)
                             + " (read as enabled, in name order)");
        if (!ruleSet.enabled)
            continue;
        ++enabledSets;
        disabledRules += ruleSet.disabledRules;
        for (const auto& file : ruleSet.rules) {
            const auto table = load.usableTable(file.path, RuleFileKind::rule);
            if (table)
                load.compile(file.path, [&] { rules.push_back(compileRule(*table, ruleSet.name, file.name)); });
        }
    }

    auto book = std::make_shared<const RuleBook>(std::move(general), std::move(rules));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    runtime::log(
        runtime::LogLevel::debug, kLoadCategory,
        "Loaded the profile \"" + *listing.activeProfile + "\" in " + std::to_string(took.count())
            + " ms: " + counted(generalCount, "general file", "general files") + ", "
            + counted(book->rules().size(), "rule", "rules") + " from " + counted(enabledSets, "rule set", "rule sets")
            + "; disabled: " + counted(listing.ruleSets.size() - enabledSets, "rule set", "rule sets") + ", "
            + counted(disabledRules, "rule", "rules") + "; skipped: " + counted(load.skipped(), "file", "files"));
    return book;
}

} // namespace

std::shared_ptr<const RuleBook> loadRuleBook(const fs::path& root)
{
    if (root.empty())
        return std::make_shared<const RuleBook>();
    try {
        return loadBook(root);
    } catch (const std::exception& failure) {
        // Out of memory or a file system that fails mid-walk: no rules
        // rather than half of them.
        runtime::log(runtime::LogLevel::error, kLoadCategory,
                     "Cannot load the rules from " + root.string() + ": " + failure.what());
        return std::make_shared<const RuleBook>();
    }
}

} // namespace ostra::rules
