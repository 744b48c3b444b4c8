#pragma once

// The rule book in force: loaded from the rules folder, reloaded when the
// folder changes (inotify, every level, debounced), and swapped in whole. An
// exchange keeps the book it started with. The runtime owns the process's
// (runtime::Runtime::rules()); the proxy's connections are handed theirs.

#include "rules/RuleBook.h"

#include <filesystem>
#include <memory>

namespace ostra::rules {

// The active profile's rules as they are on disk now. A file that does not
// parse or that the check refuses is left out whole (the diagnosis reports
// it); never throws for what it finds on disk.
std::shared_ptr<const RuleBook> loadRuleBook(const std::filesystem::path& root);

class LiveRules {
public:
    LiveRules();
    // Stops the watcher.
    ~LiveRules();
    LiveRules(const LiveRules&) = delete;
    LiveRules& operator=(const LiveRules&) = delete;

    // Loads the folder and watches it from then on; an empty path: no rules.
    void start(const std::filesystem::path& root);
    void stop();
    // Never null; an empty book before start().
    std::shared_ptr<const RuleBook> current() const;
    // Loads the folder again now, without waiting for the watcher.
    void reload();
    // Puts a book in force until the next load.
    void install(std::shared_ptr<const RuleBook> book);
    // As stop(), without a word: at the process's exit the logger may be
    // gone already.
    void stopAtExit();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace ostra::rules
