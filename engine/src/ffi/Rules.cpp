// C entry points of the rules folder's diagnosis and repair.

#include "ffi/Boundary.h"
#include "ostra.h"
#include "rules/RulesFolder.h"
#include "rules/RulesTemplates.h"
#include "text/Utf8.h"

#include <cstring>

namespace {

namespace rules = ostra::rules;

// Every text of these records is UTF-8; a root path that is not gets U+FFFD
// for its stray bytes (names inside it are UTF-8 already).
slice_boxed_uint8 box(const std::string& raw)
{
    const std::string text = ostra::isValidUtf8(raw) ? raw : ostra::sanitizedUtf8(raw);
    auto* bytes = new uint8_t[text.size() ? text.size() : 1];
    std::memcpy(bytes, text.data(), text.size());
    return {bytes, text.size()};
}

slice_boxed_uint8 box(const std::optional<std::string>& text)
{
    return text ? box(*text) : slice_boxed_uint8 {nullptr, 0};
}

void release(slice_boxed_uint8& slice)
{
    delete[] slice.ptr;
    slice = {nullptr, 0};
}

Tuple2_bool_size number(const std::optional<size_t>& value)
{
    return {value.has_value(), value.value_or(0)};
}

// Filled field by field; a failed allocation half-way frees what was made
// (the free functions accept a partly filled record).
void fill(ostra_rules_diagnostic_environment_issue& out, const rules::EnvironmentIssue& issue)
{
    out.subject = static_cast<uint32_t>(issue.subject);
    out.line = number(issue.line);
    out.column = number(issue.column);
    out.path = box(issue.path);
    out.message = box(issue.message);
}

void clear(ostra_rules_diagnostic_environment_issue& issue)
{
    release(issue.path);
    release(issue.message);
}

void clear(ostra_rules_diagnostic_rule_issue& issue)
{
    release(issue.path);
    release(issue.ruleset);
    release(issue.rule);
    release(issue.message);
}

void freeDiagnostics(ostra_rules_diagnostics* d)
{
    if (!d)
        return;
    release(d->active_profile);
    if (d->env_issue) {
        clear(*d->env_issue);
        delete d->env_issue;
    }
    for (size_t i = 0; i < d->rule_issues.len; ++i)
        clear(d->rule_issues.ptr[i]);
    delete[] d->rule_issues.ptr;
    delete d;
}

ostra_rules_diagnostics* makeDiagnostics(const rules::Diagnostics& diagnostics)
{
    auto* out = new ostra_rules_diagnostics {};
    try {
        out->ok = diagnostics.ok;
        out->active_profile = box(diagnostics.activeProfile);
        if (diagnostics.environmentIssue) {
            out->env_issue = new ostra_rules_diagnostic_environment_issue {};
            fill(*out->env_issue, *diagnostics.environmentIssue);
        }
        const auto& issues = diagnostics.ruleIssues;
        if (!issues.empty()) {
            out->rule_issues.ptr = new ostra_rules_diagnostic_rule_issue[issues.size()] {};
            out->rule_issues.cap = issues.size();
            for (const auto& issue : issues) {
                auto& slot = out->rule_issues.ptr[out->rule_issues.len++];
                slot.subject = static_cast<uint32_t>(issue.subject);
                slot.line = number(issue.line);
                slot.column = number(issue.column);
                slot.path = box(issue.path);
                slot.ruleset = box(issue.ruleset);
                slot.rule = box(issue.rule);
                slot.message = box(issue.message);
            }
        }
        return out;
    } catch (...) {
        freeDiagnostics(out);
        throw;
    }
}

} // namespace

extern "C" {

ostra_rules_diagnostics* ostra_rules_diagnose_active_profile(const char* root)
{
    return ostra::guarded(nullptr, static_cast<ostra_rules_diagnostics*>(nullptr), [&] {
        rules::Diagnostics diagnostics;
        try {
            diagnostics = rules::diagnose(root ? root : "");
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            // What the folder holds is data; anything else is still shown
            // to the user as a problem of the folder, never as a crash.
            diagnostics = {};
            diagnostics.environmentIssue = rules::EnvironmentIssue {rules::EnvironmentSubject::rulesRoot,
                                                                    root ? root : "",
                                                                    {},
                                                                    {},
                                                                    std::string("the rules folder cannot be checked: ")
                                                                        + e.what()};
        }
        return makeDiagnostics(diagnostics);
    });
}

void ostra_rules_diagnostics_free(ostra_rules_diagnostics* diagnostics)
{
    freeDiagnostics(diagnostics);
}

ostra_rules_diagnostic_environment_issue* ostra_rules_diagnose_environment_issue(const char* root)
{
    return ostra::guarded(nullptr, static_cast<ostra_rules_diagnostic_environment_issue*>(nullptr), [&] {
        const auto issue = rules::diagnoseEnvironment(root ? root : "");
        if (!issue)
            return static_cast<ostra_rules_diagnostic_environment_issue*>(nullptr);
        auto* out = new ostra_rules_diagnostic_environment_issue {};
        try {
            fill(*out, *issue);
        } catch (...) {
            clear(*out);
            delete out;
            throw;
        }
        return out;
    });
}

void ostra_rules_diagnostic_environment_issue_free(ostra_rules_diagnostic_environment_issue* issue)
{
    if (!issue)
        return;
    clear(*issue);
    delete issue;
}

ostra_rules_repair_result ostra_rules_repair_filesystem(const char* root, uint32_t scope, ostra_error** err)
{
    return ostra::guarded(err, ostra_rules_repair_result {false}, [&] {
        if (!root || !*root)
            throw ostra::EngineFailure("Cannot repair the rules folder: no folder was given.");
        if (scope > 1)
            throw ostra::EngineFailure("Cannot repair the rules folder: unknown repair scope " + std::to_string(scope)
                                       + ".");
        return ostra_rules_repair_result {rules::repair(root, static_cast<rules::RepairScope>(scope))};
    });
}

ostra_str_ref ostra_rules_default_text(uint32_t which)
{
    const auto& files = rules::generalRuleFiles();
    const std::string_view text = which < files.size()    ? files[which].templateText
                                  : which == files.size() ? rules::ruleTemplate()
                                                          : std::string_view();
    return {text.empty() ? nullptr : text.data(), text.size()};
}

} // extern "C"
