#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace vardun::testing {

// Openbox on the X server `display`, with its own configuration and a
// scratch home; it ends with the object. It names itself on the root
// window before it hears what comes there: it has the screen once it
// frames a window, which the test waits for.
class OpenboxUnderTest {
public:
    explicit OpenboxUnderTest(const QString& display)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral(".cache")));
        manager_.setProcessEnvironment(environment);
        manager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    }
    ~OpenboxUnderTest() { stop(); }
    OpenboxUnderTest(const OpenboxUnderTest&) = delete;
    OpenboxUnderTest& operator=(const OpenboxUnderTest&) = delete;

    void stop()
    {
        manager_.terminate();
        manager_.waitForFinished(10000);
    }
    bool running() const { return manager_.state() != QProcess::NotRunning; }

private:
    QTemporaryDir home_;
    QProcess manager_;
};

} // namespace vardun::testing
