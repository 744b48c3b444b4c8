#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

// Tests run on the main thread of a QCoreApplication, so that timers, queued
// calls and the main scheduler behave as they do in the application. HOME
// and the XDG folders point into a temporary folder.
int main(int argc, char** argv)
{
    vardun::testing::TestHome home;
    vardun::testing::isolateFromUserEnvironment(home.path());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    const int status = vardun::testing::runAllTests();
    vardun::testing::runEndOfTestsWork();
    return status;
}
