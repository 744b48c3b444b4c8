#include "platform/TrustStoreNss.h"

#include "platform/ChildSignals.h"
#include "platform/Logger.h"
#include "platform/SessionBus.h"
#include "platform/UniqueFd.h"
#include "platform/XdgPaths.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vardun::platform {

namespace {

constexpr const char* certutil = "certutil";
// certutil's answers are a few kilobytes; anything beyond this is not certutil.
constexpr size_t outputLimit = 16 * 1024 * 1024;
// Deleting by nickname removes one certificate per run; more rounds than
// this means the deletion does not take.
constexpr int removeRounds = 8;

[[noreturn]] void fail(const std::string& description)
{
    throw TrustStoreError(TrustStoreError::Kind::failure, description);
}

std::string trimmed(std::string_view text)
{
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

struct RunResult {
    int exitCode = -1; // -1 when killed by a signal
    std::string out;
    std::string err;
};

// Runs certutil with `args` and no shell: stdin is /dev/null and the child
// gets a session of its own, so that it can neither read a password from the
// user's terminal nor outlive a kill of its group.
RunResult runCertutil(const std::vector<std::string>& args, std::chrono::milliseconds timeout)
{
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        fail(std::string("Cannot run certutil: ") + std::strerror(errno));
    UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        fail(std::string("Cannot run certutil: ") + std::strerror(errno));
    UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    setChildSpawnSignals(attributes);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(certutil));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> environment = userEnvironment();
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawnError = ::posix_spawnp(&pid, certutil, &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError == ENOENT)
        throw TrustStoreError(TrustStoreError::Kind::toolMissing,
                              "The NSS tool certutil was not found. Install the package libnss3-tools "
                              "so that Vardun can manage the certificates that browsers trust.");
    if (spawnError != 0)
        fail(std::string("Cannot run certutil: ") + std::strerror(spawnError));
    outWrite.reset();
    errWrite.reset();

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto killChild = [pid] {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    };
    RunResult result;
    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    std::string* buffers[2] = {&result.out, &result.err};
    bool tooMuch = false;
    bool timedOut = false;
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && !tooMuch) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno != EINTR) {
            killChild();
            fail(std::string("Cannot read the output of certutil: ") + std::strerror(errno));
        }
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                buffers[i]->append(chunk, static_cast<size_t>(n));
                tooMuch = buffers[i]->size() > outputLimit;
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1; // Closed with its UniqueFd.
            }
        }
    }
    if (tooMuch) {
        killChild();
        fail("certutil wrote more output than any of its answers has; it was stopped.");
    }
    // A child that closed its output may still hang; the deadline holds for it too.
    int status = 0;
    while (!timedOut) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            fail(std::string("Cannot wait for certutil: ") + std::strerror(errno));
        if (std::chrono::steady_clock::now() >= deadline)
            timedOut = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (timedOut) {
        killChild();
        fail("certutil did not finish within " + std::to_string(timeout.count())
             + " ms and was stopped; the NSS database may be in use or on an unresponsive file system.");
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string databaseArgument(const std::filesystem::path& dir)
{
    return "sql:" + dir.string();
}

// The failure of a certutil run, with certutil's own words.
[[noreturn]] void failRun(const std::string& action, const std::filesystem::path& dir, const RunResult& run)
{
    std::string reason = trimmed(run.err);
    if (reason.empty())
        reason = trimmed(run.out);
    if (reason.empty())
        reason = run.exitCode < 0 ? "killed by a signal" : "exit status " + std::to_string(run.exitCode);
    fail("certutil could not " + action + " in the NSS database " + dir.string() + ": " + reason);
}

bool databaseExists(const std::filesystem::path& dir)
{
    std::error_code ec;
    // cert8.db is the old format, which NSS upgrades when it opens it as sql:.
    return std::filesystem::exists(dir / "cert9.db", ec) || std::filesystem::exists(dir / "cert8.db", ec);
}

// Creates the missing folders down to `dir`, private to the user as
// Chromium makes ~/.pki.
void createPrivateDirectories(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (auto p = dir; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            fail("Cannot create the folder " + it->string() + " for the NSS database: " + std::strerror(errno));
    }
    if (!std::filesystem::is_directory(dir, ec))
        fail("Cannot use " + dir.string() + " for the NSS database: it is not a folder.");
}

struct NssEntry {
    std::string nickname;
    std::string trust; // "SSL,S/MIME,JAR/XPI", e.g. "C,,"
};

std::string sslFlags(const std::string& trust)
{
    return trust.substr(0, trust.find(','));
}

bool trustedForSsl(const std::string& trust)
{
    return sslFlags(trust).find('C') != std::string::npos;
}

// Parses `certutil -L`: a header, then one line per certificate with the
// nickname (which may hold spaces) padded to a column and the trust flags
// last.
std::vector<NssEntry> parseListing(const std::string& output, const std::filesystem::path& dir)
{
    std::vector<NssEntry> entries;
    bool inBody = false;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = trimmed(std::string_view(output).substr(start, end - start));
        start = end + 1;
        if (!inBody) {
            inBody = line == "SSL,S/MIME,JAR/XPI";
            continue;
        }
        const auto split = line.find_last_of(" \t");
        if (line.empty() || split == std::string::npos)
            continue;
        NssEntry entry {trimmed(std::string_view(line).substr(0, split)), line.substr(split + 1)};
        if (std::count(entry.trust.begin(), entry.trust.end(), ',') == 2 && !entry.nickname.empty())
            entries.push_back(std::move(entry));
    }
    if (!inBody)
        fail("certutil listed the NSS database " + dir.string() + " in a form Vardun does not understand.");
    return entries;
}

