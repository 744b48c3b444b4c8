#pragma once

// The undo log of one change of the rules folder. Each step records how to
// undo itself; removed items are parked in a hidden staging folder
// (".vardun-operation-<UUID>" in the staging parent) and handed to the item
// remover only on commit. The pattern of every caller is run():
//
//   RulesFileTransaction transaction(stagingParent, remover);
//   transaction.run([&] { ...steps... });
//
// One thread from creation to commit or rollback; no lock. A transaction
// destroyed without either leaves its changes on disk.

#include "rules/RulesTypes.h"

#include <QString>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace vardun {

class RulesFileTransaction {
public:
    RulesFileTransaction(std::filesystem::path stagingParentURL, RulesItemRemover itemRemover);
    RulesFileTransaction(const RulesFileTransaction&) = delete;
    RulesFileTransaction& operator=(const RulesFileTransaction&) = delete;

    // Each step throws the file system's error and then records nothing.

    // Creates the folder (not its parents); anything already there, even
    // a folder, fails the step (EEXIST): an item that appeared since the
    // caller looked is never taken over.
    void createDirectory(const std::filesystem::path& url);
    // Copies a file or a whole folder (links stay links); the destination
    // must not exist. A failed copy removes only what it made.
    void copyItem(const std::filesystem::path& source, const std::filesystem::path& destination);
    // Renames; never replaces an item at the destination.
    void moveItem(const std::filesystem::path& source, const std::filesystem::path& destination);
    // Replaces the file atomically with the UTF-8 text; the old bytes, if
    // any, are read first (a read failure is thrown before any write). A
    // symbolic link there is refused (ELOOP), never written through.
    void writeFile(const QString& text, const std::filesystem::path& url);
    // Parks the item for removal on commit; nothing there: nothing happens.
    void stageRemoval(const std::filesystem::path& url);

    // Hands the parked items to the remover, then forgets the undo log. A
    // failing remover throws and leaves everything for a rollback.
    void commit();
    // Undoes every step newest first, going on past failures, then throws
    // `error` itself, or RulesError::rollbackFailed naming every failed undo.
    [[noreturn]] void rollback(const std::exception_ptr& error);

    // Runs the steps and commits; any failure rolls everything back and is
    // thrown (or RulesError::rollbackFailed).
    void run(const std::function<void()>& steps);

    // Tests: called on this thread before every step and before the commit
    // hands its items to the remover, with the step's name ("write",
    // "move", ...); what it throws fails that step. Empty: none.
    using StepHook = std::function<void(const char* step)>;
    static void setStepHookForTesting(StepHook hook);

    const std::optional<std::filesystem::path>& stagingDirectoryURL() const { return stagingDirectoryURL_; }
    // Where the parked items lie, in the order they were parked.
    std::vector<std::filesystem::path> stagedRemovalURLs() const;

private:
    struct RollbackAction {
        QString description;
        std::function<void()> action;
    };

    const std::filesystem::path& stagingDirectory();
    static void beforeStep(const char* step);
    void clear();

    std::filesystem::path stagingParentURL_;
    RulesItemRemover itemRemover_;
    std::vector<RollbackAction> rollbackActions_;
    std::optional<std::filesystem::path> stagingDirectoryURL_;
    std::vector<RulesRemovedItem> stagedRemovals_;
};

// Moves each item to the freedesktop Trash in order, its record there
// naming the item's original place (not the staging folder it lies in), so
// that restoring it from a file manager puts it back where it was. When one
// cannot be moved, those already moved are put back (newest first) and the
// failure is thrown, or RulesError::rollbackFailed when a put-back failed
// too.
void moveItemsToTrash(const std::vector<RulesRemovedItem>& items);

// moveItemsToTrash as an item remover, the stores' default.
RulesItemRemover trashItemRemover();

// The same with the Trash replaced (tests): `trash` moves one item and
// answers where it now lies, empty when it cannot say; it throws when the
// item could not be moved.
using RulesTrasher = std::function<std::optional<std::filesystem::path>(const RulesRemovedItem&)>;
void moveItemsToTrash(const std::vector<RulesRemovedItem>& items, const RulesTrasher& trash);

// Makes the freedesktop Trash's record (`info/NAME.trashinfo`) of the
// item now at `inTrash` (`files/NAME`), taken from `item.url`, name
// `item.originalURL` as its place. Throws when the record cannot be read
// or written.
void recordOriginalPlaceInTrash(const std::filesystem::path& inTrash, const RulesRemovedItem& item);

// The name of a staging folder: ".vardun-operation-" and a UUID.
inline constexpr const char* kRulesStagingPrefix = ".vardun-operation-";

} // namespace vardun
