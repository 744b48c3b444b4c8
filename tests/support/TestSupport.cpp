#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <stdexcept>
#include <unistd.h>

namespace vardun::testing {

std::filesystem::path sourceRoot()
{
    // The variable lets a test program built elsewhere read another checkout.
    const char* root = std::getenv("VARDUN_SOURCE_ROOT");
    return root && *root ? root : VARDUN_SOURCE_ROOT;
}

std::filesystem::path testProgramDirectory()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::filesystem::path builtHelperProgram()
{
    return (testProgramDirectory() / ".." / ".." / "helper" / "vardun-helper").lexically_normal();
}

int spawnHelperOverJsonStore(pid_t& pid, const std::filesystem::path& socket, const std::filesystem::path& store,
                             const std::filesystem::path& backup)
{
    const std::string helperProgram = builtHelperProgram().string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string storeArgument = "json:" + store.string();
    const std::string backupArgument = backup.string();
    const std::string socketArgument = socket.string();
    const char* argv[] = {helperProgram.c_str(),  "--socket", socketArgument.c_str(), "--client",
                          self.c_str(),           "--store",  storeArgument.c_str(),  "--backup",
                          backupArgument.c_str(), nullptr};
    return ::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ);
}

std::string notInstalled(std::initializer_list<std::string> names)
{
    std::string missing;
    for (const std::string& name : names) {
        bool found = false;
        if (name.find('/') != std::string::npos) {
            found = ::access(name.c_str(), X_OK) == 0;
        } else {
            const char* path = std::getenv("PATH");
            std::string folders = path ? path : "/usr/bin:/bin";
            for (size_t start = 0; !found && start <= folders.size();) {
                const size_t end = std::min(folders.find(':', start), folders.size());
                const std::string folder = folders.substr(start, end - start);
                found = !folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0;
                start = end + 1;
            }
        }
        if (!found)
            missing += (missing.empty() ? "" : ", ") + name;
    }
    return missing;
}

namespace {

// Why `test` skipped: its own skip, else its suite's or the whole run's
// (a skip in SetUpTestSuite() or an environment's SetUp()).
std::string skipMessage(const ::testing::TestSuite& suite, const ::testing::TestInfo& test)
{
    for (const ::testing::TestResult* result :
         {test.result(), &suite.ad_hoc_test_result(), &::testing::UnitTest::GetInstance()->ad_hoc_test_result()}) {
        for (int i = 0; i < result->total_part_count(); ++i) {
            const ::testing::TestPartResult& part = result->GetTestPartResult(i);
            if (part.skipped())
                return part.message();
        }
    }
    return {};
}

} // namespace

int runAllTests()
{
    const int status = RUN_ALL_TESTS();
    const char* underTestCommand = std::getenv("VARDUN_TOOLS_INSTALLED");
    const bool strict = underTestCommand && std::string(underTestCommand) == "1";
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    bool skipped = false;
    bool refused = false;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(t);
            if (!test.should_run() || !test.result()->Skipped())
                continue;
            skipped = true;
            std::string message = skipMessage(suite, test);
            std::replace(message.begin(), message.end(), '\n', ' ');
            const std::string name = std::string(suite.name()) + "." + test.name();
            std::printf("skipped %s: %s\n", name.c_str(), message.c_str());
            if (strict && message.rfind(kByDesignSkip, 0) != 0) {
                refused = true;
                std::printf(
                    "[  FAILED  ] %s: %s\n", name.c_str(),
                    message.rfind(kNotInstalledSkip, 0) == 0
                        ? "skipped for a program scripts/install-deps.sh installs: a package went missing"
                        : "skipped, saying neither \"not installed\" nor \"by design\" (tests/support/TestSupport.h)");
            }
        }
    }
    std::fflush(stdout);
    if (status != 0 || refused)
        return 1;
    return skipped ? kSkippedStatus : 0;
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    return true;
}

void spinFor(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
}

namespace {

std::vector<std::function<void()>>& endOfTestsWork()
{
    static std::vector<std::function<void()>> work;
    return work;
}

} // namespace

void atEndOfTests(std::function<void()> work)
{
    endOfTestsWork().push_back(std::move(work));
}

void runEndOfTestsWork()
{
    auto& work = endOfTestsWork();
    while (!work.empty()) {
        const auto next = std::move(work.back());
        work.pop_back();
        next();
    }
}

void isolateFromUserEnvironment(const std::filesystem::path& home)
{
    ::setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const auto dir = home / name;
        std::filesystem::create_directories(dir);
        ::setenv(name, dir.c_str(), 1);
    }
    // No test reaches the user's session bus (and through it the keyring)
    // unless it starts a private one. Empty, which the program reads as no
    // bus, rather than unset: a test that points it at a bus then changes
    // the value in place, where adding the variable would move the
    // environment under GLib's threads reading it (a crash under
    // AddressSanitizer, whose realloc always moves).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    const auto runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

namespace {

// Set in a program started again by its parent test program.
std::filesystem::path& childTemporaryRoot()
{
    static std::filesystem::path root;
    return root;
}

} // namespace

TemporaryDirectory::TemporaryDirectory()
{
    const std::filesystem::path root = childTemporaryRoot().empty() ? std::filesystem::temp_directory_path()
                                                                    : childTemporaryRoot();
    std::string pattern = (root / "vardun-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TestHome::TestHome()
{
    // A program started again as another user cannot write in its
    // parent's home: it makes one of its own.
    if (const char* parent = std::getenv("VARDUN_TEST_HOME")) {
        std::string pattern = (std::filesystem::path(parent) / "child-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
            childTemporaryRoot() = path_;
            return;
        }
    }
    own_.emplace();
    path_ = own_->path();
    ::setenv("VARDUN_TEST_HOME", path_.c_str(), 1);
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void RecordingLogSink::write(const platform::LogRecord& record)
{
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<platform::LogRecord> RecordingLogSink::records() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

size_t RecordingLogSink::count(platform::LogLevel level) const
{
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& r : records_)
        n += r.level == level;
    return n;
}

ScopedLogCapture::ScopedLogCapture() : sink_(std::make_shared<RecordingLogSink>())
{
    previous_ = platform::Logger::setSink(sink_);
}

ScopedLogCapture::~ScopedLogCapture()
{
    platform::Logger::setSink(previous_);
}

PermissionBitsHold::PermissionBitsHold()
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    effective_[0] = data[0].effective;
    effective_[1] = data[1].effective;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[capability / 32].effective &= ~(1u << (capability % 32));
    // Of the calling thread alone: the kernel's capset() changes no other.
    lowered_ = ::syscall(SYS_capset, &header, data) == 0;
}

PermissionBitsHold::~PermissionBitsHold()
{
    if (!lowered_)
        return;
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    data[0].effective = effective_[0];
    data[1].effective = effective_[1];
    ::syscall(SYS_capset, &header, data);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name)
{
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_)
        old_ = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

} // namespace vardun::testing
