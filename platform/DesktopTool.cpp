#include "platform/DesktopTool.h"

#include "platform/ChildProcess.h"
#include "platform/ProcessWatch.h"
#include "platform/ShellQuoting.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <memory>

namespace vardun::platform {

namespace {

// Enough for a tool's every attempt; more is cut at a line's start.
constexpr qint64 kOutputLimit = 16 * 1024;

QString wholeLinesOf(const OutputCapture& output)
{
    const QByteArray tail = output.tail(kOutputLimit + 1);
    QByteArray text = tail;
    if (tail.size() > kOutputLimit) {
        // Cut: from the first line that starts inside what is kept.
        const qsizetype lineEnd = tail.indexOf('\n', tail.size() - kOutputLimit - 1);
        text = lineEnd < 0 ? QByteArray() : tail.mid(lineEnd + 1);
    }
    return QString::fromLocal8Bit(text).trimmed();
}

} // namespace

void runDesktopTool(const QString& program, const QStringList& arguments,
                    std::function<QString(int status)> reasonForStatus,
                    std::function<void(const DesktopToolFailure&)> failed, std::function<void()> ended)
{
    const auto fail = [failed = std::move(failed), ended](const DesktopToolFailure& failure) {
        failed(failure);
        if (ended)
            ended();
    };
    const QString command = shellCommandLine(program, arguments);
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        fail({command, QStringLiteral("%1 is not installed: install xdg-utils, then try again.").arg(program), {}});
        return;
    }
    auto output = std::make_shared<OutputCapture>();
    const auto started = spawnOwnChild({path, arguments, {}, output->descriptor()});
    if (const auto* why = std::get_if<QString>(&started)) {
        fail({command, QStringLiteral("%1 could not be started: %2").arg(program, *why), {}});
        return;
    }
    auto* watch = new ProcessExitWatch(std::get<qint64>(started), true, QCoreApplication::instance());
    QObject::connect(watch, &ProcessExitWatch::exited, watch,
                     [watch, output, program, command, reasonForStatus = std::move(reasonForStatus), fail,
                      ended = std::move(ended)](int status) {
                         watch->deleteLater();
                         // -1 without a signal: reaped elsewhere, how it ended is unknown.
                         if (status == 0 || (status < 0 && watch->endingSignal() == 0)) {
                             if (ended)
                                 ended();
                             return;
                         }
                         const QString reason =
                             status > 0
                                 ? reasonForStatus(status)
                                 : QStringLiteral("%1 was ended by signal %2.").arg(program).arg(watch->endingSignal());
                         fail({command, reason, wholeLinesOf(*output)});
                     });
}

void openFolderWithDesktop(const QString& folder, std::function<void(const DesktopToolFailure&)> failed,
                           std::function<void()> ended)
{
    // xdg-open's exit statuses.
    runDesktopTool(
        QStringLiteral("xdg-open"), {folder},
        [](int status) {
            switch (status) {
            case 1:
                return QStringLiteral("xdg-open did not understand its command line.");
            case 2:
                return QStringLiteral("The folder does not exist.");
            case 3:
                return QStringLiteral("No application to open folders with was found: install a file manager, or "
                                      "set one as the default for folders, then try again.");
            case 4:
                return QStringLiteral("The desktop could not open the folder: set a file manager as the default for "
                                      "folders, then try again.");
            default:
                return QStringLiteral("xdg-open ended with status %1.").arg(status);
            }
        },
        std::move(failed), std::move(ended));
}

} // namespace vardun::platform
