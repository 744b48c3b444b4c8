#include "platform/SecretStore.h"

#include "platform/Logger.h"
#include "platform/SecretStoreFile.h"
#include "platform/SecretStoreLibsecret.h"
#include "platform/SharedInstance.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>

namespace vardun::platform {

std::optional<DatedSecret> SecretStore::readDated(const std::string& service, const std::string& account)
{
    auto data = read(service, account);
    if (!data)
        return std::nullopt;
    return DatedSecret {std::move(*data), {}};
}

namespace {

// "one secret", "2 secrets".
std::string counted(size_t count, const std::string& one, const std::string& many)
{
    return count == 1 ? "one " + one : std::to_string(count) + " " + many;
}

// Two copies' times this close do not say which came last: the Secret
// Service dates to the second, and a clock set back a little makes a later
// write look older. Where the file recorded where the item was last kept,
// that says.
constexpr std::chrono::seconds kClockSlack {3};

using Clock = std::chrono::system_clock;

// "2024-05-01 10:00:00 UTC"; "undated" for the epoch (a copy from before
// times were kept).
std::string describeTime(Clock::time_point time)
{
    if (time == Clock::time_point {})
        return "undated";
    const std::time_t seconds = Clock::to_time_t(time);
    std::tm utc {};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

// Which of two copies of an item has the last word, and why, in words for
// the log.
struct Verdict {
    bool fileWins;
    std::string why;
};

Verdict decide(const SecretStoreFile::Entry& entry, Clock::time_point theirs, const std::string& from)
{
    using std::chrono::floor;
    using std::chrono::seconds;
    const auto ours = floor<seconds>(entry.at);
    const auto their = floor<seconds>(theirs);
    if (entry.keptIn != SecretLocation::unknown && std::chrono::abs(ours - their) <= kClockSlack) {
        const bool file = entry.keptIn == SecretLocation::file;
        return {file, "their times are within " + std::to_string(kClockSlack.count()) + " s of each other, and " + from
                          + " records the item as last kept " + (file ? "there" : "by the Secret Service")};
    }
    // Ties go to the action the file recorded: a removal made in the second
    // of the Secret Service's write came after it.
    if (ours == their)
        return {true, "both are of the same second, and " + from + " recorded its action"};
    return {ours > their, "it is the newer"};
}

} // namespace

void moveFileSecretsInto(SecretStoreFile& file, SecretStore& target)
{
    const Logger logger(LogCategory::defaultCategory);
    const std::string from = file.path().string();
    std::vector<SecretStoreFile::Entry> entries;
    try {
        entries = file.entries();
    } catch (const SecretStoreError& e) {
        logger.error(std::string("Cannot read the secrets kept in a file to move them: ") + e.what());
        return;
    }
    size_t moved = 0;
    for (const SecretStoreFile::Entry& entry : entries) {
        try {
            // Nothing is decided on an item the Secret Service cannot show
            // (a locked keyring): that throws.
            const auto theirs = target.readDated(entry.service, entry.account);
            const std::string item = "\"" + entry.account + "\"";
            if (!theirs || (entry.data && *entry.data == theirs->data)) {
                // Nothing to decide: no copy there, or the same one.
                if (!theirs && entry.data) {
                    target.write(entry.service, entry.account, *entry.data);
                    ++moved;
                }
            } else {
                // The copy that loses goes, and the log says which was kept
                // and why: it may have been the one the user wanted.
                const Verdict verdict = decide(entry, theirs->modified, from);
                const std::string fileTime = describeTime(entry.at);
                const std::string theirTime = describeTime(theirs->modified);
                if (entry.data && verdict.fileWins) {
                    target.write(entry.service, entry.account, *entry.data);
                    logger.notice("Kept the copy of " + item + " in " + from + " (" + fileTime
                                  + ") over the Secret Service's (" + theirTime
                                  + "), which it replaced: " + verdict.why);
                } else if (verdict.fileWins) {
                    target.remove(entry.service, entry.account);
                    logger.notice("Kept the removal of " + item + " in " + from + " (" + fileTime
                                  + ") over the Secret Service's copy (" + theirTime
                                  + "), which it removed: " + verdict.why);
                } else {
                    logger.notice("Kept the Secret Service's copy of " + item + " (" + theirTime + ") over "
                                  + (entry.data ? "the copy" : "the removal") + " in " + from + " (" + fileTime
                                  + "), which is dropped: " + verdict.why);
                }
            }
        } catch (const SecretStoreError& e) {
            const std::string what = entry.data ? "the secret of " + entry.account : "the removal of " + entry.account;
            logger.error("Cannot move " + what + " from " + from
                         + " to the Secret Service; it stays in the file: " + e.what());
            // One that went away fails every later item too, each maybe
            // after a wait.
            if (e.kind() == SecretStoreError::Kind::unavailable)
                break;
            continue;
        }
        try {
            file.recordMoved(entry);
        } catch (const SecretStoreError& e) {
            // What the file still holds is decided again by the next move,
            // the same way.
            logger.error("The Secret Service has the latest state of " + entry.account + ", but " + from
                         + " cannot record it: " + e.what());
        }
    }
    if (moved)
        logger.notice("Moved " + counted(moved, "secret", "secrets") + " from " + from + " to the Secret Service");
}

namespace {

// The Secret Service as the process's store. What is written or removed
// there is recorded in the file as kept there: a later run without a Secret
// Service then knows the item is out of reach rather than gone, and a copy a
// failed move left in the file goes.
class RecordedSecretService final : public SecretStore {
public:
    RecordedSecretService(std::shared_ptr<SecretStore> service, std::shared_ptr<SecretStoreFile> file)
        : service_(std::move(service)), file_(std::move(file))
    {
    }