bool pemHolds(const std::string& pem, const CertificateFingerprint& fingerprint)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return false;
    bool found = false;
    while (!found) {
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (!cert)
            break;
        CertificateFingerprint digest {};
        unsigned int length = 0;
        found = X509_digest(cert, EVP_sha256(), digest.data(), &length) == 1 && length == digest.size()
                && digest == fingerprint;
        X509_free(cert);
    }
    BIO_free(bio);
    ERR_clear_error(); // The end of the input is reported as an error.
    return found;
}

class Session {
public:
    Session(std::filesystem::path dir, std::chrono::milliseconds timeout) : dir_(std::move(dir)), timeout_(timeout) {}

    const std::filesystem::path& dir() const { return dir_; }

    RunResult run(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"-d", databaseArgument(dir_)});
        return runCertutil(args, timeout_);
    }

    void runOrFail(const std::string& action, std::vector<std::string> args) const
    {
        const RunResult result = run(std::move(args));
        if (result.exitCode != 0)
            failRun(action, dir_, result);
    }

    std::vector<NssEntry> list() const
    {
        const RunResult result = run({"-L"});
        if (result.exitCode != 0)
            failRun("list the certificates", dir_, result);
        return parseListing(result.out, dir_);
    }

    // The entry whose certificate has the fingerprint. Nicknames that carry
    // the fingerprint's digits are looked at first; the others are looked
    // at too, since a user may have imported the CA under a name of their own.
    std::optional<NssEntry> find(const std::vector<NssEntry>& entries, const CertificateFingerprint& fingerprint) const
    {
        const std::string digits = fingerprintHex(fingerprint).substr(0, 16);
        std::vector<const NssEntry*> order;
        for (const auto& entry : entries)
            order.push_back(&entry);
        std::stable_partition(order.begin(), order.end(),
                              [&](const NssEntry* e) { return e->nickname.find(digits) != std::string::npos; });
        for (const NssEntry* entry : order) {
            const RunResult exported = run({"-L", "-n", entry->nickname, "-a"});
            // A nickname that does not export (another token's) cannot be ours.
            if (exported.exitCode == 0 && pemHolds(exported.out, fingerprint))
                return *entry;
        }
        return std::nullopt;
    }

private:
    std::filesystem::path dir_;
    std::chrono::milliseconds timeout_;
};

