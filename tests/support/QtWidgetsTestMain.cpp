#include "foundation/widgets/Images.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <gmock/gmock.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

// The main() of test programs that make widgets: as QtTestMain.cpp, under a
// QApplication. Offscreen unless the environment names a platform (ctest's
// test discovery runs the program without the tests' environment), so no
// display is needed. Web views (the code editor) render in software, and
// without Chromium's sandbox when the tests run as root (CI), which it
// refuses otherwise. The images are the program's own, and the icon theme
// is the fallback one whatever the desktop has.
int main(int argc, char** argv)
{
    vardun::testing::TestHome home;
    vardun::testing::isolateFromUserEnvironment(home.path());
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
    if (flags.find("--disable-gpu") == std::string::npos)
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The windows' images as the program has them, on the fallback theme.
    vardun::installImages();
    ::testing::InitGoogleMock(&argc, argv);
    const int status = vardun::testing::runAllTests();
    vardun::testing::runEndOfTestsWork();
    return status;
}
