#pragma once

#include "rules/RulesProfileStore.h"
#include "rules/RulesStateFiles.h"
#include "tests/rules/RulesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vardun::testing {

// A profile folder "P" in a rules root of a temporary folder; what the
// store removes lands in "trash/<commit>/", not in the desktop's Trash.
struct ProfileFolder {
    TemporaryDirectory dir;
    std::filesystem::path root = dir.path() / "rules";
    std::filesystem::path profile = root / "P";
    std::filesystem::path trash = dir.path() / "trash";
    int removals = 0;
    RulesProfileStore store {profile, [this](const std::vector<RulesRemovedItem>& items) {
                                 const auto into = trash / std::to_string(++removals);
                                 std::filesystem::create_directories(into);
                                 for (const auto& item : items)
                                     std::filesystem::rename(item.url, into / item.url.filename());
                             }};

    ProfileFolder() { std::filesystem::create_directories(profile); }

    std::filesystem::path ruleSet(const char* name) const { return profile / name; }
    void makeRuleSet(const char* name, const std::string& state = {}) const
    {
        std::filesystem::create_directories(ruleSet(name));
        if (!state.empty())
            writeText(ruleSet(name) / "state.toml", state);
    }
    void makeRule(const char* ruleSet, const char* fileName, const std::string& text = "# rule\n") const
    {
        writeText(this->ruleSet(ruleSet) / fileName, text);
    }
    RuleSetState ruleSetState(const char* name) const { return readRuleSetState(ruleSet(name)); }
    RulesGeneralState profileState() const { return readProfileState(profile); }
    std::string stateText(const char* ruleSetName) const { return readText(ruleSet(ruleSetName) / "state.toml"); }
};

} // namespace vardun::testing
