#include "platform/EmailComposer.h"

#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QVariantMap>

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vardun::platform {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kEmailInterface = QStringLiteral("org.freedesktop.portal.Email");
const QString kPortalCommand = QStringLiteral("org.freedesktop.portal.Email.ComposeEmail");

// A portal that is started for the question answers within this; one that
// does not is taken for absent.
constexpr int kPortalQuestionTimeoutMs = 3000;

// The session bus as the environment gives it now. Read each time (not
// Qt's cached session bus): without an address Qt would try to start a
// bus of its own.
QDBusConnection sessionBus()
{
    QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
            address = QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    }
    if (address.isEmpty())
        return QDBusConnection(QStringLiteral("vardun-email-none"));
    return QDBusConnection::connectToBus(address, QStringLiteral("vardun-email ") + address);
}

bool portalAnswers(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage question = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    question << kEmailInterface << QStringLiteral("version");
    return bus.call(question, QDBus::Block, kPortalQuestionTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

QString xdgEmailProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
}

} // namespace

// One ComposeEmail call: its reply, then the Response of its request
// object. Lives until the portal answers either way.
class PortalEmailRequest final : public QObject {
    Q_OBJECT

public:
    PortalEmailRequest(QDBusConnection bus, std::function<void(const EmailFailure&)> failed)
        : QObject(QCoreApplication::instance()), bus_(std::move(bus)), failed_(std::move(failed))
    {
    }

    void start(const QString& path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fail(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        // The descriptor goes over the bus as a copy.
        const QDBusUnixFileDescriptor attachment(fd);
        ::close(fd);
        const QString token = QStringLiteral("vardun%1").arg(QRandomGenerator::global()->generate());
        // The request's path is known before the call, so that a quick
        // Response is not missed.
        QString sender = bus_.baseService().mid(1);
        sender.replace(u'.', u'_');
        watch(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
        qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
        QVariantMap options;
        options.insert(QStringLiteral("handle_token"), token);
        options.insert(QStringLiteral("attachment_fds"),
                       QVariant::fromValue(QList<QDBusUnixFileDescriptor> {attachment}));
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kEmailInterface,
                                                           QStringLiteral("ComposeEmail"));
        call << QString() << options;
        auto* reply = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(reply, &QDBusPendingCallWatcher::finished, this, [this, reply] {
            reply->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> answer = *reply;
            if (answer.isError()) {
                fail(answer.error().message());
                return;
            }
            // Portals before version 0.9 made paths of their own.
            if (answer.value().path() != watched_)
                watch(answer.value().path());
        });
    }

private slots:
    void response(uint code, const QVariantMap&)
    {
        // 0: done; 1: the user cancelled; 2: it failed.
        if (code == 2)
            fail(QStringLiteral("The desktop portal could not compose the message."));
        else
            deleteLater();
    }

private:
    void watch(const QString& path)
    {
        if (!watched_.isEmpty())
            bus_.disconnect(QString(), watched_, QStringLiteral("org.freedesktop.portal.Request"),
                            QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
        watched_ = path;
        bus_.connect(QString(), watched_, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                     this, SLOT(response(uint, QVariantMap)));
    }

    void fail(const QString& reason)
    {
        if (auto failed = std::exchange(failed_, nullptr))
            failed({kPortalCommand, reason});
        deleteLater();
    }

    QDBusConnection bus_;
    std::function<void(const EmailFailure&)> failed_;
    QString watched_;
};

namespace {

// xdg-email as our child, its output kept for the reason of a failure.
void composeWithXdgEmail(const QString& path, std::function<void(const EmailFailure&)> failed)
{
    const QString program = xdgEmailProgram();
    const QStringList arguments {QStringLiteral("--attach"), path};
    const QString command = QStringLiteral("xdg-email --attach ") + path;
    if (program.isEmpty()) {
        failed({command, QStringLiteral("xdg-email is not installed.")});
        return;
    }
    auto output = std::make_shared<OutputCapture>();
    ChildProcessStart start {program, arguments, {}, output->descriptor()};
    const auto started = spawnOwnChild(start);
    if (const auto* why = std::get_if<QString>(&started)) {
        failed({command, *why});
        return;
    }
    const auto pid = pid_t(std::get<qint64>(started));
    // It may run as long as the mail program it starts: its end is looked
    // for now and then.
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(200);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, pid, output, command, failed] {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0 || (ended < 0 && errno == EINTR))
            return;
        poll->stop();
        poll->deleteLater();
        if (ended < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            return;
        QString reason = QString::fromLocal8Bit(output->tail(2000)).trimmed();
        if (reason.isEmpty())
            reason = WIFEXITED(status) ? QStringLiteral("xdg-email ended with status %1.").arg(WEXITSTATUS(status))
                                       : QStringLiteral("xdg-email was ended by signal %1.").arg(WTERMSIG(status));
        failed({command, reason});
    });
    poll->start();
}

} // namespace

EmailWay availableEmailWay()
{
    if (portalAnswers(sessionBus()))
        return EmailWay::portal;
    if (!xdgEmailProgram().isEmpty())
        return EmailWay::xdgEmail;
    return EmailWay::none;
}

void composeEmail(EmailWay way, const QString& path, std::function<void(const EmailFailure&)> failed)
{
    switch (way) {
    case EmailWay::portal: {
        QDBusConnection bus = sessionBus();
        if (!bus.isConnected()) {
            failed({kPortalCommand, QStringLiteral("There is no session bus.")});
            return;
        }
        (new PortalEmailRequest(bus, std::move(failed)))->start(path);
        return;
    }
    case EmailWay::xdgEmail:
        composeWithXdgEmail(path, std::move(failed));
        return;
    case EmailWay::none:
        failed({QStringLiteral("xdg-email --attach ") + path,
                QStringLiteral("Neither the desktop portal nor xdg-email is there to compose a message.")});
        return;
    }
}

} // namespace vardun::platform

#include "EmailComposer.moc"
