#include "platform/UniqueInstance.h"

#include "platform/AtomicFile.h"
#include "platform/Logger.h"
#include "platform/SessionBus.h"
#include "platform/XdgPaths.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vardun::platform {

namespace {

const QString kApplicationInterface = QStringLiteral("org.freedesktop.Application");
// A request is a list of paths; anything longer is no request of ours.
constexpr qsizetype kRequestLimit = 1 << 20;

const Logger& instanceLog()
{
    static const Logger logger(LogCategory::defaultCategory);
    return logger;
}

std::chrono::milliseconds remainingUntil(const QElapsedTimer& timer, std::chrono::milliseconds timeout)
{
    return std::max(std::chrono::milliseconds(0), timeout - std::chrono::milliseconds(timer.elapsed()));
}

// Runs the event loop for `duration` (the running instance of a test runs
// in this same thread).
void waitOnEventLoop(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

ApplicationBusEndpoint::ApplicationBusEndpoint(UniqueInstance& instance) : instance_(instance) {}

void ApplicationBusEndpoint::Activate(const QVariantMap&)
{
    instance_.receive({});
}

void ApplicationBusEndpoint::Open(const QStringList& uris, const QVariantMap&)
{
    QStringList files;
    for (const QString& uri : uris) {
        const QUrl url(uri);
        if (url.isLocalFile())
            files.append(url.toLocalFile());
        else
            instanceLog().notice("Not a local file, not opened: " + uri.toStdString());
    }
    instance_.receive(files);
}

void ApplicationBusEndpoint::ActivateAction(const QString& actionName, const QVariantList&, const QVariantMap&)
{
    instanceLog().notice("No such application action: " + actionName.toStdString());
}

UniqueInstance::UniqueInstance(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

UniqueInstance::~UniqueInstance()
{
    if (registeredBus_) {
        registeredBus_->interface()->unregisterService(options_.name);
        registeredBus_->unregisterObject(objectPath());
    }
    // The socket goes before the lock, so that the next start to hold the
    // lock finds none.
    if (server_)
        server_->close();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QString UniqueInstance::objectPath() const
{
    QString path = QLatin1Char('/') + options_.name;
    path.replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

UniqueInstance::Claim UniqueInstance::claim(const QStringList& files)
{
    Q_ASSERT(!claimed_);
    claimed_ = true;
    // The running instance has a working folder of its own.
    QStringList absolute;
    for (const QString& file : files)
        absolute.append(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));

    // Without an address, connecting would start a bus that outlives us.
    QDBusConnection bus = options_.bus                            ? *options_.bus
                          : platform::sessionBusAddress().empty() ? QDBusConnection(QStringLiteral("no session bus"))
                                                                  : QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return claimSocket(absolute);
    // A running instance that ends while it is being called leaves the
    // name free for this one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (const auto claim = claimOnBus(bus, absolute))
            return *claim;
    }
    return Claim::failed;
}

std::optional<UniqueInstance::Claim> UniqueInstance::claimOnBus(QDBusConnection& bus, const QStringList& files)
{
    // The object first: a call that comes as soon as the name is ours
    // finds it.
    endpoint_ = std::make_unique<ApplicationBusEndpoint>(*this);
    if (!bus.registerObject(objectPath(), kApplicationInterface, endpoint_.get(),
                            QDBusConnection::ExportScriptableSlots)) {
        instanceLog().error("Could not register " + objectPath().toStdString()
                            + " on the session bus: " + bus.lastError().message().toStdString());
        endpoint_.reset();
        return Claim::primary;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        options_.name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        transport_ = Transport::sessionBus;
        registeredBus_ = bus;
        return Claim::primary;
    }
    bus.unregisterObject(objectPath());
    endpoint_.reset();
    if (!reply.isValid()) {
        // Starts cannot find each other: this one runs on its own.
        instanceLog().error("Could not claim " + options_.name.toStdString()
                            + " on the session bus: " + reply.error().message().toStdString());
        return Claim::primary;
    }
    bool ownerGone = false;
    if (sendOverBus(bus, files, ownerGone)) {
        transport_ = Transport::sessionBus;
        return Claim::handedOver;
    }
    if (ownerGone)
        return std::nullopt;
    return Claim::failed;
}

bool UniqueInstance::sendOverBus(QDBusConnection& bus, const QStringList& files, bool& ownerGone)
{
    QDBusMessage call;
    if (files.isEmpty()) {
        call = QDBusMessage::createMethodCall(options_.name, objectPath(), kApplicationInterface,
                                              QStringLiteral("Activate"));
        call.setArguments({QVariantMap()});
    } else {
        QStringList uris;
        for (const QString& file : files)
            uris.append(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
        call = QDBusMessage::createMethodCall(options_.name, objectPath(), kApplicationInterface,
                                              QStringLiteral("Open"));
        call.setArguments({uris, QVariantMap()});
    }
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, int(options_.timeout.count())));
    if (!watcher.isFinished()) {
        QEventLoop loop;
        connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!watcher.isError())
        return true;
    const QDBusError error = watcher.error();
    ownerGone = error.type() == QDBusError::ServiceUnknown
                || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    instanceLog().error("The running instance did not take the request: " + error.message().toStdString());
    return false;
}

UniqueInstance::Claim UniqueInstance::claimSocket(const QStringList& files)
{
    std::filesystem::path directory = options_.socketDirectory;
    if (directory.empty()) {
        const std::filesystem::path runtime = xdgRuntimeDir();
        if (runtime.empty()) {
            instanceLog().notice("No session bus and no XDG_RUNTIME_DIR: this start runs on its own");
            return Claim::primary;
        }
        directory = runtime / "vardun";
    }
    try {
        createDirectories(directory, 0700);
    } catch (const FileError& e) {
        instanceLog().error("This start runs on its own: " + std::string(e.what()));
        return Claim::primary;
    }
    const std::filesystem::path lockPath = directory / "instance.lock";
    // Not inherited: a program Vardun starts must not keep it running in
    // the eyes of the next start.
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        instanceLog().error("This start runs on its own: cannot open " + lockPath.string() + ": "
                            + std::strerror(errno));
        return Claim::primary;
    }
    socketPath_ = QString::fromStdString((directory / "instance.sock").string());

    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            // The lock is ours, so a socket still there was left by an
            // instance that ended without removing it.
            QLocalServer::removeServer(socketPath_);
            server_ = new QLocalServer(this);
            server_->setSocketOptions(QLocalServer::UserAccessOption);
            if (!server_->listen(socketPath_)) {
                instanceLog().error("Could not listen on " + socketPath_.toStdString() + ": "
                                    + server_->errorString().toStdString());
                return Claim::primary;
            }
            connect(server_, &QLocalServer::newConnection, this, [this] {
                while (QLocalSocket* socket = server_->nextPendingConnection())
                    readRequest(socket);
            });
            transport_ = Transport::localSocket;
            return Claim::primary;
        }
        if (errno != EWOULDBLOCK) {
            instanceLog().error("This start runs on its own: cannot lock " + lockPath.string() + ": "
                                + std::strerror(errno));
            return Claim::primary;
        }
        bool notListening = false;
        if (sendOverSocket(files, std::max(remainingUntil(timer, options_.timeout), std::chrono::milliseconds(100)),
                           notListening)) {
            transport_ = Transport::localSocket;
            ::close(std::exchange(lockFd_, -1));
            return Claim::handedOver;
        }
        if (!notListening || timer.hasExpired(options_.timeout.count()))
            return Claim::failed;
        // The running instance holds the lock but does not listen yet: it
        // is starting.
        waitOnEventLoop(std::chrono::milliseconds(50));
    }
}

