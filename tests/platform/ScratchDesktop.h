#pragma once

// A desktop of the tests' own for sharing a file: a desktop database, a
// stand-in for xdg-email and a stand-in for the desktop portal's Email
// interface.

#include "tests/support/SessionBusUnderTest.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vardun::testing {

// Applications for image/png: "Viewer One", "Viewer Two" (the default in a
// mimeapps.list), "Link Viewer" (which takes a URI and its own name),
// "Plain Viewer" (whose command names no file), "Folder Viewer" (with a
// Path= and deprecated codes; it records its folder and how many arguments
// it got first) and "Broken Viewer", whose program cannot run (its
// interpreter is missing); for certificates (the types a desktop may give
// a PEM or DER file): "Certificate Viewer" and "Broken Certificate Viewer".
// The viewers write their arguments to arguments(program) once started. GLib reads the XDG folders once per
// process, so the database is made at the first call, put first in
// XDG_DATA_DIRS and XDG_CONFIG_DIRS (the system's folders stay behind it:
// icon themes, GSettings schemas) and kept for the process: a test file
// makes it while the program starts, before anything asks GLib.
class ScratchDesktopDatabase {
public:
    static ScratchDesktopDatabase& shared()
    {
        static ScratchDesktopDatabase database;
        return database;
    }
    // Makes it as the program starts, but in a death test's child: that copy
    // of the program ends without destroying its statics, and would leave
    // the folder behind. True, for a namespace-scope initializer.
    static bool atProgramStart()
    {
        std::ifstream commandLine("/proc/self/cmdline");
        const std::string arguments((std::istreambuf_iterator<char>(commandLine)), std::istreambuf_iterator<char>());
        if (arguments.find("--gtest_internal_run_death_test") == std::string::npos)
            shared();
        return true;
    }

