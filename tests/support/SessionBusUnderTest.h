#pragma once

#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vardun::testing {

// A session bus of the test's own, run by dbus-run-session as a desktop
// session runs one; it ends with the object. Its connections are closed
// first.
class SessionBusUnderTest {
public:
    SessionBusUnderTest()
    {
        process_.setProgram(QStringLiteral("dbus-run-session"));
        process_.setArguments({QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                               QStringLiteral("echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat")});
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
    QProcess process_;
    QString address_;
    QStringList connections_;
};

} // namespace vardun::testing
