#include "platform/SecretStoreFile.h"

#include "platform/AtomicFile.h"
#include "platform/XdgPaths.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <variant>

namespace vardun::platform {

namespace {

using json = nlohmann::json;
// service -> account -> data
using Items = std::map<std::string, std::map<std::string, std::string>>;

// service -> account -> where the item was last kept
using Locations = std::map<std::string, std::map<std::string, SecretLocation>>;
// service -> account -> seconds since the epoch
using Times = std::map<std::string, std::map<std::string, int64_t>>;

// What the file holds: the items and when each was written, the removals
// not yet applied to the Secret Service, whether the user chose the file
// over a Secret Service that would not store them, and where items were
// last kept.
struct Contents {
    Items items;
    Times writtenAt;
    Times removedAt;
    bool chosen = false;
    Locations keptIn;
};

constexpr const char* kChosenField = "chosenOverSecretService";
constexpr const char* kKeptInField = "lastKeptIn";
constexpr const char* kWrittenAtField = "writtenAt";
constexpr const char* kRemovedAtField = "removedAt";
constexpr const char* kInFile = "file";
constexpr const char* kInSecretService = "secretService";

using Clock = std::chrono::system_clock;

int64_t secondsOf(Clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

Clock::time_point timeOf(int64_t seconds)
{
    return Clock::time_point(std::chrono::seconds(seconds));
}

template <typename Value>
const Value* find(const std::map<std::string, std::map<std::string, Value>>& table, const std::string& service,
                  const std::string& account)
{
    if (auto s = table.find(service); s != table.end())
        if (auto a = s->second.find(account); a != s->second.end())
            return &a->second;
    return nullptr;
}

template <typename Value>
bool erase(std::map<std::string, std::map<std::string, Value>>& table, const std::string& service,
           const std::string& account)
{
    auto s = table.find(service);
    if (s == table.end() || s->second.erase(account) == 0)
        return false;
    if (s->second.empty())
        table.erase(s);
    return true;
}

SecretLocation recordedLocation(const Locations& keptIn, const std::string& service, const std::string& account)
{
    const SecretLocation* location = find(keptIn, service, account);
    return location ? *location : SecretLocation::unknown;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

SecretStoreError failure(const std::string& description)
{
    return SecretStoreError(SecretStoreError::Kind::failure, description);
}

std::string base64Encode(const std::string& data)
{
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const uint32_t n = (uint32_t(uint8_t(data[i])) << 16) | (uint32_t(uint8_t(data[i + 1])) << 8)
                           | uint32_t(uint8_t(data[i + 2]));
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += kBase64Alphabet[(n >> 6) & 63];
        out += kBase64Alphabet[n & 63];
    }
    if (const size_t rest = data.size() - i; rest > 0) {
        uint32_t n = uint32_t(uint8_t(data[i])) << 16;
        if (rest == 2)
            n |= uint32_t(uint8_t(data[i + 1])) << 8;
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += rest == 2 ? kBase64Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Strict: anything but canonical padded base64 means the file was damaged
// or written by someone else, which must not pass for a secret.
std::optional<std::string> base64Decode(const std::string& text)
{
    static const std::array<int8_t, 256> values = [] {
        std::array<int8_t, 256> v {};
        v.fill(-1);
        for (int i = 0; i < 64; ++i)
            v[uint8_t(kBase64Alphabet[i])] = int8_t(i);
        return v;
    }();
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (padding == 1 && text[i + 2] == '=')
            return std::nullopt;
        uint32_t n = 0;
        for (size_t j = 0; j < 4 - padding; ++j) {
            const int8_t v = values[uint8_t(text[i + j])];
            if (v < 0)
                return std::nullopt;
            n = (n << 6) | uint32_t(v);
        }
        n <<= 6 * padding;
        out += char((n >> 16) & 0xff);
        if (padding < 2)
            out += char((n >> 8) & 0xff);
        if (padding < 1)
            out += char(n & 0xff);
        // Bits below the last byte must be zero in canonical text.
        if ((padding == 1 && (n & 0xff)) || (padding == 2 && (n & 0xffff)))
            return std::nullopt;
    }
    return out;
}

// Why the text is not a store, or what it holds.
std::variant<Contents, std::string> parseContents(const std::string& text)
{
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        return std::string(e.what());
    }
    if (!root.is_object())
        return std::string("the top level is not a JSON object");
    Contents contents;
    if (const auto chosen = root.find(kChosenField); chosen != root.end()) {
        if (!chosen->is_boolean())
            return "\"" + std::string(kChosenField) + "\" is not true or false";
        contents.chosen = chosen->get<bool>();
    }
    if (const auto keptIn = root.find(kKeptInField); keptIn != root.end()) {
        if (!keptIn->is_object())
            return "\"" + std::string(kKeptInField) + "\" is not a JSON object";
        for (const auto& [service, accounts] : keptIn->items()) {
            if (!accounts.is_object())
                return "where the items of service \"" + service + "\" were kept is not a JSON object";
            for (const auto& [account, place] : accounts.items()) {
                if (place == kInFile)
                    contents.keptIn[service][account] = SecretLocation::file;
                else if (place == kInSecretService)
                    contents.keptIn[service][account] = SecretLocation::secretService;
                else
                    return "where \"" + service + "\" / \"" + account + "\" was kept is neither \"" + kInFile
                           + "\" nor \"" + kInSecretService + "\"";
            }
        }
    }
    for (const auto& [field, times] :
         {std::pair {kWrittenAtField, &contents.writtenAt}, std::pair {kRemovedAtField, &contents.removedAt}}) {
        const auto found = root.find(field);
        if (found == root.end())
            continue;
        if (!found->is_object())
            return "\"" + std::string(field) + "\" is not a JSON object";
        for (const auto& [service, accounts] : found->items()) {
            if (!accounts.is_object())
                return "\"" + std::string(field) + "\" of service \"" + service + "\" is not a JSON object";
            for (const auto& [account, seconds] : accounts.items()) {
                if (!seconds.is_number_integer())
                    return "\"" + std::string(field) + "\" of \"" + service + "\" / \"" + account
                           + "\" is not a whole number of seconds";
                (*times)[service][account] = seconds.get<int64_t>();
            }
        }
    }
    Items& items = contents.items;
    const auto found = root.find("items");
    if (found == root.end())
        return contents;
    if (!found->is_object())
        return std::string("\"items\" is not a JSON object");
    for (const auto& [service, accounts] : found->items()) {
        if (!accounts.is_object())
            return "the items of service \"" + service + "\" are not a JSON object";
        for (const auto& [account, encoded] : accounts.items()) {
            std::optional<std::string> data;
            if (encoded.is_string())
                data = base64Decode(encoded.get<std::string>());
            if (!data)
                return "the data of \"" + service + "\" / \"" + account + "\" is not base64 text";
            items[service][account] = std::move(*data);
        }
    }
    return contents;
}

std::string serialize(const Contents& contents)
{
    json root = json::object();
    root["version"] = 1;
    if (contents.chosen)
        root[kChosenField] = true;
    json& all = root["items"] = json::object();
    for (const auto& [service, accounts] : contents.items)
        for (const auto& [account, data] : accounts)
            all[service][account] = base64Encode(data);
    // A time only for what it dates: an item held, a removal of one not held.
    for (const auto& [service, accounts] : contents.items)
        for (const auto& [account, data] : accounts)
            if (const int64_t* seconds = find(contents.writtenAt, service, account))
                root[kWrittenAtField][service][account] = *seconds;
    for (const auto& [service, accounts] : contents.removedAt)
        for (const auto& [account, seconds] : accounts)
            if (!find(contents.items, service, account))
                root[kRemovedAtField][service][account] = seconds;
    if (!contents.keptIn.empty()) {
        json& keptIn = root[kKeptInField] = json::object();
        for (const auto& [service, accounts] : contents.keptIn)
            for (const auto& [account, place] : accounts)
                if (place != SecretLocation::unknown)
                    keptIn[service][account] = place == SecretLocation::file ? kInFile : kInSecretService;
    }
    try {
        return root.dump(2) + "\n";
    } catch (const json::exception&) {
        throw failure("Cannot store the secret: service and account names must be UTF-8 text");
    }
}

// An exclusive flock() on "<file>.lock" for the lifetime of the object. The
// data file itself cannot carry the lock: each write renames a new inode over
// it. Best effort: where the file system has no locks, writers still replace
// the file atomically and can at worst lose a concurrent update.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& dataPath)
    {
        std::filesystem::path path = dataPath;
        path += ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw failure("Cannot open the lock file of the secret store " + path.string() + ": "
                          + std::strerror(errno));
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() { ::close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

// The file's text; std::nullopt without one.
std::optional<std::string> readText(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw failure("Cannot read the secret store: cannot open " + path.string() + ": " + std::strerror(errno));
    }
    std::string text;
    bool ok = true;
    for (char buffer[4096]; ok;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    const int error = errno;
    ::close(fd);
    if (!ok)
        throw failure("Cannot read the secret store: cannot read " + path.string() + ": " + std::strerror(error));
    return text;
}

Contents loadContents(const std::filesystem::path& path, bool haveLock)
{
    auto file = readText(path);
    if (!file)
        return {};
    auto parsed = parseContents(*file);
    if (auto* contents = std::get_if<Contents>(&parsed)) {
        // Written before times were kept: older than any dated copy. The
        // file's own time is no help, as any later write of it moves it on.
        for (const auto& [service, accounts] : contents->items)
            for (const auto& [account, data] : accounts)
                if (!find(contents->writtenAt, service, account))
                    contents->writtenAt[service][account] = 0;
        return std::move(*contents);
    }
    // Only move the file aside under the lock: without it, a writer could
    // have replaced the broken file by a good one since we read it.
    if (!haveLock) {
        FileLock lock(path);
        return loadContents(path, true);
    }
    const std::string& problem = std::get<std::string>(parsed);
    try {
        const auto aside = moveAside(path);
        throw failure("The secret store " + path.string() + " cannot be read (" + problem + "); it was moved aside to "
                      + aside.string());
    } catch (const FileError& e) {
        throw failure("The secret store " + path.string() + " cannot be read (" + problem
                      + ") and cannot be moved aside: " + e.what());
    }
}

void saveContents(const std::filesystem::path& path, const Contents& contents)
{
    const std::string text = serialize(contents);
    try {
        writeFileAtomically(path, text, 0600);
    } catch (const FileError& e) {
        throw failure(std::string("Cannot write the secret store: ") + e.what());
    }
}

} // namespace

SecretStoreFile::SecretStoreFile(std::filesystem::path path) : path_(std::move(path)) {}

std::filesystem::path SecretStoreFile::defaultPath()
{
    return applicationSupportDirectory() / "secrets.json";
}

template <typename Change>
void SecretStoreFile::change(Change&& apply)
{
    std::lock_guard guard(mutex_);
    try {
        createDirectories(path_.parent_path(), 0700);
    } catch (const FileError& e) {
        throw failure(std::string("Cannot create the folder of the secret store: ") + e.what());
    }
    FileLock lock(path_);
    Contents contents = loadContents(path_, true);
    apply(contents);
    saveContents(path_, contents);
}

std::optional<std::string> SecretStoreFile::read(const std::string& service, const std::string& account)
{
    std::lock_guard guard(mutex_);
    const Items items = loadContents(path_, false).items;
    if (const std::string* data = find(items, service, account))
        return *data;
    return std::nullopt;
}

std::optional<DatedSecret> SecretStoreFile::readDated(const std::string& service, const std::string& account)
{
    std::lock_guard guard(mutex_);
    const Contents contents = loadContents(path_, false);
    const std::string* data = find(contents.items, service, account);
    if (!data)
        return std::nullopt;
    return DatedSecret {*data, timeOf(*find(contents.writtenAt, service, account))};
}

std::vector<SecretStoreFile::Entry> SecretStoreFile::entries()
{
    std::lock_guard guard(mutex_);
    const Contents contents = loadContents(path_, false);
    std::vector<Entry> out;
    for (const auto& [service, accounts] : contents.items)
        for (const auto& [account, data] : accounts)
            out.push_back({service, account, data, timeOf(*find(contents.writtenAt, service, account)),
                           recordedLocation(contents.keptIn, service, account)});
    for (const auto& [service, accounts] : contents.removedAt)
        for (const auto& [account, seconds] : accounts)
            if (!find(contents.items, service, account))
                out.push_back({service, account, std::nullopt, timeOf(seconds),
                               recordedLocation(contents.keptIn, service, account)});
    return out;
}

std::vector<std::pair<std::string, std::string>> SecretStoreFile::items()
{
    std::lock_guard guard(mutex_);
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec))
        return {};
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [service, accounts] : loadContents(path_, false).items)
        for (const auto& [account, data] : accounts)
            out.emplace_back(service, account);
    return out;
}

void SecretStoreFile::write(const std::string& service, const std::string& account, const std::string& data)
{
    change([&](Contents& contents) {
        contents.items[service][account] = data;
        contents.writtenAt[service][account] = secondsOf(Clock::now());
        erase(contents.removedAt, service, account);
        contents.keptIn[service][account] = SecretLocation::file;
    });
}

SecretLocation SecretStoreFile::lastKeptIn(const std::string& service, const std::string& account)
{
    std::lock_guard guard(mutex_);
    return recordedLocation(loadContents(path_, false).keptIn, service, account);
}

void SecretStoreFile::recordKeptBySecretService(const std::string& service, const std::string& account)
{
    const auto upToDate = [&](const Contents& contents) {
        return !find(contents.items, service, account) && !find(contents.removedAt, service, account)
               && recordedLocation(contents.keptIn, service, account) == SecretLocation::secretService;
    };
    {
        std::lock_guard guard(mutex_);
        if (upToDate(loadContents(path_, false)))
            return;
    }
    change([&](Contents& contents) {
        erase(contents.items, service, account);
        erase(contents.writtenAt, service, account);
        erase(contents.removedAt, service, account);
        contents.keptIn[service][account] = SecretLocation::secretService;
    });
}

void SecretStoreFile::recordMoved(const Entry& entry)
{
    change([&](Contents& contents) {
        const std::string* data = find(contents.items, entry.service, entry.account);
        const int64_t* written = find(contents.writtenAt, entry.service, entry.account);
        const int64_t* removed = find(contents.removedAt, entry.service, entry.account);
        const bool unchanged = entry.data ? data && *data == *entry.data && written && timeOf(*written) == entry.at
                                          : !data && removed && timeOf(*removed) == entry.at;
        if (!unchanged)
            return;
        erase(contents.items, entry.service, entry.account);
        erase(contents.writtenAt, entry.service, entry.account);
        erase(contents.removedAt, entry.service, entry.account);
        contents.keptIn[entry.service][entry.account] = SecretLocation::secretService;
    });
}

bool SecretStoreFile::isChosen()
{
    std::lock_guard guard(mutex_);
    return loadContents(path_, false).chosen;
}

void SecretStoreFile::markChosen()
{
    change([](Contents& contents) { contents.chosen = true; });
}

bool SecretStoreFile::remove(const std::string& service, const std::string& account)
{
    std::lock_guard guard(mutex_);
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec))
        return false; // No file means no item; nothing to create just for that.
    FileLock lock(path_);
    Contents contents = loadContents(path_, true);
    const bool held = erase(contents.items, service, account);
    erase(contents.writtenAt, service, account);
    // The Secret Service may hold an older copy: the next move deletes it.
    contents.removedAt[service][account] = secondsOf(Clock::now());
    contents.keptIn[service][account] = SecretLocation::file;
    saveContents(path_, contents);
    return held;
}

} // namespace vardun::platform