    std::optional<std::string> read(const std::string& service, const std::string& account) override
    {
        return service_->read(service, account);
    }
    std::optional<DatedSecret> readDated(const std::string& service, const std::string& account) override
    {
        return service_->readDated(service, account);
    }
    void write(const std::string& service, const std::string& account, const std::string& data) override
    {
        service_->write(service, account, data);
        record(service, account);
    }
    // A copy the file holds would move back in at the next move once the
    // Secret Service has none: the file gives it up first, and while it
    // cannot, nothing is removed. It keeps the removal, dated, until the
    // Secret Service's is recorded: one that fails then is applied by the
    // next move, as a removal made without the Secret Service is.
    bool remove(const std::string& service, const std::string& account) override
    {
        bool fileHoldsCopy = true;
        try {
            fileHoldsCopy = file_->read(service, account).has_value();
        } catch (const SecretStoreError&) {
            // Unreadable now, it may hold one.
        }
        if (fileHoldsCopy) {
            try {
                file_->remove(service, account);
            } catch (const SecretStoreError& e) {
                throw SecretStoreError(SecretStoreError::Kind::failure,
                                       "Cannot delete the secret \"" + account + "\": its copy in "
                                           + file_->path().string() + " cannot be given up: " + e.what());
            }
        }
        const bool removed = service_->remove(service, account);
        record(service, account);
        return removed;
    }
    // What a locked keyring refused to take from the file at the choice
    // goes in once the user unlocked it: until then its own copy, maybe
    // older, is what reads find.
    void unlockWithUserInteraction() override
    {
        service_->unlockWithUserInteraction();
        moveFileSecretsInto(*file_, *service_);
    }

private:
    // The item is in the Secret Service whatever the record says: a failing
    // record is only logged. A copy it leaves in the file is dated before
    // the Secret Service's, and the next move drops it.
    void record(const std::string& service, const std::string& account)
    {
        try {
            file_->recordKeptBySecretService(service, account);
        } catch (const SecretStoreError& e) {
            Logger(LogCategory::defaultCategory)
                .error("Cannot record in " + file_->path().string() + " that the Secret Service keeps " + account + ": "
                       + e.what());
        }
    }

