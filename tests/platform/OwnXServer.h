#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace vardun::platform {

// An X server of the test's own: Xvfb picks a free display and names it on
// its standard output.
class OwnXServer {
public:
    OwnXServer()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            return;
        server_.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
             QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("320x240x24"),
             // A held key repeats soon and often.
             QStringLiteral("-ardelay"), QStringLiteral("50"), QStringLiteral("-arinterval"), QStringLiteral("10")});
        QByteArray number;
        // A minute only bounds a server that never answers.
        while (!number.contains('\n') && server_.waitForReadyRead(60000))
            number += server_.readAllStandardOutput();
        if (number.contains('\n'))
            display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~OwnXServer()
    {
        server_.terminate();
        server_.waitForFinished(5000);
    }
    const QString& display() const { return display_; }

    // Presses keys as xdotool names them, in order, through XTEST.
    void press(const QStringList& keys) const { xdotool(QStringList {QStringLiteral("key")} + keys); }
    // Runs xdotool's commands, chained; it ends after the server has
    // taken them all.
    void xdotool(const QStringList& commands) const
    {
        QProcess xdotool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        xdotool.setProcessEnvironment(environment);
        xdotool.start(QStringLiteral("xdotool"), commands);
        ASSERT_TRUE(xdotool.waitForFinished(10000));
        ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
    }

private:
    QProcess server_;
    QString display_;
};

} // namespace vardun::platform
