#include "platform/FrameExtentsRequest.h"
#include "tests/platform/OwnXServer.h"
#include "tests/support/OpenboxUnderTest.h"
#include "tests/support/TestSupport.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace vardun::platform {
namespace {

// A client of the test's server as the application is one: the events it
// reads go to the native event filters, as Qt's event loop hands them on.
class Client {
public:
    explicit Client(const QString& display)
    {
        int screenNumber = 0;
        connection_ = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
        if (xcb_connection_has_error(connection_))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem > 0)
            screen_ = screens.data;
    }
    ~Client() { xcb_disconnect(connection_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    bool connected() const { return screen_ != nullptr; }

    // A top-level window, not mapped, hearing none of its events.
    xcb_window_t makeWindow()
    {
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, 30, 40, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
        xcb_flush(connection_);
        return window;
    }
    void map(xcb_window_t window)
    {
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
    }
    // Hands the events read so far to the application's native event
    // filters, then runs what they queued.
    void dispatch()
    {
        hear();
        QCoreApplication::processEvents();
    }
    // Only hands them to the filters: what they queued waits.
    void hear()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            qintptr result = 0;
            QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", event, &result);
            std::free(event);
        }
    }

    std::vector<std::uint32_t> property(xcb_window_t window, const char* name, xcb_atom_t type)
    {
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        if (!atom)
            return {};
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, atom->atom, type, 0, 64), nullptr);
        std::free(atom);
        std::vector<std::uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }
    // Whether the window manager has put `window` into a frame of its own.
    bool framed(xcb_window_t window)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        const bool inFrame = tree && tree->parent != screen_->root;
        std::free(tree);
        return inFrame;
    }
    xcb_window_t root() const { return screen_->root; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr; // Not owned: the connection's setup.
};

class FrameExtentsRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = vardun::testing::notInstalled({"Xvfb", "xdotool", "openbox"}); !missing.empty())
            VARDUN_SKIP_NOT_INSTALLED() << missing;
        ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not name its display";
        client.emplace(server.display());
        ASSERT_TRUE(client->connected()) << "no connection to " << server.display().toStdString();
    }
    // Openbox names itself on the root window before it hears what comes
    // there: it has the screen once it frames a window.
    void startWindowManager()
    {
        manager.emplace(server.display());
        const xcb_window_t probe = client->makeWindow();
        client->map(probe);
        ASSERT_TRUE(testing::spinUntil([&] {
            client->dispatch();
            return !manager->running() || client->framed(probe);
        }));
        ASSERT_TRUE(manager->running()) << "openbox ended at start";
    }

    OwnXServer server;
    std::optional<Client> client;
    std::optional<testing::OpenboxUnderTest> manager;
};

// The frame told before the window is mapped is the one the window manager
// puts around it as it maps it; a request let go first tells nothing.
TEST_F(FrameExtentsRequestTest, TheWindowManagerTellsTheFrameOfAWindowToComeAsItFramesIt)
{
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    const xcb_window_t window = client->makeWindow();
    std::optional<QMargins> told;
    int answers = 0;
    auto request = requestFrameExtents(client->connection(), window, [&](QMargins frame) {
        told = frame;
        ++answers;
    });
    ASSERT_NE(request, nullptr);
    const xcb_window_t dropped = client->makeWindow();
    bool droppedAnswered = false;
    auto droppedRequest = requestFrameExtents(client->connection(), dropped, [&](QMargins) { droppedAnswered = true; });
    ASSERT_NE(droppedRequest, nullptr);
    droppedRequest.reset();
    ASSERT_TRUE(testing::spinUntil([&] {
        client->dispatch();
        return told.has_value();
    }));
    EXPECT_GT(told->top(), 0) << "a title bar";
    EXPECT_FALSE(client->framed(window)) << "told before it is mapped";

    client->map(window);
    ASSERT_TRUE(testing::spinUntil([&] {
        client->dispatch();
        return client->framed(window);
    }));
    // Left, right, top, bottom.
    const std::vector<std::uint32_t> framed = client->property(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    ASSERT_EQ(framed.size(), 4u);
    EXPECT_EQ(*told, QMargins(static_cast<int>(framed[0]), static_cast<int>(framed[2]), static_cast<int>(framed[1]),
                              static_cast<int>(framed[3])));
    EXPECT_EQ(answers, 1) << "told once, whatever changes the frame after";
    EXPECT_FALSE(droppedAnswered);
}

// A request let go after its answer was heard, while the call telling it
// waits in the event loop, tells nothing; another request's answer, heard
// alongside, is told.
TEST_F(FrameExtentsRequestTest, ARequestLetGoWhileItsAnswerWaitsToBeToldTellsNothing)
{
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    const xcb_window_t kept = client->makeWindow();
    const xcb_window_t dropped = client->makeWindow();
    std::optional<QMargins> keptTold;
    bool droppedTold = false;
    auto keptRequest = requestFrameExtents(client->connection(), kept, [&](QMargins frame) { keptTold = frame; });
    auto droppedRequest = requestFrameExtents(client->connection(), dropped, [&](QMargins) { droppedTold = true; });
    ASSERT_NE(keptRequest, nullptr);
    ASSERT_NE(droppedRequest, nullptr);
    // Both answers heard, and nothing run of what that queued: the event
    // loop does not run. Each answer's property read back comes after the
    // change's event, which the connection then holds.
    const auto answered = [&](xcb_window_t window) {
        return client->property(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).size() == 4;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!(answered(kept) && answered(dropped)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(answered(kept) && answered(dropped)) << "openbox did not answer";
    client->hear();
    ASSERT_FALSE(keptTold.has_value()) << "told from within the event filtering";

    droppedRequest.reset();
    ASSERT_TRUE(testing::spinUntil([&] {
        client->dispatch();
        return keptTold.has_value();
    }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(droppedTold);
}

// Without a window manager, before one ran or after it ended, nobody is
// asked, and nothing is waited for.
TEST_F(FrameExtentsRequestTest, NothingIsAskedWithoutAWindowManager)
{
    const auto never = [](QMargins) { ADD_FAILURE() << "told a frame"; };
    EXPECT_EQ(requestFrameExtents(client->connection(), client->makeWindow(), never), nullptr) << "none ever ran";
    EXPECT_EQ(requestFrameExtents(nullptr, client->makeWindow(), never), nullptr) << "no connection";

    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    manager->stop();
    EXPECT_EQ(requestFrameExtents(client->connection(), client->makeWindow(), never), nullptr) << "it ended";
    client->dispatch();
}

} // namespace
} // namespace vardun::platform