// The DER file that `certutil -A` reads, removed with the object.
class ImportFile {
public:
    ImportFile(const std::filesystem::path& dir, const std::vector<std::uint8_t>& der)
    {
        std::string pattern = (dir / ".vardun-import-XXXXXX").string();
        UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (fd.get() < 0)
            fail("Cannot write the certificate to import into " + dir.string() + ": " + std::strerror(errno));
        path_ = pattern;
        size_t written = 0;
        while (written < der.size()) {
            const ssize_t n = ::write(fd.get(), der.data() + written, der.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail("Cannot write the certificate to import to " + path_.string() + ": " + std::strerror(errno));
            written += static_cast<size_t>(n);
        }
    }
    ~ImportFile()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    ImportFile(const ImportFile&) = delete;
    ImportFile& operator=(const ImportFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Deletes every nickname that holds the certificate; a missing database
// holds nothing.
void removeFrom(const Session& session, const CertificateFingerprint& fingerprint)
{
    if (!databaseExists(session.dir()))
        return;
    for (int round = 0; round < removeRounds; ++round) {
        const auto existing = session.find(session.list(), fingerprint);
        if (!existing)
            return;
        session.runOrFail("delete the certificate \"" + existing->nickname + "\"", {"-D", "-n", existing->nickname});
        Logger(LogCategory::defaultCategory)
            .notice("Deleted the certificate \"" + existing->nickname + "\" from the NSS database "
                    + session.dir().string());
    }
    fail("The certificate stays in the NSS database " + session.dir().string() + " after deleting it "
         + std::to_string(removeRounds) + " times.");
}

std::filesystem::path legacyDatabaseDirectory()
{
    return homeDirectory() / ".pki" / "nssdb";
}

} // namespace

NssTrustStore::NssTrustStore() = default;

NssTrustStore::NssTrustStore(std::filesystem::path databaseDirectory) : fixedDirectory_(std::move(databaseDirectory)) {}

std::filesystem::path NssTrustStore::defaultDatabaseDirectory()
{
    // Older Chromium and most tools use ~/.pki/nssdb; current Chromium uses
    // the data folder only when the old one is absent.
    const auto legacy = legacyDatabaseDirectory();
    std::error_code ec;
    if (std::filesystem::is_directory(legacy, ec))
        return legacy;
    return xdgDataHome() / "pki" / "nssdb";
}

std::filesystem::path NssTrustStore::databaseDirectory() const
{
    return fixedDirectory_ ? *fixedDirectory_ : defaultDatabaseDirectory();
}

void NssTrustStore::setTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(mutex_);
    timeout_ = timeout;
}

void NssTrustStore::install(const std::vector<std::uint8_t>& der, const std::string& nickname)
{
    const CertificateFingerprint fingerprint = certificateFingerprint(der);
    std::lock_guard lock(mutex_);
    const Session session(databaseDirectory(), timeout_);
    if (!databaseExists(session.dir())) {
        createPrivateDirectories(session.dir());
        session.runOrFail("create the database", {"-N", "--empty-password"});
    }
    const auto entries = session.list();
    if (const auto existing = session.find(entries, fingerprint)) {
        if (trustedForSsl(existing->trust))
            return;
        // Keep what the user set for mail and code signing; "T" (client
        // authentication) is kept too, "c" and "p" give way to "C".
        const std::string ssl = sslFlags(existing->trust);
        const std::string trust = std::string("C") + (ssl.find('T') != std::string::npos ? "T" : "")
                                  + existing->trust.substr(ssl.size());
        session.runOrFail("trust the certificate \"" + existing->nickname + "\"",
                          {"-M", "-n", existing->nickname, "-t", trust});
        Logger(LogCategory::defaultCategory)
            .notice("Trusted the certificate \"" + existing->nickname + "\" in the NSS database "
                    + session.dir().string());
        return;
    }
    std::string name = nickname.empty() ? defaultTrustNickname(der) : nickname;
    // NSS files a certificate under an existing nickname with that name's
    // other certificates; an older CA with the same name must stay apart.
    if (std::any_of(entries.begin(), entries.end(), [&](const NssEntry& e) { return e.nickname == name; }))
        name += " (" + fingerprintHex(fingerprint).substr(0, 16) + ")";
    const ImportFile file(session.dir(), der);
    session.runOrFail("add the certificate \"" + name + "\"",
                      {"-A", "-n", name, "-t", "C,,", "-i", file.path().string()});
    Logger(LogCategory::defaultCategory)
        .notice("Added the certificate \"" + name + "\" to the NSS database " + session.dir().string());
}

void NssTrustStore::remove(const CertificateFingerprint& fingerprint)
{
    std::lock_guard lock(mutex_);
    // The default database moves to ~/.pki/nssdb once that folder appears:
    // a root trusted in the data folder before stays trusted there, so it
    // is taken out of both. Only the database in use decides the outcome:
    // one the browsers no longer read, damaged, must not make every removal
    // fail; it is logged.
    const std::filesystem::path inUse = databaseDirectory();
    std::vector<std::filesystem::path> folders {inUse};
    if (!fixedDirectory_)
        for (const auto& folder : {legacyDatabaseDirectory(), xdgDataHome() / "pki" / "nssdb"})
            if (std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(folder);
    std::exception_ptr failure;
    for (const auto& folder : folders) {
        try {
            removeFrom(Session(folder, timeout_), fingerprint);
        } catch (const TrustStoreError& error) {
            if (folder == inUse)
                failure = std::current_exception();
            else
                Logger(LogCategory::defaultCategory)
                    .error("Cannot take the certificate out of the NSS database " + folder.string()
                           + ", which is not in use now: " + error.what());
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

TrustStatus NssTrustStore::status(const CertificateFingerprint& fingerprint)
{
    std::lock_guard lock(mutex_);
    const Session session(databaseDirectory(), timeout_);
    if (!databaseExists(session.dir()))
        return {};
    const auto existing = session.find(session.list(), fingerprint);
    if (!existing)
        return {};
    return {true, trustedForSsl(existing->trust)};
}

} // namespace vardun::platform
