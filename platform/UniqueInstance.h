#pragma once

#include "platform/Identifiers.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace vardun::platform {

class UniqueInstance;

// The freedesktop Application interface of the running instance on the
// session bus: Open hands over files (as URIs), Activate asks for the front
// window. Its slots are called by Qt D-Bus.
class ApplicationBusEndpoint final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationBusEndpoint(UniqueInstance& instance);

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void ActivateAction(const QString& actionName, const QVariantList& parameter,
                                     const QVariantMap& platformData);

private:
    UniqueInstance& instance_;
};

// How a UniqueInstance finds the running one.
struct UniqueInstanceOptions {
    // The bus name; the object path is made of it.
    QString name = QString::fromLatin1(kApplicationIdentifier);
    // The bus to claim the name on; none: the session bus, when there is
    // one (platform::sessionBusAddress()) and it answers. A bus that is not
    // connected means the socket.
    std::optional<QDBusConnection> bus;
    // The socket's folder; empty: $XDG_RUNTIME_DIR/vardun (without
    // $XDG_RUNTIME_DIR and a bus, every start runs on its own).
    std::filesystem::path socketDirectory;
    // How long a later start waits for the running instance to answer,
    // or to listen when it is starting itself.
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

// One running instance of the application per user. The first start claims
// it; a later start hands its files to that one and ends (with no files it
// asks for the running instance's front window). With a session bus the
// claim is the bus name (the application identifier) and the hand-over a
// call of the freedesktop Application interface at the name's object path
// ("/com/vardunapp/Vardun"); without one, a socket in
// $XDG_RUNTIME_DIR/vardun whose lock file is held by the running instance
// for its lifetime, so that the socket a crashed instance left behind is
// taken over by the next start. Main thread only; waiting for the running
// instance's answer runs the event loop.
class UniqueInstance final : public QObject {
    Q_OBJECT

public:
    enum class Transport { sessionBus, localSocket, none };
    enum class Claim {
        // This process is the running instance.
        primary,
        // The running instance took the files; this process may end.
        handedOver,
        // Another instance runs but did not answer in time.
        failed,
    };

    using Options = UniqueInstanceOptions;

    explicit UniqueInstance(Options options = {}, QObject* parent = nullptr);
    ~UniqueInstance() override;

    // Makes this process the running instance, or hands `files` (paths,
    // made absolute against the working folder) to the running one. Once.
    Claim claim(const QStringList& files);
    Transport transport() const { return transport_; }
    // The object path on the bus ("/com/vardunapp/Vardun").
    QString objectPath() const;
    // The socket's path, empty unless the transport is the socket.
    QString socketPath() const { return socketPath_; }

    // What a later start asks of the running instance: its files to open,
    // none to bring the front window forward. Called on the main loop, in
    // the order the requests came; those that came before there was a
    // handler wait for it.
    using RequestHandler = std::function<void(const QStringList& files)>;
    void setRequestHandler(RequestHandler handler);

private:
    friend class ApplicationBusEndpoint;

    // A request taken: the answer goes to the later start at once, the
    // request to the handler from the event loop.
    void receive(const QStringList& files);
    void deliverPending();

    std::optional<Claim> claimOnBus(QDBusConnection& bus, const QStringList& files);
    Claim claimSocket(const QStringList& files);
    bool sendOverBus(QDBusConnection& bus, const QStringList& files, bool& ownerGone);
    bool sendOverSocket(const QStringList& files, std::chrono::milliseconds timeout, bool& notListening);
    void readRequest(QLocalSocket* socket);

    Options options_;
    Transport transport_ = Transport::none;
    bool claimed_ = false;
    std::unique_ptr<ApplicationBusEndpoint> endpoint_;
    std::optional<QDBusConnection> registeredBus_;
    QLocalServer* server_ = nullptr; // Owned as a child.
    QString socketPath_;
    int lockFd_ = -1;
    RequestHandler handler_;
    QList<QStringList> pending_;
    bool deliveryScheduled_ = false;
};

} // namespace vardun::platform