    std::shared_ptr<SecretStore> service_;
    std::shared_ptr<SecretStoreFile> file_;
};

// How the standard store came to be, for the questions asked of it later.
struct StandardChoice {
    std::mutex mutex;
    std::optional<SecretStore::SecretServiceAccess> accessForTesting;
    // The file store chosen because no Secret Service answered, and why.
    std::weak_ptr<SecretStoreFile> fallback;
    std::string fallbackReason;
};

StandardChoice& standardChoice()
{
    static StandardChoice choice;
    return choice;
}

SecretStore::SecretServiceAccess secretServiceAccess()
{
    auto& choice = standardChoice();
    std::lock_guard lock(choice.mutex);
    if (choice.accessForTesting)
        return *choice.accessForTesting;
    return {[] { return SecretStoreLibsecret::unavailableReason(); },
            [] { return std::make_shared<SecretStoreLibsecret>(); }};
}

std::shared_ptr<SecretStore> openSecretService(const SecretStore::SecretServiceAccess& access,
                                               const std::shared_ptr<SecretStoreFile>& file)
{
    auto service = access.open();
    moveFileSecretsInto(*file, *service);
    return std::make_shared<RecordedSecretService>(std::move(service), file);
}

std::shared_ptr<SecretStore> makeStandardStore()
{
    const Logger logger("Default");
    // The user's choice of the file holds whatever runs on the bus: the CA's
    // passphrase went there, and only there.
    auto file = std::make_shared<SecretStoreFile>();
    try {
        if (file->isChosen()) {
            logger.notice("Secrets are kept in " + file->path().string() + ", as the user chose");
            return file;
        }
    } catch (const SecretStoreError& e) {
        logger.error(std::string("Cannot tell whether secrets are to be kept in a file: ") + e.what());
    }
    // The choice is made once (until a Secret Service that could not be
    // reached is looked for again): moving between stores while running
    // would make saved secrets seem to disappear. Secrets written to the
    // file by a run without a Secret Service (a console session) move over,
    // so that nothing saved then is lost now.
    const auto access = secretServiceAccess();
    const auto unreachable = access.unavailableReason();
    if (!unreachable) {
        logger.notice("Secrets are kept by the Secret Service on the session bus");
        return openSecretService(access, file);
    }
    logger.notice("No Secret Service can be reached (" + *unreachable + "); secrets are kept in "
                  + file->path().string());
    auto& choice = standardChoice();
    std::lock_guard lock(choice.mutex);
    choice.fallback = file;
    choice.fallbackReason = *unreachable;
    return file;
}

SharedInstance<SecretStore, makeStandardStore>& sharedSecretStore()
{
    static SharedInstance<SecretStore, makeStandardStore> instance;
    return instance;
}

// The file store shared() answers because no Secret Service answered, and
// why; null when shared() is another store.
std::pair<std::shared_ptr<SecretStoreFile>, std::string> currentFallback()
{
    SecretStore& current = SecretStore::shared();
    auto& choice = standardChoice();
    std::lock_guard lock(choice.mutex);
    auto file = choice.fallback.lock();
    if (!file || file.get() != &current)
        return {};
    return {std::move(file), choice.fallbackReason};
}

} // namespace

SecretStore& SecretStore::shared()
{
    return sharedSecretStore().get();
}

void SecretStore::keepSecretsInFile()
{
    auto file = std::make_shared<SecretStoreFile>();
    file->markChosen();
    Logger("Default").notice("Secrets are kept in " + file->path().string()
                             + " from now on, as the user chose over the Secret Service");
    sharedSecretStore().replace(std::move(file));
}

std::optional<std::string> SecretStore::secretServiceOutOfReach(const std::string& service, const std::string& account)
{
    auto [file, reason] = currentFallback();
    if (!file)
        return std::nullopt;
    try {
        if (file->lastKeptIn(service, account) == SecretLocation::file)
            return std::nullopt;
    } catch (const SecretStoreError&) {
        // A file that cannot be read records nothing.
    }
    return reason;
}

bool SecretStore::lookForSecretServiceAgain()
{
    auto [file, reason] = currentFallback();
    if (!file)
        return false;
    const auto access = secretServiceAccess();
    const auto unreachable = access.unavailableReason();
    auto& choice = standardChoice();
    if (unreachable) {
        std::lock_guard lock(choice.mutex);
        choice.fallbackReason = *unreachable;
        return false;
    }
    auto store = openSecretService(access, file);
    {
        std::lock_guard lock(choice.mutex);
        choice.fallback.reset();
    }
    Logger("Default").notice("A Secret Service answers on the session bus now; secrets are kept there from now on");
    sharedSecretStore().replace(std::move(store));
    return true;
}

void SecretStore::setSecretServiceAccessForTesting(std::optional<SecretServiceAccess> access)
{
    auto& choice = standardChoice();
    std::lock_guard lock(choice.mutex);
    choice.accessForTesting = std::move(access);
}

void SecretStore::setSharedForTesting(std::shared_ptr<SecretStore> store)
{
    sharedSecretStore().setForTesting(std::move(store));
}

} // namespace vardun::platform
