#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

#include <cstdlib>

// Tests run on the main thread of a QCoreApplication, so that timers, queued
// calls and the main scheduler behave as they do in the application. HOME
// and the XDG folders point into a temporary folder: no test may touch the
// files, the session bus or the keyring of the user who runs it.
int main(int argc, char** argv)
{
    vardun::testing::TemporaryDirectory home;
    ::setenv("HOME", home.path().c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const auto dir = home.path() / name;
        std::filesystem::create_directories(dir);
        ::setenv(name, dir.c_str(), 1);
    }
    // No test reaches the user's session bus (and through it the keyring)
    // unless it starts a private one.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto runtime = home.path() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
