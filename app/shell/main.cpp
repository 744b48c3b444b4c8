#include "foundation/settings_keys/Keys.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"
#include "platform/XdgPaths.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// Ctrl+C and `kill` end the event loop normally, so that everything the
// process holds is released in order.
void quitOnTerminationSignals(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vardun"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("vardunapp.com"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARDUN_VERSION));
    vardun::platform::Logger::setDefaultSubsystem(vardun::platform::kApplicationIdentifier);
    quitOnTerminationSignals(app);

    using vardun::Keys;
    const auto port = Keys::httpProxyPort().get();
    std::printf("Vardun %s\n", VARDUN_VERSION);
    std::printf("Preferences: %s\n", vardun::platform::preferencesFile().c_str());
    std::printf("Proxy port setting: %lld%s\n", static_cast<long long>(port),
                Keys::httpProxyAutoAssignPort().get() ? " (auto-assigned)" : "");
    std::printf("The proxy listener and the windows are not built yet. Press Ctrl+C to quit.\n");
    std::fflush(stdout);
    vardun::platform::Logger("Default").notice("Vardun started");

    const int status = app.exec();
    vardun::platform::Logger("Default").notice("Vardun stopped");
    return status;
}
