#pragma once

#include "launch_menu/model/LaunchMenuController.h"
#include "launch_menu/model/LaunchProcesses.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>

#include <csignal>
#include <deque>
#include <memory>
#include <sys/wait.h>

#include <gtest/gtest.h>

namespace vardun::testing {

// Answers the launch commands' alerts from a script (button 0, the check
// box as shown, when nothing is scripted) and records what was shown.
class ScriptedLaunchPrompts final : public LaunchPrompts {
public:
    using Answer = std::function<LaunchAlertAnswer(const LaunchAlert&)>;

    LaunchAlertAnswer runModal(const LaunchAlert& alert) override
    {
        alerts.push_back(alert);
        if (answers.empty())
            return {0, alert.checkBoxOn};
        Answer answer = std::move(answers.front());
        answers.pop_front();
        return answer(alert);
    }
    void beep() override { ++beeps; }
    void chooseApplication(const std::vector<LaunchableApplication>& applications,
                           std::function<void(std::optional<LaunchableApplication>)> completion) override
    {
        offered = applications;
        if (deferChoice) {
            openChooser = std::move(completion);
            return;
        }
        for (const auto& application : applications) {
            if (application.name == choice) {
                completion(application);
                return;
            }
        }
        completion(std::nullopt);
    }

    static Answer press(int button, bool checkBoxOn = false)
    {
        return [button, checkBoxOn](const LaunchAlert&) { return LaunchAlertAnswer {button, checkBoxOn}; };
    }
    // Presses a button after running `meanwhile` (what changes while the alert is up).
    static Answer pressAfter(int button, bool checkBoxOn, std::function<void()> meanwhile)
    {
        return [=](const LaunchAlert&) {
            meanwhile();
            return LaunchAlertAnswer {button, checkBoxOn};
        };
    }

