#pragma once

#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <optional>

namespace vardun::testing {

// A session bus of the test's own, run by dbus-run-session as a desktop
// session runs one; it ends with the object. Its connections are closed
// first. Given a folder, the bus starts only the services of the files
// there (a desktop without the others).
class SessionBusUnderTest {
public:
    explicit SessionBusUnderTest(const std::optional<std::filesystem::path>& services = std::nullopt)
    {
        process_.setProgram(QStringLiteral("dbus-run-session"));
        QStringList arguments {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                               QStringLiteral("echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat")};
        if (services) {
            const std::filesystem::path file = configuration_.emplace().path() / "session.conf";
            std::ofstream(file)
                << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><servicedir>"
                << services->string()
                << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
                   "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                   "</busconfig>\n";
            arguments.prepend(QStringLiteral("--config-file=") + QString::fromStdString(file.string()));
        }
        process_.setArguments(arguments);
        process_.start();
        if (process_.waitForStarted() && spinUntil([this] { return process_.canReadLine(); }))
            address_ = QString::fromUtf8(process_.readLine().trimmed());
    }
    ~SessionBusUnderTest()
    {
        for (const QString& name : connections_)
            QDBusConnection::disconnectFromBus(name);
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }
    SessionBusUnderTest(const SessionBusUnderTest&) = delete;
    SessionBusUnderTest& operator=(const SessionBusUnderTest&) = delete;

    bool started() const { return !address_.isEmpty(); }
    // For DBUS_SESSION_BUS_ADDRESS.
    const QString& address() const { return address_; }
    // A connection of its own, as another process would have.
    QDBusConnection connect(const QString& name)
    {
        connections_.append(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    std::optional<TemporaryDirectory> configuration_;
    QProcess process_;
    QString address_;
    QStringList connections_;
};

} // namespace vardun::testing
