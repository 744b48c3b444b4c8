#include "helper/SystemProxyBackup.h"
#include "tests/helper/HelperProcess.h"
#include "tests/helper/HelperStoreFixture.h"
#include "tests/support/Skips.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>

using namespace vardun::helper;
using vardun::testing::ChildProcess;
using nlohmann::json;
using vardun::testing::kUserProxies;

namespace {

std::string thisProgram()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Connects once the helper listens (the first connection is its session).
int connectWhenListening(const std::filesystem::path& socket)
{
    int fd = -1;
    vardun::testing::spinUntil([&] { return (fd = vardun::testing::connectToHelper(socket)) >= 0; });
    return fd;
}

// A client in a process of its own, run by the tests below through this
// program: it connects to VARDUN_HELPER_PROBE_SOCKET, asks for an apply and
// prints the answer; with VARDUN_HELPER_PROBE_HOLD it then stays connected.
TEST(HelperClientProbe, Run)
{
    const char* socket = std::getenv("VARDUN_HELPER_PROBE_SOCKET");
    if (!socket)
        VARDUN_SKIP_BY_DESIGN() << "a probe run by the helper's process tests";
    const int fd = vardun::testing::connectToHelper(socket);
    if (fd < 0) {
        std::printf("PROBE NOCONNECT\n");
    } else {
        auto reply = vardun::testing::exchange(fd, vardun::testing::applyRequest(8080));
        std::printf("PROBE %s\n", reply ? ("REPLY " + reply->dump()).c_str() : "CLOSED");
    }
    std::fflush(stdout);
    if (std::getenv("VARDUN_HELPER_PROBE_HOLD")) {
        std::printf("PROBE HOLDING\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
}

class HelperProcessTest : public vardun::testing::HelperStoreFixture {
protected:
    void SetUp() override
    {
        writeStore({{"currentSet", "home"}, {"sets", {{"home", {service("ethernet", kUserProxies)}}}}});
    }

    std::unique_ptr<ChildProcess> startHelper()
    {
        return std::make_unique<ChildProcess>(std::vector<std::string> {
            vardun::testing::builtHelperProgram().string(), "--socket", socketPath().string(), "--client",
            thisProgram(), "--store", "json:" + storePath().string(), "--backup", backupFile.path().string()});
    }
    std::filesystem::path socketPath() const { return directory.path() / "run" / "helper.sock"; }

    BackupFile backupFile {directory.path() / "state" / "SystemProxyBackup.json"};
};

TEST_F(HelperProcessTest, ServesOneClientAndRestoresWhenItLeaves)
{
    auto helper = startHelper();
    ASSERT_TRUE(helper->started());
    const int client = connectWhenListening(socketPath());
    ASSERT_GE(client, 0);
    EXPECT_EQ(vardun::testing::exchange(client, vardun::testing::applyRequest(8080)),
              encode(PrivilegedServiceReply {PrivilegedServiceSuccess {SystemProxySettingsApplied {}}}));
    EXPECT_EQ(proxiesOf("home", "ethernet")["HTTPPort"], 8080);
    EXPECT_TRUE(backupFile.load());

    // A second client is told why and let go; the first is still served.
    const int second = vardun::testing::connectToHelper(socketPath());
    ASSERT_GE(second, 0);
    auto refusal = vardun::helper::readFrame(second);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(json::parse(*refusal), json({{"rejected", "Only one active client session is supported."}}));
    bool endedCleanly = false;
    EXPECT_FALSE(vardun::helper::readFrame(second, &endedCleanly));
    EXPECT_TRUE(endedCleanly);
    ::close(second);

    // A request that does not decode gets no answer; the next one does.
    ASSERT_TRUE(vardun::helper::writeFrame(client, R"({"reboot": {}})"));
    EXPECT_EQ(vardun::testing::exchange(client, vardun::testing::applyRequest(9090)),
              encode(PrivilegedServiceReply {PrivilegedServiceSuccess {SystemProxySettingsApplied {}}}));
    EXPECT_EQ(proxiesOf("home", "ethernet")["HTTPPort"], 9090);

    ::close(client);
    EXPECT_EQ(helper->waitForExit(), 0);
    EXPECT_EQ(proxiesOf("home", "ethernet"), kUserProxies);
    EXPECT_FALSE(std::filesystem::exists(backupFile.path()));
}

// Whether process `pid` waits for a lock another holds (/proc/locks lists
// a waiter after "->").
bool waitsForALock(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    const std::string waiter = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(waiter) != std::string::npos)
            return true;
    }
    return false;
}

// Stopped (by systemd at logout, `kill`), the helper gives the user's
// settings back before its client hears the session end: a client that
// heard it first would find the desktop still pointing at it, take the end
// for a death and start another helper to take it over again.
TEST_F(HelperProcessTest, StoppingTheHelperRestoresBeforeTheClientHearsTheEnd)
{
    auto helper = startHelper();
    const int client = connectWhenListening(socketPath());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(vardun::testing::exchange(client, vardun::testing::applyRequest(8080)));

    // The store's lock held: the helper's restore waits for it.
    std::optional<FileLock> store(std::in_place, storePath().string() + ".lock");
    helper->kill(SIGTERM);
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return waitsForALock(helper->pid()); }))
        << "the stopped helper did not start its restore";
    pollfd connection {client, POLLIN, 0};
    EXPECT_EQ(::poll(&connection, 1, 0), 0) << "the session ended before the restore";

    store.reset();
    EXPECT_FALSE(vardun::helper::readFrame(client));
    EXPECT_EQ(proxiesOf("home", "ethernet"), kUserProxies) << "the session ended before the restore";
    EXPECT_EQ(helper->waitForExit(), 0);
    EXPECT_FALSE(std::filesystem::exists(backupFile.path()));
    ::close(client);
}

