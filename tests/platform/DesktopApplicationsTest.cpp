#include "platform/DesktopApplications.h"
#include "platform/DesktopTool.h"
#include "platform/EmailComposer.h"
#include "tests/platform/ScratchDesktop.h"
#include "tests/support/SessionBusUnderTest.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace vardun::platform {
namespace {

using testing::FakeEmailPortal;
using testing::FakeXdgEmail;
using testing::ScratchBusServices;
using testing::ScratchDesktopDatabase;
using testing::ScopedEnv;
using testing::SessionBusUnderTest;

// Before anything asks GLib for the XDG folders.
const bool kScratchDesktop = ScratchDesktopDatabase::atProgramStart();

QStringList names(const std::vector<DesktopApplication>& applications)
{
    QStringList names;
    for (const DesktopApplication& application : applications)
        names << application.name();
    return names;
}

const DesktopApplication* named(const std::vector<DesktopApplication>& applications, const QString& name)
{
    const auto found = std::find_if(applications.begin(), applications.end(),
                                    [&](const DesktopApplication& application) { return application.name() == name; });
    return found == applications.end() ? nullptr : &*found;
}

QString scratchFile(const testing::TemporaryDirectory& folder, const char* name, const QByteArray& bytes)
{
    const QString path = QString::fromStdString((folder.path() / name).string());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

TEST(DesktopApplicationsTest, TheDefaultApplicationComesFirstThenTheOthersForTheType)
{
    ASSERT_TRUE(kScratchDesktop);
    const std::vector<DesktopApplication> applications = applicationsForMimeType(QStringLiteral("image/png"));
    ASSERT_FALSE(applications.empty()) << "GLib read the XDG folders before the scratch desktop was made";
    EXPECT_EQ(applications.front().name(), QStringLiteral("Viewer Two"))
        << names(applications).join(", ").toStdString();
    EXPECT_TRUE(applications.front().isDefault());
    EXPECT_EQ(applications.front().id(), QStringLiteral("vardun-test-viewer-two.desktop"));
    const DesktopApplication* one = named(applications, QStringLiteral("Viewer One"));
    ASSERT_NE(one, nullptr) << names(applications).join(", ").toStdString();
    EXPECT_FALSE(one->isDefault());
    ASSERT_FALSE(one->icons().isEmpty());
    EXPECT_EQ(one->icons().front(), QStringLiteral("image-x-generic"));
    EXPECT_TRUE(one->commandLine().endsWith(QStringLiteral("viewer-one %f"))) << one->commandLine().toStdString();
    EXPECT_NE(named(applications, QStringLiteral("Broken Viewer")), nullptr);
    EXPECT_EQ(names(applications).count(QStringLiteral("Viewer Two")), 1) << "listed once";

    EXPECT_EQ(named(applicationsForMimeType(QStringLiteral("application/x-vardun-test")), QStringLiteral("Viewer One")),
              nullptr);
}

// As the file managers type a file: by its bytes where its name says
// nothing, and a PEM certificate as one although two types claim "*.pem".
TEST(DesktopApplicationsTest, AFileIsTypedByItsNameAndItsBytes)
{
    testing::TemporaryDirectory folder;
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    const struct {
        const char* name;
        QByteArray bytes;
        QString type;
    } cases[] = {
        {"picture.png", png, QStringLiteral("image/png")},
        {"picture", png, QStringLiteral("image/png")},
        {"ca.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
         QStringLiteral("application/x-x509-ca-cert")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mimeTypeOfFile(scratchFile(folder, c.name, c.bytes)), c.type) << c.name;
    EXPECT_EQ(mimeTypeOfFile(QString::fromStdString((folder.path() / "gone.pem").string())), QString()) << "no file";
}

TEST(DesktopApplicationsTest, OpeningRunsTheEntrysCommandWithTheFileOrSaysWhyNot)
{
    ScratchDesktopDatabase& desktop = ScratchDesktopDatabase::shared();
    testing::TemporaryDirectory folder;
    const QString path = scratchFile(folder, "a picture.png", "png");
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    const std::vector<DesktopApplication> applications = applicationsForMimeType(QStringLiteral("image/png"));
    const struct {
        const char* name;
        const char* program;
        QStringList arguments;
    } cases[] = {
        {"Viewer One", "viewer-one", {path}},
        {"Link Viewer", "viewer-uri", {QStringLiteral("--title=Link Viewer"), uri}},
        {"Plain Viewer", "viewer-plain", {path}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.forget(c.program);
        const DesktopApplication* application = named(applications, QString::fromUtf8(c.name));
        ASSERT_NE(application, nullptr);
        EXPECT_EQ(application->open(path), std::nullopt);
        ASSERT_TRUE(testing::spinUntil([&] { return desktop.recordedArguments(c.program).has_value(); }));
        EXPECT_EQ(desktop.recordedArguments(c.program), c.arguments);
    }

    // In its Path= folder, without the arguments of the codes that went.
    desktop.forget("viewer-folder");
    const DesktopApplication* inFolder = named(applications, QStringLiteral("Folder Viewer"));
    ASSERT_NE(inFolder, nullptr);
    EXPECT_EQ(inFolder->open(path), std::nullopt);
    ASSERT_TRUE(testing::spinUntil([&] { return desktop.recordedArguments("viewer-folder").has_value(); }));
    const QString working = QFileInfo(QString::fromStdString(desktop.workingFolder().string())).canonicalFilePath();
    EXPECT_EQ(desktop.recordedArguments("viewer-folder"), (QStringList {working, QStringLiteral("1"), path}));

    const DesktopApplication* broken = named(applications, QStringLiteral("Broken Viewer"));
    ASSERT_NE(broken, nullptr);
    const std::optional<QString> why = broken->open(path);
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->contains(QStringLiteral("broken-viewer"))) << why->toStdString();
}

class EmailComposerTest : public ::testing::Test {
protected:
    // The way findEmailWay() answers; none when it does not within the wait.
    std::optional<EmailWay> emailWay()
    {
        QObject context;
        std::optional<EmailWay> way;
        findEmailWay(&context, [&](EmailWay found) { way = found; });
        testing::spinUntil([&] { return way.has_value(); });
        return way;
    }

    testing::TemporaryDirectory folder;
    FakeXdgEmail xdgEmail;
    ScopedEnv path {"PATH", xdgEmail.path()};
    ScopedEnv noBus {"DBUS_SESSION_BUS_ADDRESS", ""};
    ScopedEnv noRuntimeBus {"XDG_RUNTIME_DIR", ""};
};

TEST_F(EmailComposerTest, ThePortalWhenItAnswersElseXdgEmailWhenItIsThere)
{
    EXPECT_EQ(emailWay(), EmailWay::none) << "neither";
    xdgEmail.install();
    EXPECT_EQ(emailWay(), EmailWay::xdgEmail) << "no session bus";

    const ScratchBusServices none;
    SessionBusUnderTest bus(none.path());
    ASSERT_TRUE(bus.started());
    ScopedEnv onBus("DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString());
    EXPECT_EQ(emailWay(), EmailWay::xdgEmail) << "a bus without the portal";
    {
        FakeEmailPortal withoutEmail(bus, false);
        ASSERT_TRUE(withoutEmail.registered());
        EXPECT_EQ(emailWay(), EmailWay::xdgEmail) << "a portal without Email";
    }
    FakeEmailPortal portal(bus);
    ASSERT_TRUE(portal.registered());
    EXPECT_EQ(emailWay(), EmailWay::portal);
}

TEST_F(EmailComposerTest, APortalTheBusCanStartCountsAndIsNotStartedByTheQuestion)
{
    const ScratchBusServices services(true);
    SessionBusUnderTest bus(services.path());
    ASSERT_TRUE(bus.started());
    ScopedEnv onBus("DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString());
    EXPECT_EQ(emailWay(), EmailWay::portal);
    EXPECT_FALSE(services.portalStarted());
}

TEST_F(EmailComposerTest, TheQuestionNeverHoldsTheCaller)
{
    const ScratchBusServices none;
    SessionBusUnderTest bus(none.path());
    ASSERT_TRUE(bus.started());
    ScopedEnv onBus("DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString());
    FakeEmailPortal portal(bus);
    ASSERT_TRUE(portal.registered());
    portal.hold();
    QObject context;
    std::optional<EmailWay> way;
    findEmailWay(&context, [&](EmailWay found) { way = found; });
    ASSERT_TRUE(testing::spinUntil([&] { return portal.waitingQuestions() == 1; }));
    EXPECT_FALSE(way.has_value()) << "answered while the portal is still thinking";
    portal.release();
    ASSERT_TRUE(testing::spinUntil([&] { return way.has_value(); }));
    EXPECT_EQ(way, EmailWay::portal);

    // An answer for a caller that is gone goes nowhere.
    portal.hold();
    bool answered = false;
    {
        QObject gone;
        findEmailWay(&gone, [&](EmailWay) { answered = true; });
        ASSERT_TRUE(testing::spinUntil([&] { return portal.waitingQuestions() == 1; }));
    }
    portal.release();
    way.reset();
    findEmailWay(&context, [&](EmailWay found) { way = found; });
    ASSERT_TRUE(testing::spinUntil([&] { return way.has_value(); }));
    EXPECT_FALSE(answered);
}

TEST_F(EmailComposerTest, TheBusOfTheRuntimeFolderIsFoundWhateverItsPath)
{
    const ScratchBusServices none;
    SessionBusUnderTest bus(none.path());
    ASSERT_TRUE(bus.started());
    FakeEmailPortal portal(bus);
    ASSERT_TRUE(portal.registered());
    // unix:path=/tmp/dbus-…,guid=…: the socket, linked from a runtime folder
    // whose name an address has to escape.
    const QString socket = bus.address().section(u',', 0, 0).section(u'=', 1);
    ASSERT_TRUE(QFileInfo(socket).exists()) << bus.address().toStdString();
    const auto runtime = folder.path() / "run time,1;x=y";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_symlink(socket.toStdString(), runtime / "bus");
    ScopedEnv runtimeBus("XDG_RUNTIME_DIR", runtime.string());
    EXPECT_EQ(emailWay(), EmailWay::portal);

    // "disabled:" names no bus, not even the runtime folder's.
    ScopedEnv disabled("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    EXPECT_EQ(emailWay(), EmailWay::none);
}

TEST_F(EmailComposerTest, XdgEmailAttachesTheFileAndItsFailureIsTold)
{
    xdgEmail.install();
    const QString file = scratchFile(folder, "photo.png", "picture");
    std::optional<EmailFailure> failure;
    composeEmail(EmailWay::xdgEmail, file, [&](const EmailFailure& failed) { failure = failed; });
    ASSERT_TRUE(testing::spinUntil([&] { return xdgEmail.recordedArguments().has_value(); }));
    EXPECT_EQ(xdgEmail.recordedArguments(), (QStringList {QStringLiteral("--attach"), file}));

    // Without a mail program: why in one sentence, what it wrote whole
    // apart.
    xdgEmail.install(true);
    composeEmail(EmailWay::xdgEmail, file, [&](const EmailFailure& failed) { failure = failed; });
    ASSERT_TRUE(testing::spinUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->command, QStringLiteral("xdg-email --attach ") + file);
    EXPECT_EQ(failure->reason, QStringLiteral("The desktop has no mail program to write the message with: install "
                                              "one, or set one as the default for e-mail, then try again."));
    EXPECT_EQ(failure->output, QString::fromUtf8(FakeXdgEmail::kNoMailProgramOutput).trimmed());
}

// A failure says what mends it, and its command pastes into a terminal as
// it ran, whatever the file's name.
TEST_F(EmailComposerTest, XdgEmailsFailureSaysWhatMendsItWithTheCommandAsTyped)
{
    const struct {
        const char* name;
        int status;
        const char* file;
        QString shownFile; // the file as the command shows it, %1 its folder
        QString reason;
    } cases[] = {
        {"not allowed to read", 5, "the root's cert.pem", QStringLiteral("'%1/the root'\\''s cert.pem'"),
         QStringLiteral("xdg-email was not allowed to read the file to attach: give your user permission to read it, "
                        "then try again.")},
        {"no mail program", 3, "photo.png", QStringLiteral("%1/photo.png"),
         QStringLiteral("The desktop has no mail program to write the message with: install one, or set one as the "
                        "default for e-mail, then try again.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xdgEmail.install(true, c.status);
        const QString file = scratchFile(folder, c.file, "picture");
        std::optional<EmailFailure> failure;
        composeEmail(EmailWay::xdgEmail, file, [&](const EmailFailure& failed) { failure = failed; });
        ASSERT_TRUE(testing::spinUntil([&] { return failure.has_value(); }));
        EXPECT_EQ(failure->command, QStringLiteral("xdg-email --attach ")
                                        + c.shownFile.arg(QString::fromStdString(folder.path().string())));
        EXPECT_EQ(failure->reason, c.reason);
    }
}

TEST_F(EmailComposerTest, ThePortalGetsTheFileAsADescriptorAndItsFailureIsTold)
{
    const ScratchBusServices none;
    SessionBusUnderTest bus(none.path());
    ASSERT_TRUE(bus.started());
    ScopedEnv onBus("DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString());
    FakeEmailPortal portal(bus);
    ASSERT_TRUE(portal.registered());
    const QString file = scratchFile(folder, "photo.png", "the picture's bytes");

    std::optional<EmailFailure> failure;
    composeEmail(EmailWay::portal, file, [&](const EmailFailure& failed) { failure = failed; });
    ASSERT_TRUE(testing::spinUntil([&] { return portal.attachments().size() == 1; }));
    EXPECT_EQ(portal.attachments().front(), QList<QByteArray> {"the picture's bytes"});

    portal.setResponseCode(2);
    composeEmail(EmailWay::portal, file, [&](const EmailFailure& failed) { failure = failed; });
    ASSERT_TRUE(testing::spinUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(portal.attachments().size(), 2);
    EXPECT_EQ(failure->command, QStringLiteral("org.freedesktop.portal.Email.ComposeEmail"));
    EXPECT_FALSE(failure->reason.isEmpty());

    // A file that cannot be read is not sent.
    failure.reset();
    composeEmail(EmailWay::portal, file + QStringLiteral(".gone"),
                 [&](const EmailFailure& failed) { failure = failed; });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->reason, QStringLiteral("No such file or directory"));
}

TEST_F(EmailComposerTest, APortalWithoutEmailHandsTheFileToXdgEmail)
{
    const ScratchBusServices none;
    SessionBusUnderTest bus(none.path());
    ASSERT_TRUE(bus.started());
    ScopedEnv onBus("DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString());
    FakeEmailPortal withoutEmail(bus, false);
    ASSERT_TRUE(withoutEmail.registered());
    const QString file = scratchFile(folder, "photo.png", "picture");

    std::optional<EmailFailure> failure;
    composeEmail(EmailWay::portal, file, [&](const EmailFailure& failed) { failure = failed; });
    ASSERT_TRUE(testing::spinUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->command, QStringLiteral("org.freedesktop.portal.Email.ComposeEmail")) << "no xdg-email";

    xdgEmail.install();
    failure.reset();
    composeEmail(EmailWay::portal, file, [&](const EmailFailure& failed) { failure = failed; });
    ASSERT_TRUE(testing::spinUntil([&] { return xdgEmail.recordedArguments().has_value(); }));
    EXPECT_EQ(xdgEmail.recordedArguments(), (QStringList {QStringLiteral("--attach"), file}));
    EXPECT_FALSE(failure.has_value());
}

// A folder opened with xdg-open (in the fake's folder on PATH) that exits
// with `status` after writing `output`: what the user is told, if anything.
class FolderOpenTest : public EmailComposerTest {
protected:
    // Waits for its end; the failure, if any.
    std::optional<DesktopToolFailure> openFolder(int status, const std::string& output)
    {
        std::ofstream(folder.path() / "output") << output;
        // Each a new file: the one before may still be reading its own.
        const auto program = std::filesystem::path(xdgEmail.path()) / "xdg-open";
        std::ofstream(folder.path() / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (folder.path() / "opened").string() << "'\ncat '"
            << (folder.path() / "output").string() << "' >&2\nexit " << status << "\n";
        std::filesystem::permissions(folder.path() / "xdg-open", std::filesystem::perms::owner_all);
        std::filesystem::rename(folder.path() / "xdg-open", program);
        std::filesystem::remove(folder.path() / "opened");
        std::optional<DesktopToolFailure> failure;
        bool ended = false;
        openFolderWithDesktop(
            target, [&](const DesktopToolFailure& failed) { failure = failed; },
            [&] {
                EXPECT_EQ(failure.has_value(), status != 0) << "its end told before its failure";
                ended = true;
            });
        // It ran: its end is told, after the failure if any.
        EXPECT_TRUE(testing::spinUntil([&] { return std::filesystem::exists(folder.path() / "opened"); }));
        EXPECT_TRUE(testing::spinUntil([&] { return ended; })) << "its end was not told";
        return failure;
    }
    const QString target = QString::fromStdString((folder.path() / "Vardun CA").string());
};

TEST_F(FolderOpenTest, AFailureSaysWhyInASentenceWithWhatTheToolWroteApart)
{
    const struct {
        int status;
        const char* reason;
    } cases[] = {
        {2, "The folder does not exist."},
        {3, "No application to open folders with was found: install a file manager, or set one as the default "
            "for folders, then try again."},
        {4, "The desktop could not open the folder: set a file manager as the default for folders, then try again."},
        {9, "xdg-open ended with status 9."},
    };
    const std::string said = "gio: file:///tmp/Vardun%20CA: No application is registered as handling this file\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const auto failure = openFolder(c.status, said);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->reason, QString::fromUtf8(c.reason));
        EXPECT_EQ(failure->output, QString::fromStdString(said).trimmed());
        // As typed in a terminal: the folder's name holds a space.
        EXPECT_EQ(failure->command, QStringLiteral("xdg-open '") + target + u'\'');
    }

    // Output beyond what an alert keeps is cut at the start of a line: its
    // end, where the tool's own words are, stays whole.
    std::string lots;
    for (int line = 0; lots.size() < 40'000; ++line)
        lots += "/usr/bin/xdg-open: 882: browser-" + std::to_string(line) + ": not found\n";
    lots += "xdg-open: no method available for opening the folder\n";
    const auto failure = openFolder(3, lots);
    ASSERT_TRUE(failure.has_value());
    EXPECT_LE(failure->output.size(), 16 * 1024);
    EXPECT_GT(failure->output.size(), 15 * 1024);
    EXPECT_TRUE(failure->output.startsWith(QStringLiteral("/usr/bin/xdg-open: 882: browser-")))
        << failure->output.left(80).toStdString();
    EXPECT_TRUE(QString::fromStdString(lots).endsWith(failure->output + u'\n'));

    // A folder opened: no failure, and its end is told (a quit waits for
    // it).
    EXPECT_FALSE(openFolder(0, "").has_value());

    // Not installed: said at once.
    std::filesystem::remove(std::filesystem::path(xdgEmail.path()) / "xdg-open");
    std::optional<DesktopToolFailure> missing;
    bool missingEnded = false;
    openFolderWithDesktop(
        target, [&](const DesktopToolFailure& failed) { missing = failed; },
        [&] { missingEnded = missing.has_value(); });
    EXPECT_TRUE(missingEnded);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->reason, QStringLiteral("xdg-open is not installed: install xdg-utils, then try again."));
}

} // namespace
} // namespace vardun::platform
