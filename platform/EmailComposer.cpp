#include "platform/EmailComposer.h"

#include "platform/SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace vardun::platform {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kEmailInterface = QStringLiteral("org.freedesktop.portal.Email");
const QString kPortalCommand = QStringLiteral("org.freedesktop.portal.Email.ComposeEmail");

// A running portal answers within this; one that does not is taken for
// absent. Asked off the main thread.
constexpr int kPortalQuestionTimeoutMs = 3000;

// The session bus as the environment gives it now (not Qt's cached session
// bus, which without an address would start a bus of its own).
QString sessionBusAddressNow()
{
    return QString::fromStdString(sessionBusAddress());
}

// One connection an address, made again once it was lost.
QDBusConnection sessionBus(const QString& address)
{
    if (address.isEmpty())
        return QDBusConnection(QStringLiteral("vardun-email-none"));
    const QString name = QStringLiteral("vardun-email ") + address;
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (bus.isConnected())
        return bus;
    QDBusConnection::disconnectFromBus(name);
    return QDBusConnection::connectToBus(address, name);
}

// Whether the portal offers e-mail, asked without starting anything: a
// running portal is asked for its Email interface; one that is not running
// counts when the bus can start it (ComposeEmail does). Blocks.
bool portalOffersEmail(const QString& address)
{
    QDBusConnection bus = sessionBus(address);
    if (!bus.isConnected())
        return false;
    QDBusMessage question = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    question << kEmailInterface << QStringLiteral("version");
    question.setAutoStartService(false);
    if (bus.call(question, QDBus::Block, kPortalQuestionTimeoutMs).type() == QDBusMessage::ReplyMessage)
        return true;
    const auto askBus = [&bus](const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(arguments);
        const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalQuestionTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0) : QVariant();
    };
    // Running, it did not answer for Email.
    const QVariant running = askBus(QStringLiteral("NameHasOwner"), {kPortalService});
    if (!running.isValid() || running.toBool())
        return false;
    return askBus(QStringLiteral("ListActivatableNames"), {}).toStringList().contains(kPortalService);
}

// The questions to the bus, one at a time on a thread of their own: a bus
// or portal that hangs holds no window, and the application's pool stays
// free for its own work. Owned by the application, which waits for it.
QThreadPool& emailQuestions()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool(QCoreApplication::instance());
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

QString xdgEmailProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
}

// xdg-email as our child, its output kept for the details of a failure.
void composeWithXdgEmail(const QString& path, std::function<void(const EmailFailure&)> failed)
{
    // xdg-email's exit statuses. With no mail program it tries every
    // browser it knows for the mailto: address and prints each attempt.
    runDesktopTool(
        QStringLiteral("xdg-email"), {QStringLiteral("--attach"), path},
        [](int status) {
            switch (status) {
            case 1:
                return QStringLiteral("xdg-email did not understand its command line.");
            case 2:
                return QStringLiteral("The file to attach does not exist.");
            case 3:
                return QStringLiteral("The desktop has no mail program to write the message with: install one, or "
                                      "set one as the default for e-mail, then try again.");
            case 4:
                return QStringLiteral("The desktop's mail program could not be started: set one as the default for "
                                      "e-mail, then try again.");
            case 5:
                return QStringLiteral(
                    "xdg-email was not allowed to read the file to attach: give your user permission to read it, then try again.");
            default:
                return QStringLiteral("xdg-email ended with status %1.").arg(status);
            }
        },
        std::move(failed));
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
        path_ = path;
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
                failOrFallBack(answer.error());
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

    // A portal the bus started for the call may have no Email interface
    // (no backend offers it): xdg-email then, where it is installed.
    void failOrFallBack(const QDBusError& error)
    {
        const auto type = error.type();
        const bool noEmail = type == QDBusError::UnknownInterface || type == QDBusError::UnknownMethod
                             || type == QDBusError::UnknownObject || type == QDBusError::ServiceUnknown;
        if (noEmail && !xdgEmailProgram().isEmpty()) {
            composeWithXdgEmail(path_, std::exchange(failed_, nullptr));
            deleteLater();
            return;
        }
        fail(error.message());
    }

    void fail(const QString& reason)
    {
        if (auto failed = std::exchange(failed_, nullptr))
            failed({kPortalCommand, reason, {}});
        deleteLater();
    }

    QDBusConnection bus_;
    std::function<void(const EmailFailure&)> failed_;
    QString path_;
    QString watched_;
};

void findEmailWay(QObject* context, std::function<void(EmailWay)> answer)
{
    const EmailWay otherwise = xdgEmailProgram().isEmpty() ? EmailWay::none : EmailWay::xdgEmail;
    // Made, called and released on the caller's thread only.
    auto deliver = std::make_shared<std::function<void(EmailWay)>>(
        [context = QPointer<QObject>(context), answer = std::move(answer)](EmailWay way) {
            if (context)
                answer(way);
        });
    const QString address = sessionBusAddressNow();
    if (address.isEmpty()) {
        QTimer::singleShot(0, context, [deliver, otherwise] { (*deliver)(otherwise); });
        return;
    }
    // The pool outlives its questions: its destruction waits for them.
    QThreadPool* questions = &emailQuestions();
    questions->start([deliver, otherwise, address, questions]() mutable {
        const EmailWay way = portalOffersEmail(address) ? EmailWay::portal : otherwise;
        QMetaObject::invokeMethod(
            questions, [deliver = std::move(deliver), way] { (*deliver)(way); }, Qt::QueuedConnection);
    });
}

void composeEmail(EmailWay way, const QString& path, std::function<void(const EmailFailure&)> failed)
{
    switch (way) {
    case EmailWay::portal: {
        QDBusConnection bus = sessionBus(sessionBusAddressNow());
        if (!bus.isConnected()) {
            failed({kPortalCommand, QStringLiteral("There is no session bus."), {}});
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
                QStringLiteral("Neither the desktop portal nor xdg-email is there to compose a message."),
                {}});
        return;
    }
}

} // namespace vardun::platform

#include "EmailComposer.moc"
