#pragma once

// The store of one profile folder. So far it fills a profile with the
// default content; every change runs in one RulesFileTransaction.

#include "rules/RulesFileTransaction.h"
#include "rules/RulesTypes.h"

#include <QString>

#include <filesystem>

namespace vardun {

// The default text of a general file or of a new rule (the engine's).
QString rulesGeneralRuleTemplate(RulesGeneralRuleID id);
QString rulesRuleTemplate();

class RulesProfileStore {
public:
    // Touches nothing on disk; the folder need not exist yet.
    explicit RulesProfileStore(std::filesystem::path directoryURL, RulesItemRemover itemRemover = trashItemRemover());

    const std::filesystem::path& directoryURL() const { return directoryURL_; }

    // Replaces whatever the folder holds by the five general files, the rule
    // set "Examples" with "Welcome.toml" and the two state files; the old
    // entries go to the item remover. Creates the folder (and the rules root)
    // when missing. Throws RulesError::rulesStorageDirectoryMissing when a
    // file or a link stands at the folder's path; any failure leaves the
    // folder as it was.
    void initializeProfile();

private:
    std::filesystem::path directoryURL_;
    RulesItemRemover itemRemover_;
};

} // namespace vardun
