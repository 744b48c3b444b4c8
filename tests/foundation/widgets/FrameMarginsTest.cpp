#include "foundation/widgets/Windows.h"
#include "tests/support/ApplicationX11.h"
#include "tests/support/OpenboxUnderTest.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QMargins& m, std::ostream* os)
{
    *os << "(left " << m.left() << ", top " << m.top() << ", right " << m.right() << ", bottom " << m.bottom() << ")";
}
QT_END_NAMESPACE

namespace vardun {
namespace {

using testing::applicationConnection;
using testing::isMapped;

// On an X server of its own (tests/foundation/widgets/CMakeLists.txt),
// scaled by two as a high-density screen is: X's pixels are not the
// windows' there.
class FrameMarginsOnADisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            VARDUN_SKIP_BY_DESIGN() << "offscreen, no window manager is asked";
        ASSERT_NE(applicationConnection(), nullptr);
    }

    // What `known` was called with, once it was.
    std::optional<std::optional<QMargins>> told;
    int answers = 0;
    std::function<void(std::optional<QMargins>)> known()
    {
        return [this](std::optional<QMargins> margins) {
            told = margins;
            ++answers;
        };
    }
};

// The frame openbox tells is the frame the window gets as it shows, in the
// window's own pixels, as Qt gives the window's frame.
TEST_F(FrameMarginsOnADisplay, TheToldFrameIsTheOneTheWindowGetsInItsOwnPixels)
{
    if (const auto missing = testing::notInstalled({"openbox"}); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
    testing::OpenboxUnderTest openbox(qEnvironmentVariable("DISPLAY"));
    QWidget probe;
    probe.resize(120, 80);
    probe.show();
    ASSERT_TRUE(testing::spinUntil([&] {
        return !openbox.running() || !probe.windowHandle()->frameMargins().isNull();
    })) << "openbox framed no window";
    ASSERT_TRUE(openbox.running()) << "openbox ended at start";

    QWidget window;
    window.resize(200, 120);
    ASSERT_TRUE(askFrameMargins(window, known()));
    ASSERT_EQ(window.devicePixelRatioF(), 2.0) << "the suite runs at QT_SCALE_FACTOR=2";
    ASSERT_TRUE(testing::spinUntil([&] { return told.has_value(); }));
    ASSERT_TRUE(told->has_value()) << "openbox answered nothing in time";
    EXPECT_FALSE(isMapped(window)) << "told before the window is mapped";
    EXPECT_GT((*told)->top(), 0) << "a title bar";

    window.show();
    ASSERT_TRUE(testing::spinUntil([&] { return !window.windowHandle()->frameMargins().isNull(); }));
    EXPECT_TRUE(
        testing::spinUntil([&] { return window.windowHandle()->frameMargins() == **told; }, testing::kFollowUpLimit));
    EXPECT_EQ(**told, window.windowHandle()->frameMargins());
    EXPECT_EQ(answers, 1);
}

} // namespace
} // namespace vardun
