#include "rules/LiveRules.h"

#include "platform/FolderWatcher.h"
#include "runtime/Log.h"

#include <atomic>
#include <mutex>

namespace fs = std::filesystem;

namespace ostra::rules {

namespace {

constexpr std::string_view kWatchCategory = "Rules.FileWatch";

// Edits come in bursts (an editor's temporary file and rename, a profile
// copied folder by folder): one load once they settle.
constexpr std::chrono::milliseconds kQuietPeriod {150};
constexpr std::chrono::milliseconds kLongestWait {1000};

std::string describeChanges(const vardun::platform::FolderWatcher::Changes& changes, const fs::path& root)
{
    std::string text = std::to_string(changes.count) + (changes.count == 1 ? " change" : " changes");
    if (changes.overflowed)
        text += " (events were lost)";
    std::string listed;
    for (const auto& path : changes.paths) {
        const fs::path relative = path.lexically_relative(root);
        listed += (listed.empty() ? "" : ", ")
                  + (relative.empty() || relative.native().starts_with("..") ? path : relative).string();
    }
    if (!listed.empty())
        text += ": " + listed;
    if (changes.paths.size() < changes.count
        && changes.paths.size() == vardun::platform::FolderWatcher::kMaxListedPaths)
        text += ", ...";
    return text;
}

// Generations are unique in the process, not only in one instance: a thread's
// kept book names its instance by address, which a later one may reuse.
std::atomic<uint64_t> lastGeneration {0};

uint64_t nextGeneration()
{
    return lastGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

struct LiveRules::State {
    // Behind a mutex rather than in std::atomic<std::shared_ptr>: GCC 12's
    // lock bit in the pointer is invisible to ThreadSanitizer, and readers
    // take the lock only when the generation moved.
    std::shared_ptr<const RuleBook> book = std::make_shared<const RuleBook>();
    std::mutex bookLock;
    // A new one after each new book, so a worker sees a change with one load.
    std::atomic<uint64_t> generation {nextGeneration()};
    // Loads one at a time, so an older folder never replaces a newer one.
    std::mutex loading;
    // The folder and its watcher; never held while a load runs.
    std::mutex control;
    fs::path root;
    std::unique_ptr<vardun::platform::FolderWatcher> watcher;

    void loadFrom(const fs::path& folder)
    {
        std::lock_guard lock(loading);
        put(loadRuleBook(folder));
    }

    void put(std::shared_ptr<const RuleBook> next)
    {
        {
            std::lock_guard lock(bookLock);
            book = std::move(next);
        }
        generation.store(nextGeneration(), std::memory_order_release);
    }
};

LiveRules::LiveRules() : state_(std::make_unique<State>()) {}

LiveRules::~LiveRules()
{
    stop();
}

void LiveRules::stopAtExit()
{
    // The logger may be gone already: stopped without a word.
    std::unique_ptr<vardun::platform::FolderWatcher> watcher;
    {
        std::lock_guard lock(state_->control);
        watcher = std::move(state_->watcher);
    }
    if (watcher)
        watcher->stop();
}

void LiveRules::start(const fs::path& root)
{
    stop();
    if (root.empty()) {
        install(nullptr);
        return;
    }
    std::unique_ptr<vardun::platform::FolderWatcher> watcher;
    // Watching first: a change made while the first load runs is loaded
    // again after it.
    try {
        vardun::platform::FolderWatcher::Options options;
        options.quiet = kQuietPeriod;
        options.longest = kLongestWait;
        options.threadName = "RulesWatcher";
        options.onProblem = [](const std::string& problem) {
            runtime::log(runtime::LogLevel::error, kWatchCategory, problem);
        };
        State* state = state_.get();
        watcher = std::make_unique<vardun::platform::FolderWatcher>(
            root,
            [state, root](const vardun::platform::FolderWatcher::Changes& changes) {
                runtime::log(runtime::LogLevel::debug, kWatchCategory,
                             describeChanges(changes, root) + "; reloading the rules");
                state->loadFrom(root);
            },
            options);
        runtime::log(runtime::LogLevel::debug, kWatchCategory,
                     "Watching " + root.string() + " (" + std::to_string(watcher->watchedFolders()) + " folders)");
    } catch (const std::exception& failure) {
        runtime::log(runtime::LogLevel::error, kWatchCategory,
                     "Cannot watch " + root.string() + ": " + failure.what() + "; changes apply after a restart");
    }
    {
        std::lock_guard lock(state_->control);
        state_->root = root;
        state_->watcher = std::move(watcher);
    }
    state_->loadFrom(root);
}

void LiveRules::stop()
{
    std::unique_ptr<vardun::platform::FolderWatcher> watcher;
    {
        std::lock_guard lock(state_->control);
        watcher = std::move(state_->watcher);
        state_->root.clear();
    }
    if (watcher) {
        watcher->stop(); // waits for a load under way
        runtime::log(runtime::LogLevel::debug, kWatchCategory, "Stopped watching " + watcher->root().string());
    }
}

std::shared_ptr<const RuleBook> LiveRules::current() const
{
    // Each thread keeps the book it last took behind a reference count of
    // its own: exchanges on one worker then never touch a count the other
    // workers touch too, which cost about a microsecond a read when every
    // worker took the book at once (bench/RulesBench.cpp).
    struct Taken {
        const State* owner = nullptr;
        uint64_t generation = 0;
        std::shared_ptr<const std::shared_ptr<const RuleBook>> holder;
    };
    thread_local Taken taken;
    const uint64_t generation = state_->generation.load(std::memory_order_acquire);
    if (taken.owner != state_.get() || taken.generation != generation) {
        std::shared_ptr<const RuleBook> book;
        {
            std::lock_guard lock(state_->bookLock);
            book = state_->book;
        }
        taken.holder = std::make_shared<const std::shared_ptr<const RuleBook>>(std::move(book));
        taken.owner = state_.get();
        taken.generation = generation;
    }
    return std::shared_ptr<const RuleBook>(taken.holder, taken.holder->get());
}

void LiveRules::reload()
{
    fs::path root;
    {
        std::lock_guard lock(state_->control);
        root = state_->root;
    }
    if (!root.empty())
        state_->loadFrom(root);
}

void LiveRules::install(std::shared_ptr<const RuleBook> book)
{
    std::lock_guard lock(state_->loading);
    state_->put(book ? std::move(book) : std::make_shared<const RuleBook>());
}

} // namespace ostra::rules