bool UniqueInstance::sendOverSocket(const QStringList& files, std::chrono::milliseconds timeout, bool& notListening)
{
    const QByteArray request = QJsonDocument(QJsonObject {{QStringLiteral("files"), QJsonArray::fromStringList(files)}})
                                   .toJson(QJsonDocument::Compact)
                               + '\n';
    QLocalSocket socket;
    QEventLoop loop;
    QByteArray reply;
    bool done = false;
    const auto finish = [&] {
        done = true;
        loop.quit();
    };
    connect(&socket, &QLocalSocket::connected, &loop, [&] { socket.write(request); });
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        reply += socket.readAll();
        if (reply.contains('\n'))
            finish();
    });
    connect(&socket, &QLocalSocket::errorOccurred, &loop, [&](QLocalSocket::LocalSocketError error) {
        notListening = error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
        finish();
    });
    QTimer::singleShot(timeout, &loop, finish);
    socket.connectToServer(socketPath_);
    if (!done)
        loop.exec();
    if (reply.startsWith("ok\n"))
        return true;
    if (!notListening)
        instanceLog().error("The running instance did not take the request on " + socketPath_.toStdString());
    return false;
}

void UniqueInstance::readRequest(QLocalSocket* socket)
{
    socket->setParent(this);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    const auto read = [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf('\n');
        if (end < 0) {
            if (buffer->size() > kRequestLimit)
                socket->abort();
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(buffer->left(end));
        buffer->clear();
        if (!document.isObject()) {
            socket->abort();
            return;
        }
        QStringList files;
        for (const QJsonValue& file : document.object().value(QStringLiteral("files")).toArray()) {
            if (file.isString())
                files.append(file.toString());
        }
        socket->write("ok\n");
        socket->disconnectFromServer();
        receive(files);
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    if (socket->bytesAvailable() > 0)
        read();
}

void UniqueInstance::receive(const QStringList& files)
{
    pending_.append(files);
    if (handler_ && !deliveryScheduled_) {
        deliveryScheduled_ = true;
        QMetaObject::invokeMethod(this, &UniqueInstance::deliverPending, Qt::QueuedConnection);
    }
}

void UniqueInstance::setRequestHandler(RequestHandler handler)
{
    handler_ = std::move(handler);
    if (handler_ && !pending_.isEmpty() && !deliveryScheduled_) {
        deliveryScheduled_ = true;
        QMetaObject::invokeMethod(this, &UniqueInstance::deliverPending, Qt::QueuedConnection);
    }
}

void UniqueInstance::deliverPending()
{
    deliveryScheduled_ = false;
    while (handler_ && !pending_.isEmpty())
        handler_(pending_.takeFirst());
}

} // namespace vardun::platform

#include "moc_UniqueInstance.cpp"
