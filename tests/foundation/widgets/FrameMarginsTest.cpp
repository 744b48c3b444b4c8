#include "foundation/widgets/Windows.h"
#include "tests/support/ApplicationX11.h"
#include "tests/support/OpenboxUnderTest.h"
#include "tests/support/TestSupport.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <functional>
#include <memory>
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
using testing::atomNamed;
using testing::isMapped;
using testing::SilentWindowManager;

// Hears the changes of windows' properties among the application's events,
// after the filters installed after it (Qt asks the last installed first).
class PropertyChanges final : public QAbstractNativeEventFilter {
public:
    explicit PropertyChanges(std::function<void(xcb_window_t window, xcb_atom_t property)> heard)
        : heard_(std::move(heard))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~PropertyChanges() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    PropertyChanges(const PropertyChanges&) = delete;
    PropertyChanges& operator=(const PropertyChanges&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (eventType == "xcb_generic_event_t" && (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY) {
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            heard_(change->window, change->atom);
        }
        return false;
    }

private:
    std::function<void(xcb_window_t, xcb_atom_t)> heard_;
};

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

// A manager that offers to tell and never does: the window goes without
// its frame once the patience is over.
TEST_F(FrameMarginsOnADisplay, AFrameNeverToldIsGoneWithout)
{
    SilentWindowManager manager;
    QWidget window;
    ASSERT_TRUE(askFrameMargins(window, known()));
    ASSERT_TRUE(testing::spinUntil([&] { return told.has_value(); }));
    EXPECT_EQ(*told, std::nullopt);
    EXPECT_FALSE(window.isVisible());
}

// Shown by another before the answer (a quit's question brings its window
// forward), the window goes without it: told as it shows, before it is
// mapped, and not again once the answer comes.
TEST_F(FrameMarginsOnADisplay, AWindowShownBeforeTheAnswerIsToldAsItShowsBeforeItIsMapped)
{
    SilentWindowManager manager;
    QWidget window;
    window.resize(200, 120);
    std::optional<bool> mappedWhenTold;
    ASSERT_TRUE(askFrameMargins(window, [&](std::optional<QMargins> margins) {
        known()(margins);
        mappedWhenTold = isMapped(window);
    }));
    window.show();
    ASSERT_TRUE(told.has_value()) << "not told as it shows";
    EXPECT_EQ(*told, std::nullopt);
    EXPECT_EQ(mappedWhenTold, false);

    bool answerHeard = false;
    const xcb_window_t id = window.windowHandle()->winId();
    const PropertyChanges changes([&](xcb_window_t changed, xcb_atom_t property) {
        answerHeard = answerHeard || (changed == id && property == atomNamed("_NET_FRAME_EXTENTS"));
    });
    SilentWindowManager::answer(id);
    ASSERT_TRUE(testing::spinUntil([&] { return answerHeard; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 1);
}

// A window gone before its question is told (a quit, a close) takes the
// question with it: the answer, heard or not yet, and the end of the
// patience tell nothing, and read nothing of the window.
TEST_F(FrameMarginsOnADisplay, AWindowGoneBeforeItIsToldHearsNothing)
{
    SilentWindowManager manager;
    const struct {
        const char* when;
        bool afterHearing; // Its answer heard, the call telling it waiting.
    } rows[] = {
        {"before its answer comes", false},
        {"after its answer was heard, before it is told", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.when);
        told.reset();
        auto window = std::make_unique<QWidget>();
        xcb_window_t id = XCB_WINDOW_NONE;
        bool answerHeard = false;
        // Installed first: it hears the answer after the question has.
        const PropertyChanges changes([&](xcb_window_t changed, xcb_atom_t property) {
            if (changed != id || property != atomNamed("_NET_FRAME_EXTENTS"))
                return;
            answerHeard = true;
            if (row.afterHearing)
                window.reset();
        });
        ASSERT_TRUE(askFrameMargins(*window, known()));
        id = static_cast<xcb_window_t>(window->windowHandle()->winId());
        SilentWindowManager::answer(id);
        if (!row.afterHearing)
            window.reset();
        ASSERT_TRUE(testing::spinUntil([&] { return answerHeard; }));
        EXPECT_EQ(window, nullptr);
        // Beyond the patience a question left behind would have.
        bool patienceOver = false;
        QTimer::singleShot(2 * kFrameAnswerPatienceMs, [&] { patienceOver = true; });
        ASSERT_TRUE(testing::spinUntil([&] { return patienceOver; }));
        EXPECT_FALSE(told.has_value());
    }
}

} // namespace
} // namespace vardun