TEST_F(HelperProcessTest, ABackupLeftByADeadHelperIsRestoredAtTheNextStart)
{
    {
        auto helper = startHelper();
        const int client = connectWhenListening(socketPath());
        ASSERT_GE(client, 0);
        ASSERT_TRUE(vardun::testing::exchange(client, vardun::testing::applyRequest(8080)));
        // A crash or a power cut: nothing is restored.
        helper->kill(SIGKILL);
        helper->waitForExit();
        ::close(client);
    }
    EXPECT_EQ(proxiesOf("home", "ethernet")["HTTPEnable"], 1);
    ASSERT_TRUE(backupFile.load());

    auto helper = startHelper();
    const int client = connectWhenListening(socketPath());
    ASSERT_GE(client, 0);
    // Restored before it listens.
    EXPECT_EQ(proxiesOf("home", "ethernet"), kUserProxies);
    EXPECT_FALSE(std::filesystem::exists(backupFile.path()));
    ::close(client);
    EXPECT_EQ(helper->waitForExit(), 0);

    // The restore at login: the same, without listening.
    backupFile.persist(SystemProxyBackup {"home", {{"ethernet", kUserProxies}}, {{"ethernet", {{"HTTPEnable", 1}}}}});
    setProxies("home", "ethernet", {{"HTTPEnable", 1}});
    ChildProcess restore({vardun::testing::builtHelperProgram().string(), "--restore", "--store",
                          "json:" + storePath().string(), "--backup", backupFile.path().string()});
    EXPECT_EQ(restore.waitForExit(), 0);
    EXPECT_EQ(proxiesOf("home", "ethernet"), kUserProxies);
}

TEST_F(HelperProcessTest, ARestoreLeavesARunningHelpersBackupToIt)
{
    auto helper = startHelper();
    const int client = connectWhenListening(socketPath());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(vardun::testing::exchange(client, vardun::testing::applyRequest(8080)));

    // The application's start or quit while its helper serves: the helper
    // still holds what it applied, and gives it back when its client goes.
    ChildProcess restore({vardun::testing::builtHelperProgram().string(), "--restore", "--store",
                          "json:" + storePath().string(), "--backup", backupFile.path().string()});
    EXPECT_EQ(restore.waitForExit(), 0);
    EXPECT_EQ(proxiesOf("home", "ethernet")["HTTPPort"], 8080);
    EXPECT_TRUE(backupFile.load());
    ASSERT_TRUE(vardun::testing::exchange(client, vardun::testing::applyRequest(9090)));
    EXPECT_EQ(proxiesOf("home", "ethernet")["HTTPPort"], 9090);

    ::close(client);
    EXPECT_EQ(helper->waitForExit(), 0);
    EXPECT_EQ(proxiesOf("home", "ethernet"), kUserProxies);
    EXPECT_FALSE(backupFile.load());
}

TEST_F(HelperProcessTest, OtherUsersAndOtherProgramsAreRefused)
{
    // The socket where another user can reach it.
    std::filesystem::permissions(directory.path(),
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                                     | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                                     | std::filesystem::perms::others_exec);
    std::filesystem::create_directories(socketPath().parent_path());
    std::filesystem::permissions(socketPath().parent_path(), std::filesystem::perms::all);
    auto helper = startHelper();
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return std::filesystem::exists(socketPath()); }));
    std::filesystem::permissions(socketPath(), std::filesystem::perms::all);

    const std::string socket = socketPath().string();
    const std::string python = R"(
import json, socket, struct, sys
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
body = json.dumps({"applySystemProxySettings": {"_0": {"mode": 0, "host": "127.0.0.1", "port": 8080,
                   "authenticationRequired": False}}}).encode()
try:
    s.sendall(struct.pack(">I", len(body)) + body)
    got = s.recv(4)
except OSError:
    got = b""
print("PROBE REPLY" if got else "PROBE CLOSED", flush=True)
)";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool needsForeignUser;
    } clients[] = {
        {"this program as another user",
         {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", thisProgram(),
          "--gtest_filter=HelperClientProbe.Run"},
         true},
        {"another program of this user", {"/usr/bin/python3", "-c", python, socket}, false},
    };
    // Another user cannot write in this user's temporary folder (TMPDIR may
    // be one): the probe's home goes in a folder anyone can write.
    const std::filesystem::path probeTemporary = directory.path() / "tmp";
    std::filesystem::create_directories(probeTemporary);
    std::filesystem::permissions(probeTemporary, std::filesystem::perms::all);
    for (const auto& c : clients) {
        if (c.needsForeignUser && ::geteuid() != 0) {
            ADD_FAILURE() << c.name << ": needs root to run as another user";
            continue;
        }
        ChildProcess client(c.arguments, {{"VARDUN_HELPER_PROBE_SOCKET", socket}, {"TMPDIR", probeTemporary.string()}});
        EXPECT_EQ(client.waitForLine("PROBE "), "CLOSED") << c.name;
        EXPECT_EQ(client.waitForExit(), 0) << c.name;
    }
    EXPECT_EQ(proxiesOf("home", "ethernet"), kUserProxies);

    // The helper goes on waiting for its own client.
    const int client = connectWhenListening(socketPath());
    ASSERT_TRUE(vardun::testing::exchange(client, vardun::testing::applyRequest(8080)));
    ::close(client);
    EXPECT_EQ(helper->waitForExit(), 0);
}

} // namespace
