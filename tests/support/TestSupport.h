#pragma once

#include "platform/Logger.h"
#include "tests/support/EndOfTests.h"
#include "tests/support/Skips.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vardun::testing {

// The status of a test program whose tests passed with some skipped: ctest
// (tests/support/AddSuiteTests.cmake) shows its entry as skipped.
inline constexpr int kSkippedStatus = 77;

// Runs the tests (RUN_ALL_TESTS()) and says each skip ("skipped NAME: KIND:
// why"); main()'s status: 1 when a test failed or, under the test command,
// a skip was not by design; kSkippedStatus when a test skipped; else 0.
int runAllTests();

// Runs the Qt event loop until `done` holds or `timeout` passes; returns
// whether `done` held. The timeout only bounds a failing test: it says
// nothing of speed. On a loaded machine a spawned tool (certutil) may wait
// seconds for a processor, so it is far above any answer's time.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A time limit of the product's own (a certutil run's, the helper's
// answer's) as a test sets it where it waits for what the limit bounds: far
// beyond anything load makes of them, and beyond spinUntil's default, so
// that a loaded machine never turns into the product's time-out and the
// test's own wait ends a failing test first.
inline constexpr std::chrono::milliseconds kPatientLimit = std::chrono::minutes(2);

// The bound of a wait for what follows an event the test has already seen
// come (a tab told of its host's activation once the host is active, a
// menu item decided as the tabs changed once they have): what is left is
// Qt delivering what is queued or sent on, not work to be done, and a few
// seconds is beyond anything a loaded two-core machine makes of that. The
// event that must come first is waited for with spinUntil's own bound; a
// fault then fails the test in seconds, not in a minute per wait.
inline constexpr std::chrono::milliseconds kFollowUpLimit = std::chrono::seconds(5);

// Runs the Qt event loop for the given time.
void spinFor(std::chrono::milliseconds duration);

// Points HOME, the XDG folders and XDG_RUNTIME_DIR into `home` and cuts
// the session bus off: no test may touch the files, the session bus or the
// keyring of the user who runs it. Called by the test programs' main().
void isolateFromUserEnvironment(const std::filesystem::path& home);

// The source tree's root: the checkout this program was built from, or
// VARDUN_SOURCE_ROOT when set. Test files ask for it instead of naming the
// folder in their compile commands, so that a build of the same tree in
// another folder finds them in the compiler cache.
std::filesystem::path sourceRoot();

// Starts the system proxy helper built beside the test programs on `socket`,
// keeping the desktop's proxy settings in the JSON file `store` and its
// backup in `backup`, with this test program as its only client. Returns
// posix_spawn's result; `pid` is the helper's.
int spawnHelperOverJsonStore(pid_t& pid, const std::filesystem::path& socket, const std::filesystem::path& store,
                             const std::filesystem::path& backup);

// The folder of the running test program, where the helper programs built
// beside it are.
std::filesystem::path testProgramDirectory();

// The system proxy helper program built with the test programs (the build's
// helper/vardun-helper), as opposed to a copy a test installs.
std::filesystem::path builtHelperProgram();

// A temporary folder removed with the object.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The folder a test program points HOME and the XDG folders to. gtest's
// death tests start the program again, and that child dies without
// removing anything: its folder, and every TemporaryDirectory it makes,
// lie inside its parent's, which goes with the parent.
class TestHome {
public:
    TestHome();
    const std::filesystem::path& path() const { return path_; }

private:
    std::optional<TemporaryDirectory> own_;
    std::filesystem::path path_;
};

// Installs itself as the log sink for its lifetime and records every line.
class RecordingLogSink : public platform::LogSink, public std::enable_shared_from_this<RecordingLogSink> {
public:
    void write(const platform::LogRecord& record) override;
    std::vector<platform::LogRecord> records() const;
    size_t count(platform::LogLevel level) const;

private:
    mutable std::mutex mutex_;
    std::vector<platform::LogRecord> records_;
};

class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    RecordingLogSink& sink() { return *sink_; }

private:
    std::shared_ptr<RecordingLogSink> sink_;
    std::shared_ptr<platform::LogSink> previous_;
};

// For its lifetime the calling thread meets files' permission bits as
// their owner does, also when it runs as root: a file of mode 0 cannot be
// read, a folder of mode 0555 takes no new name. Root's capabilities that
// override them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) leave the thread's
// effective set for the time; other threads keep theirs.
class PermissionBitsHold {
public:
    PermissionBitsHold();
    ~PermissionBitsHold();
    PermissionBitsHold(const PermissionBitsHold&) = delete;
    PermissionBitsHold& operator=(const PermissionBitsHold&) = delete;

private:
    bool lowered_ = false;
    unsigned effective_[2] {};
};

// Sets an environment variable for the object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

private:
    std::string name_;
    bool had_;
    std::string old_;
};

} // namespace vardun::testing