    std::vector<LaunchAlert> alerts;
    std::deque<Answer> answers;
    int beeps = 0;
    QString choice;
    std::vector<LaunchableApplication> offered;
    // When set, the chooser stays open: the test answers through openChooser.
    bool deferChoice = false;
    std::function<void(std::optional<LaunchableApplication>)> openChooser;
};

// What a recording program wrote: its arguments and its environment.
struct ProgramRecord {
    QStringList arguments;
    QMap<QString, QString> environment;
};

// A scratch machine: programs in bin/ (shell scripts that record how they
// were started), desktop entries in share/applications (the only XDG data
// folder), a proc tree of Chrome instances, and a controller over them.
class LaunchMenuFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = QString::fromStdString(scratch_.path().string());
        for (const char* folder : {"bin", "share/applications", "proc", "records", "chrome/own", "chrome/separate"})
            QDir().mkpath(path(folder));
        dataDirs_ = std::make_unique<ScopedEnv>("XDG_DATA_DIRS", path("share").toStdString());
    }

    void TearDown() override
    {
        controller_.reset();
        for (const qint64 pid : children_) {
            ::kill(pid_t(pid), SIGKILL);
            ::waitpid(pid_t(pid), nullptr, 0);
        }
        // Programs the controller opened from the scratch folder that a
        // failed check left running.
        for (const QString& program : QDir(path("bin")).entryList(QDir::Files)) {
            for (const qint64 pid : runningProcessesOfProgram(path("bin/" + program))) {
                ::kill(pid_t(pid), SIGKILL);
                ::waitpid(pid_t(pid), nullptr, WNOHANG);
            }
        }
    }

    QString path(const QString& relative) const { return root_ + u'/' + relative; }

    LaunchMenuController::Services services()
    {
        LaunchMenuController::Services s;
        s.proxyEnvironment = [this] { return proxy_; };
        s.ensureTrustBundle = [this] {
            ++bundleEnsured_;
            return path(bundleName_);
        };
        s.caKeyHash = [this] { return caKey_; };
        s.ownProgram = QStringLiteral("/usr/bin/vardun");
        s.chromeProcRoot = path("proc");
        s.chromeProgram = [this] {
            for (const QString& name : GoogleChromeLauncher::programNames()) {
                if (QString found = QStandardPaths::findExecutable(name, {path("bin")}); !found.isEmpty())
                    return found;
            }
            return QString();
        };
        s.chromeFolders = [this](const QString&) {
            return ChromeProfileFolders {path("chrome/separate"), path("chrome/own")};
        };
        s.findExecutable = [this](const QString& name) { return QStandardPaths::findExecutable(name, {path("bin")}); };
        s.installedApplications = [] { return installedLaunchableApplications(); };
        s.relaunchTimeout = relaunchTimeout_;
        s.browserStartWindow = browserStartWindow_;
        return s;
    }

    LaunchMenuController& controller()
    {
        if (!controller_)
            controller_ = std::make_unique<LaunchMenuController>(prompts_, services());
        return *controller_;
    }

    QString writeExecutable(const QString& name, const QByteArray& body)
    {
        return writeExecutableAt(path("bin/" + name), body);
    }

    QString writeExecutableAt(const QString& file, const QByteArray& body)
    {
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(body);
        out.close();
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file;
    }

    // A program that records its arguments and environment in
    // records/<name> and exits with `status`.
    QString writeRecorder(const QString& name, int status = 0)
    {
        return writeRecorderAt(path("bin/" + name), name, status);
    }

    // The same at any path; the record keeps the plain name.
    QString writeRecorderAt(const QString& file, const QString& name, int status = 0)
    {
        const QByteArray record = path("records/" + name).toUtf8();
        return writeExecutableAt(file, "#!/bin/sh\n{ for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done; env | sed "
                                       "'s/^/env /'; } > '"
                                           + record + ".tmp' && mv '" + record + ".tmp' '" + record + "'\nexit "
                                           + QByteArray::number(status) + "\n");
    }

    // A copy of a system program under another name, so that its running
    // processes are told by their executable.
    QString copyProgram(const QString& system, const QString& name)
    {
        const QString file = path("bin/" + name);
        EXPECT_TRUE(QFile::copy(system, file));
        QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file;
    }

    QString writeEntry(const QString& id, const QString& body)
    {
        const QString file = path("share/applications/" + id + ".desktop");
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(("[Desktop Entry]\nType=Application\n" + body).toUtf8());
        return file;
    }

    LaunchableApplication entry(const QString& id, const QString& body)
    {
        auto application = loadLaunchableApplication(writeEntry(id, body));
        EXPECT_TRUE(application.has_value());
        return application.value_or(LaunchableApplication {});
    }

    bool hasRecord(const QString& name) const { return QFileInfo::exists(path("records/" + name)); }

    // Waits for the program's record: generously, since a machine busy
    // with builds can take seconds to start a shell script.
    ProgramRecord record(const QString& name)
    {
        ProgramRecord result;
        if (!spinUntil([&] { return hasRecord(name); }, std::chrono::seconds(60)))
            return result;
        QFile file(path("records/" + name));
        file.open(QIODevice::ReadOnly);
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith("arg "))
                result.arguments.append(line.mid(4));
            else if (line.startsWith("env ") && line.contains(u'='))
                result.environment.insert(line.mid(4).section(u'=', 0, 0), line.mid(4).section(u'=', 1));
        }
        return result;
    }

    qint64 spawn(const QString& program, const QStringList& arguments)
    {
        const auto started = spawnChildProcess(program, arguments, {});
        EXPECT_TRUE(std::holds_alternative<qint64>(started));
        const qint64 pid = std::holds_alternative<qint64>(started) ? std::get<qint64>(started) : 0;
        if (pid > 0) {
            children_.push_back(pid);
            // The spawn returns once the old image is gone, before the new
            // one has its arguments: until then /proc shows the program
            // with an empty command line, which no instance check matches.
            EXPECT_TRUE(spinUntil([&] { return processHasArguments(pid); }));
        }
        return pid;
    }

    // Ends a child the test started and reaps it, so that tear-down does
    // not signal its pid again once another process may hold it.
    void killChild(qint64 pid)
    {
        ::kill(pid_t(pid), SIGKILL);
        ::waitpid(pid_t(pid), nullptr, 0);
        std::erase(children_, pid);
    }

    static bool processHasArguments(qint64 pid)
    {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty();
    }

    // A Chrome process in the scratch proc tree.
    void addChromeProcess(qint64 pid, const QStringList& arguments)
    {
        const QString folder = path(QStringLiteral("proc/%1").arg(pid));
        QDir().mkpath(folder);
        QFile cmdline(folder + "/cmdline");
        cmdline.open(QIODevice::WriteOnly);
        for (const QString& argument : arguments)
            cmdline.write(argument.toUtf8() + '\0');
    }

    testing::TemporaryDirectory scratch_;
    QString root_;
    std::unique_ptr<ScopedEnv> dataDirs_;
    std::optional<HTTPProxyEnvironment> proxy_ = HTTPProxyEnvironment(QStringLiteral("127.0.0.1:9090"));
    int bundleEnsured_ = 0;
    QString bundleName_ = QStringLiteral("ca-bundle.pem");
    LaunchMenuController::CAKeyHash caKey_ {QByteArray(32, '\x07'), {}};
    std::chrono::milliseconds relaunchTimeout_ = std::chrono::seconds(30);
    std::chrono::milliseconds browserStartWindow_ = std::chrono::seconds(30);
    ScriptedLaunchPrompts prompts_;
    std::vector<qint64> children_;
    std::unique_ptr<LaunchMenuController> controller_;
};

} // namespace vardun::testing
