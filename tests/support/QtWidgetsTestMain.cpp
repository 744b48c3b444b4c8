#include "tests/support/TestSupport.h"

#include <QApplication>
#include <gmock/gmock.h>

#include <cstdlib>

// The main() of test programs that make widgets: as QtTestMain.cpp, under a
// QApplication. Offscreen unless the environment names a platform (ctest's
// test discovery runs the program without the tests' environment), so no
// display is needed.
int main(int argc, char** argv)
{
    vardun::testing::TemporaryDirectory home;
    vardun::testing::isolateFromUserEnvironment(home.path());
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
