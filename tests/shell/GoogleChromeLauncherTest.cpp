#include "shell/GoogleChromeLauncher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vardun {
namespace {

using L = GoogleChromeLauncher;

const QString kProxy = QStringLiteral("http://127.0.0.1:9090");
const QString kChrome = QStringLiteral("/usr/bin/google-chrome");

QByteArray sampleHash()
{
    QByteArray hash(32, '\0');
    for (int i = 0; i < 32; ++i)
        hash[i] = char(i * 7 + 1);
    return hash;
}

TEST(GoogleChromeLauncher, ArgumentValueTakesBothFormsAndTheLastOccurrence)
{
    struct Case {
        QStringList arguments;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {{"chrome"}, std::nullopt},
        {{"chrome", "--user-data-dir=/a"}, QString("/a")},
        {{"chrome", "--user-data-dir", "/b"}, QString("/b")},
        {{"chrome", "--user-data-dir"}, QString("")},
        {{"chrome", "--user-data-dir=/a", "--user-data-dir=/b"}, QString("/b")},
        {{"chrome", "--user-data-dir=/a", "--user-data-dir"}, QString("")},
        {{"chrome", "--user-data-dir=", "x"}, QString("")},
        {{"chrome", "--user-data-directory=/c"}, std::nullopt},
        {{"chrome", "--user-data-dir=a=b"}, QString("a=b")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L::argumentValue("--user-data-dir", c.arguments), c.expected) << c.arguments.join(' ').toStdString();
}

TEST(GoogleChromeLauncher, CommandLineParsing)
{
    struct Case {
        QByteArray bytes;
        std::optional<QStringList> expected;
    };
    const Case cases[] = {
        {QByteArray(), std::nullopt}, // kernel threads
        {QByteArray("chrome", 6), std::nullopt},
        {QByteArray("chrome\0", 7), QStringList {"chrome"}},
        {QByteArray("chrome\0--a=1\0\0", 14), QStringList {"chrome", "--a=1", ""}},
        {QByteArray("/opt/g\xc3\xa9/chrome\0", 16), QStringList {QString::fromUtf8("/opt/g\xc3\xa9/chrome")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L::parseCommandLine(c.bytes), c.expected) << c.bytes.toHex().toStdString();
}

TEST(GoogleChromeLauncher, OnlyTheBrowserProcessCounts)
{
    struct Case {
        QStringList arguments;
        bool browser;
    };
    const Case cases[] = {
        {{"/opt/google/chrome/chrome", "--user-data-dir=/x"}, true},
        {{"/usr/lib/chromium/chromium"}, true},
        {{"google-chrome-stable"}, true},
        {{"/opt/google/chrome/chrome", "--type=renderer"}, false},
        {{"/opt/google/chrome/chrome", "--type=zygote"}, false},
        {{"/usr/bin/chromedriver"}, false},
        {{"/usr/bin/vim", "chrome"}, false},
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L::isBrowserProcess(c.arguments), c.browser) << c.arguments.join(' ').toStdString();
}

TEST(GoogleChromeLauncher, LaunchArguments)
{
    const ChromeProfileFolders folders {"/d/Vardun/Google Chrome", "/c/google-chrome"};
    const QString trust = "--ignore-certificate-errors-spki-list=" + QString::fromLatin1(sampleHash().toBase64());
    struct Case {
        bool separate;
        bool withTrust;
        QStringList expected;
    };
    const Case cases[] = {
        {false, false, {"--proxy-server=" + kProxy, "--proxy-bypass-list=<-loopback>"}},
        {false,
         true,
         {"--proxy-server=" + kProxy, "--proxy-bypass-list=<-loopback>", trust, "--user-data-dir=/c/google-chrome"}},
        {true,
         false,
         {"--proxy-server=" + kProxy, "--proxy-bypass-list=<-loopback>", "--user-data-dir=/d/Vardun/Google Chrome"}},
        {true,
         true,
         {"--proxy-server=" + kProxy, "--proxy-bypass-list=<-loopback>", trust,
          "--user-data-dir=/d/Vardun/Google Chrome"}},
    };
    for (const Case& c : cases) {
        const auto hash = c.withTrust ? std::optional(sampleHash()) : std::nullopt;
        EXPECT_EQ(L::launchArguments(c.separate, kProxy, hash, folders), c.expected)
            << c.separate << " " << c.withTrust;
    }
    EXPECT_EQ(L::trustValue(sampleHash()).size(), 44);
}

class GoogleChromeProfiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        qputenv("HOME", dir_.path().toUtf8());
        root_ = QDir(dir_.path()).canonicalPath();
        ASSERT_TRUE(QDir().mkpath(root_ + "/.config/google-chrome"));
        ASSERT_TRUE(QDir().mkpath(root_ + "/share/Vardun/Google Chrome"));
        ASSERT_TRUE(QFile::link(root_ + "/.config/google-chrome", root_ + "/link"));
        folders_ = {root_ + "/share/Vardun/Google Chrome", root_ + "/.config/google-chrome"};
    }
    void TearDown() override { qputenv("HOME", savedHome_); }

    ChromeInstance instance(qint64 pid, QStringList extra)
    {
        return {pid, QStringList {"/opt/google/chrome/chrome"} + extra};
    }

    QByteArray savedHome_ = qgetenv("HOME");
    QTemporaryDir dir_;
    QString root_;
    ChromeProfileFolders folders_;
};

TEST_F(GoogleChromeProfiles, DefaultProfileRecognisedThroughTildeLinksAndAbsence)
{
    struct Case {
        QStringList extra;
        bool own;
    };
    const Case cases[] = {
        {{}, true},
        {{"--user-data-dir"}, true},
        {{"--user-data-dir="}, true},
        {{"--user-data-dir=~/.config/google-chrome"}, true},
        {{"--user-data-dir=~/.config/google-chrome/"}, true},
        {{"--user-data-dir=" + root_ + "/link"}, true},
        {{"--user-data-dir=" + root_ + "/.config/./google-chrome"}, true},
        {{"--user-data-dir=" + root_ + "/share/Vardun/Google Chrome"}, false},
        {{"--user-data-dir=/tmp/elsewhere"}, false},
        {{"--user-data-dir=" + root_ + "/.config/google-chrome", "--user-data-dir=/tmp/x"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L::usesDefaultProfile(instance(1, c.extra), folders_, kChrome), c.own)
            << c.extra.join(' ').toStdString();
}

TEST_F(GoogleChromeProfiles, OnlyTheChosenProgramsFamilyRunsOnItsDefaultProfile)
{
    struct Case {
        QString program;
        QString executable;
        bool own;
    };
    const Case cases[] = {
        {kChrome, "/opt/google/chrome/chrome", true},
        {"/usr/bin/google-chrome-stable", "/opt/google/chrome/chrome", true},
        {kChrome, "/usr/lib/chromium/chromium", false},
        {kChrome, "chromium-browser", false},
        {"/usr/bin/chromium", "/usr/lib/chromium/chromium", true},
        {"/usr/bin/chromium", "/opt/google/chrome/chrome", false},
        {"/usr/bin/chromium", "google-chrome-stable", false},
    };
    for (const Case& c : cases) {
        const ChromeInstance running {1, {c.executable}};
        EXPECT_EQ(L::usesDefaultProfile(running, folders_, c.program), c.own)
            << c.program.toStdString() << " " << c.executable.toStdString();
        EXPECT_EQ(L::instancesUsingDefaultProfile({running}, folders_, c.program).size(), c.own ? 1u : 0u);
    }
}

TEST_F(GoogleChromeProfiles, SeparateProfileState)
{
    const QString separate = "--user-data-dir=" + folders_.separate;
    const QString trust = "--ignore-certificate-errors-spki-list=" + L::trustValue(sampleHash());
    const QStringList selected = {"--proxy-server=" + kProxy, "--proxy-bypass-list=<-loopback>", separate};
    struct Case {
        const char* name;
        std::vector<QStringList> running;
        int unreadable;
        bool withTrust;
        SeparateProfileStatus expected;
    };
    const Case cases[] = {
        {"nothing runs", {}, 0, false, SeparateProfileStatus::NotRunning},
        {"only the own profile", {{}}, 0, false, SeparateProfileStatus::NotRunning},
        {"an unreadable process", {{}}, 1, false, SeparateProfileStatus::Undetermined},
        {"same settings", {selected}, 0, false, SeparateProfileStatus::RunningWithSelectedSettings},
        {"same settings despite an unreadable one",
         {selected},
         1,
         false,
         SeparateProfileStatus::RunningWithSelectedSettings},
        {"same settings with trust",
         {selected + QStringList {trust}},
         0,
         true,
         SeparateProfileStatus::RunningWithSelectedSettings},
        {"trust now wanted", {selected}, 0, true, SeparateProfileStatus::RunningWithOtherSettings},
        {"trust no longer wanted",
         {selected + QStringList {trust}},
         0,
         false,
         SeparateProfileStatus::RunningWithOtherSettings},
        {"another port",
         {{"--proxy-server=http://127.0.0.1:9091", "--proxy-bypass-list=<-loopback>", separate}},
         0,
         false,
         SeparateProfileStatus::RunningWithOtherSettings},
        {"no bypass list",
         {{"--proxy-server=" + kProxy, separate}},
         0,
         false,
         SeparateProfileStatus::RunningWithOtherSettings},
        {"one of two differs", {selected, {separate}}, 0, false, SeparateProfileStatus::RunningWithOtherSettings},
        {"separate folder through a tilde",
         {{"--proxy-server=" + kProxy, "--proxy-bypass-list=<-loopback>",
           "--user-data-dir=~/share/Vardun/Google Chrome"}},
         0,
         false,
         SeparateProfileStatus::RunningWithSelectedSettings},
    };
    for (const Case& c : cases) {
        std::vector<ChromeInstance> running;
        for (const QStringList& extra : c.running)
            running.push_back(instance(qint64(running.size() + 10), extra));
        const auto hash = c.withTrust ? std::optional(sampleHash()) : std::nullopt;
        const SeparateProfileState state = L::separateProfileState(running, c.unreadable, folders_, kProxy, hash);
        EXPECT_EQ(state.status, c.expected) << c.name;
        EXPECT_EQ(state.instances.empty(), c.expected != SeparateProfileStatus::RunningWithOtherSettings) << c.name;
    }
}

TEST_F(GoogleChromeProfiles, OnlyTheChosenInstancesAreListed)
{
    const std::vector<ChromeInstance> running = {
        instance(1, {}),
        instance(2, {"--user-data-dir=" + folders_.separate}),
        instance(3, {"--user-data-dir=~/.config/google-chrome"}),
    };
    const auto own = L::instancesUsingDefaultProfile(running, folders_, kChrome);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].pid, 1);
    EXPECT_EQ(own[1].pid, 3);
    const auto state = L::separateProfileState(running, 0, folders_, kProxy, std::nullopt);
    ASSERT_EQ(state.instances.size(), 1u);
    EXPECT_EQ(state.instances[0].pid, 2);
}

TEST(GoogleChromeLauncher, NamesTheBrowserItStarts)
{
    EXPECT_EQ(GoogleChromeLauncher::browserName("/usr/bin/chromium"), "Chromium");
    EXPECT_EQ(GoogleChromeLauncher::browserShortName("/usr/bin/chromium-browser"), "Chromium");
    EXPECT_EQ(GoogleChromeLauncher::browserName("/usr/bin/google-chrome-stable"), "Google Chrome");
    EXPECT_EQ(GoogleChromeLauncher::browserShortName("/usr/bin/google-chrome"), "Chrome");
    EXPECT_EQ(GoogleChromeLauncher::browserName({}), "Google Chrome") << "none installed";
}

TEST(GoogleChromeLauncher, WhyABrowserEndedAsItStarted)
{
    struct Case {
        const char* name;
        int status;
        QByteArray output;
        QString reason;
    };
    const Case cases[] = {
        {"nothing written", 1, {}, "It ended with exit status 1."},
        {"a signal", -1, "\n\n", "It was ended by a signal."},
        {"Chromium's log prefix left out", 1,
         "[12:12:0101/120000.000001:ERROR:zygote_host_impl_linux.cc(100)] Running as root without --no-sandbox is "
         "not supported. See https://crbug.com/638180.\n",
         "Running as root without --no-sandbox is not supported. See https://crbug.com/638180.\n\n"
         "It ended with exit status 1."},
        {"the last three lines", 4, "one\ntwo\n  three\n\nfour\n", "two\nthree\nfour\n\nIt ended with exit status 4."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GoogleChromeLauncher::earlyExitReason(c.status, c.output), c.reason) << c.name;
}

TEST(GoogleChromeLauncher, RunningInstancesFromAProcTree)
{
    QTemporaryDir proc;
    ASSERT_TRUE(proc.isValid());
    const auto process = [&](const QString& pid, const QByteArray& cmdline, const QByteArray& comm) {
        ASSERT_TRUE(QDir().mkpath(proc.path() + "/" + pid));
        if (!cmdline.isNull()) {
            QFile f(proc.path() + "/" + pid + "/cmdline");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(cmdline);
        }
        QFile c(proc.path() + "/" + pid + "/comm");
        ASSERT_TRUE(c.open(QIODevice::WriteOnly));
        c.write(comm + "\n");
    };
    process("100", QByteArray("/opt/google/chrome/chrome\0--user-data-dir=/x\0", 45), "chrome");
    process("101", QByteArray("/opt/google/chrome/chrome\0--type=renderer\0", 42), "chrome");
    process("102", QByteArray("bash\0", 5), "bash");
    process("103", QByteArray(""), "kthreadd");
    process("104", QByteArray(), "chrome"); // arguments hidden
    process("105", QByteArray(), "bash");   // hidden too, but not Chrome
    process("self", QByteArray("chrome\0", 7), "chrome");

    int unreadable = -1;
    const auto running = L::runningInstances(proc.path(), &unreadable);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].pid, 100);
    EXPECT_EQ(running[0].arguments, (QStringList {"/opt/google/chrome/chrome", "--user-data-dir=/x"}));
    EXPECT_EQ(unreadable, 1);

    // Another user's processes, readable or not, are none of ours.
    EXPECT_TRUE(L::runningInstances(proc.path(), &unreadable, ::getuid() + 1).empty());
    EXPECT_EQ(unreadable, 0);
}

} // namespace
} // namespace vardun