    // The file a viewer ("viewer-one", "viewer-certificate") writes its arguments
    // to, one a line.
    std::filesystem::path arguments(const std::string& viewer) const { return folder_.path() / (viewer + ".args"); }
    // Reads it once it is there; none before.
    std::optional<QStringList> recordedArguments(const std::string& viewer) const
    {
        QFile file(QString::fromStdString(arguments(viewer).string()));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    void forget(const std::string& viewer) const { std::filesystem::remove(arguments(viewer)); }
    std::filesystem::path programFolder() const { return folder_.path() / "bin"; }
    // "Folder Viewer"'s Path=, where viewer-folder runs.
    std::filesystem::path workingFolder() const { return folder_.path() / "work, dir's"; }

private:
    ScratchDesktopDatabase()
    {
        const auto applications = folder_.path() / "share" / "applications";
        std::filesystem::create_directories(applications);
        std::filesystem::create_directories(folder_.path() / "etc");
        std::filesystem::create_directories(programFolder());
        for (const std::string viewer :
             {"viewer-one", "viewer-two", "viewer-uri", "viewer-plain", "viewer-certificate"}) {
            const auto record = arguments(viewer);
            writeProgram(programFolder() / viewer, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string()
                                                       + ".part'\nmv '" + record.string() + ".part' '" + record.string()
                                                       + "'\n");
        }
        writeProgram(programFolder() / "broken-viewer", "#!/nonexistent/interpreter\n");
        // Where it ran, how many arguments it got, then they.
        const auto folderRecord = arguments("viewer-folder");
        writeProgram(programFolder() / "viewer-folder",
                     "#!/bin/sh\nprintf '%s\\n' \"$(pwd -P)\" \"$#\" \"$@\" > '" + folderRecord.string()
                         + ".part'\nmv '" + folderRecord.string() + ".part' '" + folderRecord.string() + "'\n");
        std::filesystem::create_directories(workingFolder());
        entry(applications / "vardun-test-viewer-one.desktop", "Viewer One", "viewer-one", "image-x-generic");
        entry(applications / "vardun-test-viewer-two.desktop", "Viewer Two", "viewer-two", "");
        entry(applications / "vardun-test-broken-viewer.desktop", "Broken Viewer", "broken-viewer", "");
        entry(applications / "vardun-test-viewer-uri.desktop", "Link Viewer", "viewer-uri", "", "--title=%c %u");
        entry(applications / "vardun-test-viewer-plain.desktop", "Plain Viewer", "viewer-plain", "", "");
        entry(applications / "vardun-test-viewer-folder.desktop", "Folder Viewer", "viewer-folder", "", "%d %f %n",
              workingFolder());
        const std::string certificates = "application/x-x509-ca-cert;application/pkix-cert;application/x-pem-file;"
                                         "application/pkix-cert+pem;";
        entry(applications / "vardun-test-viewer-certificate.desktop", "Certificate Viewer", "viewer-certificate", "",
              "%f", {}, certificates);
        entry(applications / "vardun-test-broken-certificate-viewer.desktop", "Broken Certificate Viewer",
              "broken-viewer", "", "%f", {}, certificates);
        // GIO finds the applications of a type in the folder's
        // mimeinfo.cache, as the desktop's package tools write it.
        const std::string index = "update-desktop-database '" + applications.string() + "'";
        if (std::system(index.c_str()) != 0)
            std::fprintf(stderr, "%s failed\n", index.c_str());
        // Above the system's defaults (a configuration folder comes first).
        std::ofstream(folder_.path() / "etc" / "mimeapps.list")
            << "[Default Applications]\nimage/png=vardun-test-viewer-two.desktop\n";
        prepend("XDG_DATA_DIRS", folder_.path() / "share", "/usr/local/share:/usr/share");
        prepend("XDG_CONFIG_DIRS", folder_.path() / "etc", "/etc/xdg");
    }

    static void prepend(const char* name, const std::filesystem::path& folder, const char* fallback)
    {
        const char* was = std::getenv(name);
        ::setenv(name, (folder.string() + ":" + (was && *was ? was : fallback)).c_str(), 1);
    }

    static void writeProgram(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream(path) << text;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    void entry(const std::filesystem::path& path, const std::string& name, const std::string& program,
               const std::string& icon, const std::string& arguments = "%f", const std::filesystem::path& folder = {},
               const std::string& mimeTypes = "image/png;") const
    {
        std::ofstream out(path);
        out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << (programFolder() / program).string()
            << (arguments.empty() ? "" : " " + arguments) << "\nMimeType=" << mimeTypes << "\n";
        if (!icon.empty())
            out << "Icon=" << icon << "\n";
        if (!folder.empty())
            out << "Path=" << folder.string() << "\n";
    }

    TemporaryDirectory folder_;
};

// A folder of programs for PATH: a stand-in for xdg-email that records its
// arguments (and fails when told, as the real one does on a desktop without
// a mail program: every browser it tried for the mailto: address, each in
// its words, then its own, and status 3), and the tools the desktop's
// programs and a private session bus need.
class FakeXdgEmail {
public:
    FakeXdgEmail()
    {
        std::filesystem::create_directories(bin());
        // dbus-run-session and dbus-daemon: a test's private session bus.
        for (const char* tool : {"sh", "mv", "printf", "cat", "dbus-run-session", "dbus-daemon"}) {
            const QString found = QStandardPaths::findExecutable(QString::fromLatin1(tool));
            if (!found.isEmpty())
                std::filesystem::create_symlink(found.toStdString(), bin() / tool);
        }
    }
    ~FakeXdgEmail()
    {
        // A run still held goes on to its end rather than waiting forever.
        if (held_ && heldRunStarted())
            releaseHeldRun();
    }
    FakeXdgEmail(const FakeXdgEmail&) = delete;
    FakeXdgEmail& operator=(const FakeXdgEmail&) = delete;

    // PATH with xdg-email (or without it, for a desktop that has none).
    std::string path() const { return bin().string(); }
    // Each run of a tool installed from now on marks its start, then waits
    // until releaseHeldRun() before it does what it does: its failure comes
    // as late as the test lets it.
    void holdRuns()
    {
        if (!held_)
            ::mkfifo(gate().c_str(), 0600);
        held_ = true;
    }
    // A held run has started and waits.
    bool heldRunStarted() const { return std::filesystem::exists(startedMark()); }
    // Lets the held run go on; false when none came to wait.
    bool releaseHeldRun() const
    {
        // The run opens the gate just after it marks its start.
        int fd = -1;
        spinUntil([&] { return (fd = ::open(gate().c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, std::chrono::seconds(5));
        if (fd < 0)
            return false;
        std::filesystem::remove(startedMark());
        const bool written = ::write(fd, "\n", 1) == 1;
        ::close(fd);
        return written;
    }
    // A new file in the old one's place: one still running reads on in the
    // script it started with (the shell reads as it goes).
    // A failing one ends with `status` (xdg-email's 3: no mail program).
    void install(bool fails = false, int status = 3) const
    {
        const std::string record = arguments().string();
        std::ofstream(bin() / "xdg-email.new")
            << "#!/bin/sh\n"
            << heldStart()
            << (fails ? "cat >&2 <<'EOF'\n" + std::string(kNoMailProgramOutput) + "EOF\nexit " + std::to_string(status)
                            + "\n"
                      : "printf '%s\\n' \"$@\" > '" + record + ".part'\nmv '" + record + ".part' '" + record + "'\n");
        std::filesystem::permissions(bin() / "xdg-email.new", std::filesystem::perms::owner_all);
        std::filesystem::rename(bin() / "xdg-email.new", bin() / "xdg-email");
    }
    // An xdg-open that fails as on a desktop without a file manager where
    // GIO answers for the desktop.
    void installFailingXdgOpen() const
    {
        std::ofstream(bin() / "xdg-open") << "#!/bin/sh\n"
                                          << heldStart()
                                          << "echo \"gio: file://$1: No application is registered as "
                                             "handling this file\" >&2\nexit 4\n";
        std::filesystem::permissions(bin() / "xdg-open", std::filesystem::perms::owner_all);
    }
    // What a failing one writes: far more than an alert's text can hold,
    // its first line longer than any.
    static constexpr const char* kNoMailProgramOutput =
        "[25807:25807:1217/112216.240535:ERROR:content/browser/zygote_host/zygote_host_impl_linux.cc:103] Running "
        "as root without --no-sandbox is not supported. See https://crbug.com/638180. "
        "mailto:?attach=/home/user/.local/share/Vardun/CA/ostra_ca_cert.pem&subject=&body=&cc=&bcc=\n"
        "/usr/bin/xdg-open: 882: firefox: not found\n/usr/bin/xdg-open: 882: iceweasel: not found\n"
        "/usr/bin/xdg-open: 882: seamonkey: not found\n/usr/bin/xdg-open: 882: mozilla: not found\n"
        "/usr/bin/xdg-open: 882: epiphany: not found\n/usr/bin/xdg-open: 882: konqueror: not found\n"
        "/usr/bin/xdg-open: 882: chromium-browser: not found\n/usr/bin/xdg-open: 882: google-chrome: not found\n"
        "/usr/bin/xdg-open: 882: www-browser: not found\n/usr/bin/xdg-open: 882: links2: not found\n"
        "/usr/bin/xdg-open: 882: elinks: not found\n/usr/bin/xdg-open: 882: links: not found\n"
        "/usr/bin/xdg-open: 882: lynx: not found\n/usr/bin/xdg-open: 882: w3m: not found\n"
        "xdg-open: no method available for opening 'mailto:?attach=/home/user/.local/share/Vardun/CA/"
        "ostra_ca_cert.pem'\n"
        "/usr/bin/xdg-email: 786: www-browser: not found\n/usr/bin/xdg-email: 786: links2: not found\n"
        "/usr/bin/xdg-email: 786: elinks: not found\n/usr/bin/xdg-email: 786: links: not found\n"
        "/usr/bin/xdg-email: 786: lynx: not found\n/usr/bin/xdg-email: 786: w3m: not found\n"
        "xdg-email: no method available for opening 'mailto:?attach=/home/user/.local/share/Vardun/CA/"
        "ostra_ca_cert.pem'\n";
    std::filesystem::path arguments() const { return folder_.path() / "xdg-email.args"; }
    std::optional<QStringList> recordedArguments() const
    {
        QFile file(QString::fromStdString(arguments().string()));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    std::filesystem::path bin() const { return folder_.path() / "bin"; }
    std::filesystem::path gate() const { return folder_.path() / "gate"; }
    std::filesystem::path startedMark() const { return folder_.path() / "started"; }
    // The lines a held run starts with: `read` (the shell's own) waits for
    // a line through the gate.
    std::string heldStart() const
    {
        if (!held_)
            return {};
        return ": > '" + startedMark().string() + "'\nread line < '" + gate().string() + "'\n";
    }
    TemporaryDirectory folder_;
    bool held_ = false;
};

// A desktop without a file manager: no session bus, so none answers
// ShowItems, and an xdg-open that fails as GIO's does.
struct DesktopWithoutFileManager {
    DesktopWithoutFileManager() { tools.installFailingXdgOpen(); }

    FakeXdgEmail tools;
    ScopedEnv path {"PATH", tools.path()};
    ScopedEnv noBus {"DBUS_SESSION_BUS_ADDRESS", ""};
    ScopedEnv noRuntimeBus {"XDG_RUNTIME_DIR", ""};
};

// The desktop portal's Email interface on a private session bus, answered
// on a thread of its own (a caller may block the main thread on its
// question). It keeps what each ComposeEmail attached and answers its
// request with `responseCode` (0 done, 2 failed). Without Email it is a
// portal whose backends offer none: it knows neither the interface nor
// its method. While held, questions about the interface wait for release.
class FakeEmailPortal {
public:
    explicit FakeEmailPortal(SessionBusUnderTest& bus, bool offersEmail = true)
        : connection_(bus.connect(QStringLiteral("fake portal")))
    {
        object_.offersEmail = offersEmail;
        qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
        thread_.start();
        object_.moveToThread(&thread_);
        registered_ = connection_.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &object_)
                      && connection_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FakeEmailPortal()
    {
        release();
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        thread_.quit();
        thread_.wait();
    }

    bool registered() const { return registered_; }
    void setResponseCode(uint code)
    {
        std::lock_guard lock(object_.mutex);
        object_.responseCode = code;
    }
    // The bytes of each attachment of each call, in order.
    QList<QList<QByteArray>> attachments() const
    {
        std::lock_guard lock(object_.mutex);
        return object_.attachments;
    }
    void hold()
    {
        std::lock_guard lock(object_.mutex);
        object_.held = true;
    }
    void release()
    {
        {
            std::lock_guard lock(object_.mutex);
            object_.held = false;
        }
        object_.released.notify_all();
    }
    // Questions about the interface waiting for release().
    int waitingQuestions() const
    {
        std::lock_guard lock(object_.mutex);
        return object_.waiting;
    }

private:
    struct Object final : QDBusVirtualObject {
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
        {
            if (!offersEmail)
                return false;
            if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties")
                && message.member() == QStringLiteral("Get")
                && message.arguments().value(0).toString() == QStringLiteral("org.freedesktop.portal.Email")) {
                {
                    std::unique_lock lock(mutex);
                    ++waiting;
                    released.wait(lock, [this] { return !held; });
                    --waiting;
                }
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(3)))));
                return true;
            }
            if (message.interface() != QStringLiteral("org.freedesktop.portal.Email")
                || message.member() != QStringLiteral("ComposeEmail"))
                return false;
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(1));
            QList<QByteArray> files;
            const QVariant fds = options.value(QStringLiteral("attachment_fds"));
            for (const QDBusUnixFileDescriptor& fd : qdbus_cast<QList<QDBusUnixFileDescriptor>>(fds)) {
                QFile file;
                if (file.open(fd.fileDescriptor(), QIODevice::ReadOnly))
                    files << file.readAll();
            }
            QString sender = message.service().mid(1);
            sender.replace(u'.', u'_');
            const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                       .arg(sender, options.value(QStringLiteral("handle_token")).toString());
            uint code = 0;
            {
                std::lock_guard lock(mutex);
                attachments << files;
                code = responseCode;
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
            QDBusMessage response = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                               QStringLiteral("Response"));
            response << code << QVariantMap();
            connection.send(response);
            return true;
        }

        bool offersEmail = true;
        mutable std::mutex mutex;
        std::condition_variable released;
        bool held = false;
        int waiting = 0;
        uint responseCode = 0;
        QList<QList<QByteArray>> attachments;
    };

    QDBusConnection connection_;
    QThread thread_;
    Object object_;
    bool registered_ = false;
};

// A session bus's services folder: empty (a desktop without the portal),
// or with the portal's service file, whose program only leaves a mark that
// it was started (the bus can start the portal; nothing answers).
class ScratchBusServices {
public:
    explicit ScratchBusServices(bool withPortal = false)
    {
        if (!withPortal)
            return;
        const auto program = folder_.path() / "portal";
        std::ofstream(program) << "#!/bin/sh\n: > '" << startedMark().string() << "'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        std::ofstream(folder_.path() / "org.freedesktop.portal.Desktop.service")
            << "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" << program.string() << "\n";
    }
    std::filesystem::path path() const { return folder_.path(); }
    bool portalStarted() const { return std::filesystem::exists(startedMark()); }

private:
    std::filesystem::path startedMark() const { return folder_.path() / "portal-started"; }
    TemporaryDirectory folder_;
};

} // namespace vardun::testing
