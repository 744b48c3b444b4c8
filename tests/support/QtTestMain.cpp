#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

#include <cstdlib>

// Tests run on the main thread of a QCoreApplication, so that timers, queued
// calls and the main scheduler behave as they do in the application. HOME
// and the XDG folders point into a temporary folder: no test may touch the
// files of the user who runs it.
int main(int argc, char** argv)
{
    vardun::testing::TemporaryDirectory home;
    ::setenv("HOME", home.path().c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const auto dir = home.path() / name;
        std::filesystem::create_directories(dir);
        ::setenv(name, dir.c_str(), 1);
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
