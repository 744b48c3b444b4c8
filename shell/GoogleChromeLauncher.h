#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vardun {

namespace platform {
class OutputCapture;
}

// A running Chrome browser process: its id and its argument vector.
struct ChromeInstance {
    qint64 pid = 0;
    QStringList arguments;

    bool operator==(const ChromeInstance&) const = default;
};

// Where a Chrome started by Vardun keeps its data when it does not run on the
// user's own profile, and that own profile.
struct ChromeProfileFolders {
    QString separate; // $XDG_DATA_HOME/Vardun/Google Chrome
    QString own;      // ~/.config/google-chrome, or chromium's
};

// A browser started as a child of ours, with the file its output goes to.
struct StartedBrowser {
    qint64 pid = 0;
    std::shared_ptr<platform::OutputCapture> output;
};

enum class SeparateProfileStatus { NotRunning, RunningWithSelectedSettings, Undetermined, RunningWithOtherSettings };

struct SeparateProfileState {
    SeparateProfileStatus status = SeparateProfileStatus::NotRunning;
    // The instances on the separate profile, for RunningWithOtherSettings.
    std::vector<ChromeInstance> instances;
};

// What Vardun knows about Google Chrome or Chromium on this machine: the
// program, the profile and proxy settings of its running instances (from
// /proc/<pid>/cmdline), and the arguments that start one on the proxy.
// Holds no state beyond the folders it was given.
class GoogleChromeLauncher {
public:
    // Tried in this order on PATH.
    static const QStringList& programNames();
    // The first of programNames() found; empty when none is installed.
    static QString findProgram();
    // The default profile folder of the program found (its basename decides).
    static QString ownProfileFolder(const QString& program);
    // $XDG_DATA_HOME/Vardun/Google Chrome.
    static QString separateProfileFolder();

    // The value of an option: "--x v" or "--x=v", the last one winning; an
    // option that ends the list has the empty value.
    static std::optional<QString> argumentValue(const QString& option, const QStringList& arguments);

    // The contents of /proc/<pid>/cmdline as arguments; none when it is not
    // a NUL-terminated list (a kernel thread's is empty).
    static std::optional<QStringList> parseCommandLine(const QByteArray& bytes);

    // The browser process itself, not its renderers, zygote or helpers.
    static bool isBrowserProcess(const QStringList& arguments);

    // Browser processes of the user `owner` (normally ours) found under
    // procRoot (normally /proc); another user's Chrome is none of ours to
    // quit. Processes whose arguments cannot be read are counted in
    // unreadable when given.
    static std::vector<ChromeInstance> runningInstances(const QString& procRoot = QStringLiteral("/proc"),
                                                        int* unreadable = nullptr, std::optional<uint> owner = {});

    // The standard base64 of the CA's public key hash (44 characters).
    static QString trustValue(const QByteArray& spkiSha256);

    // Proxy server, bypass list, trust when a hash is given, and the profile
    // folder for the separate profile or, with trust, the own one.
    static QStringList launchArguments(bool useSeparateProfile, const QString& proxyURL,
                                       const std::optional<QByteArray>& spkiSha256,
                                       const ChromeProfileFolders& folders);

    // Starts `program` as a child of ours (the caller reaps it) with
    // launchArguments() followed by `extra`, its output kept, making the
    // separate profile folder first when it is used. Answers the browser
    // started, or why it could not be.
    static std::variant<StartedBrowser, QString> launch(const QString& program, bool useSeparateProfile,
                                                        const QString& proxyURL,
                                                        const std::optional<QByteArray>& spkiSha256,
                                                        const ChromeProfileFolders& folders,
                                                        const QStringList& extra = {});

    // The browser as the user knows it: "Chromium" for chromium's programs,
    // else (none too) "Google Chrome"; the short name says "Chrome" for the
    // latter.
    static QString browserName(const QString& program);
    static QString browserShortName(const QString& program);

    // Why a browser that ended as it started did: the last lines it wrote
    // (Chromium's log prefixes left out), then its exit status (-1: a
    // signal ended it).
    static QString earlyExitReason(int status, const QByteArray& output);

    // Folders compared after "~" expansion and with symbolic links resolved.
    static bool sameFolder(const QString& a, const QString& b);

    // Whether a browser process runs `program`'s family: Chromium, or
    // Google Chrome (its own folder differs, and so does its default).
    static bool isSameFamily(const QString& program, const ChromeInstance& instance);

    // An instance of `program`'s family without --user-data-dir, with an
    // empty one or with the own folder runs on the user's own profile.
    static bool usesDefaultProfile(const ChromeInstance& instance, const ChromeProfileFolders& folders,
                                   const QString& program);
    static std::vector<ChromeInstance> instancesUsingDefaultProfile(const std::vector<ChromeInstance>& instances,
                                                                    const ChromeProfileFolders& folders,
                                                                    const QString& program);

    // Whether the separate profile runs, and with the settings asked for.
    // unreadable counts the processes whose arguments could not be read.
    static SeparateProfileState separateProfileState(const std::vector<ChromeInstance>& instances, int unreadable,
                                                     const ChromeProfileFolders& folders, const QString& proxyURL,
                                                     const std::optional<QByteArray>& spkiSha256);
};

} // namespace vardun
