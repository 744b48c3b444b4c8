#include "foundation/widgets/Images.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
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
namespace {

// QTest's release of a modifier key carries that modifier, as X's does, but
// Qt takes the held modifiers from the last key event it saw: after a
// simulated Shift+key, Qt believes Shift is still held, and a later test's
// selection extends instead of replacing. Each test starts with no key held.
class HeldKeysReleased final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (QGuiApplication::keyboardModifiers() == Qt::NoModifier)
            return;
        QWidget receiver;
        QTest::keyRelease(&receiver, Qt::Key_Shift, Qt::NoModifier);
    }
};

} // namespace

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
    ::testing::UnitTest::GetInstance()->listeners().Append(new HeldKeysReleased);
    const int status = vardun::testing::runAllTests();
    vardun::testing::runEndOfTestsWork();
    return status;
}
