#include "shell/GlobalShortcut.h"
#include "tests/shell/FakeGlobalHotKey.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using platform::HotKeyGrab;
using testing::FakeGlobalHotKey;

const QKeyCombination kCombination = Qt::ControlModifier | Qt::AltModifier | Qt::Key_V;

TEST(GlobalShortcutTest, ARefusedCombinationHasANoteUntilAGrabSucceeds)
{
    const struct {
        HotKeyGrab answer;
        const char* note;
    } cases[] = {
        {HotKeyGrab::grabbed, ""},
        {HotKeyGrab::taken, kGlobalShortcutTakenNote},
        {HotKeyGrab::noKey, kGlobalShortcutNoKeyNote},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        auto fake = std::make_shared<FakeGlobalHotKey::Shared>();
        int activations = 0;
        GlobalShortcut shortcut(std::make_unique<FakeGlobalHotKey>(fake), [&] { ++activations; });
        std::vector<GlobalShortcut::State> seen;
        auto subscription = shortcut.statePublisher().sink([&](const GlobalShortcut::State& s) { seen.push_back(s); });
        ASSERT_EQ(seen.size(), 1u) << "the current state at once";
        EXPECT_EQ(seen[0], GlobalShortcut::State {});

        fake->answer = c.answer;
        shortcut.setCombination(kCombination);
        EXPECT_EQ(fake->asked, std::vector {kCombination});
        EXPECT_EQ(shortcut.state().note, QString::fromLatin1(c.note));
        EXPECT_TRUE(shortcut.state().unavailableReason.isEmpty());
        EXPECT_EQ(seen.size(), c.answer == HotKeyGrab::grabbed ? 1u : 2u) << "a change only";

        // Another combination the desktop lets us have clears the note.
        fake->answer = HotKeyGrab::grabbed;
        shortcut.setCombination(Qt::ControlModifier | Qt::Key_F5);
        EXPECT_EQ(shortcut.state(), GlobalShortcut::State {});
        EXPECT_EQ(seen.back(), GlobalShortcut::State {});

        fake->hotKey->onActivated();
        EXPECT_EQ(activations, 1);
    }
}

TEST(GlobalShortcutTest, OnlyARefusedCombinationIsTriedAgain)
{
    auto fake = std::make_shared<FakeGlobalHotKey::Shared>();
    GlobalShortcut shortcut(std::make_unique<FakeGlobalHotKey>(fake), {});
    shortcut.setCombination(kCombination);
    shortcut.retryIfRefused();
    EXPECT_EQ(fake->asked.size(), 1u) << "held: nothing to try";

    fake->answer = HotKeyGrab::taken;
    shortcut.setCombination(kCombination);
    shortcut.retryIfRefused();
    EXPECT_EQ(fake->asked, std::vector(3, kCombination));
    EXPECT_EQ(shortcut.state().note, QString::fromLatin1(kGlobalShortcutTakenNote)) << "still held elsewhere";

    // The other program let go.
    fake->answer = HotKeyGrab::grabbed;
    shortcut.retryIfRefused();
    EXPECT_EQ(fake->asked, std::vector(4, kCombination));
    EXPECT_TRUE(shortcut.state().note.isEmpty());
}

TEST(GlobalShortcutTest, ADesktopWithoutGlobalShortcutsSaysWhyAndNothingElse)
{
    testing::ScopedLogCapture log;
    GlobalShortcut shortcut(platform::makeUnavailableGlobalHotKey(QStringLiteral("No hot keys here.")), {});
    const GlobalShortcut::State unavailable {QStringLiteral("No hot keys here."), {}};
    EXPECT_EQ(shortcut.state(), unavailable);
    shortcut.setCombination(kCombination);
    shortcut.retryIfRefused();
    EXPECT_EQ(shortcut.state(), unavailable) << "no note under the reason";
}

// A stored Escape or letter (an older recorder took them) would be taken from
// every program: it is let go of and said, never grabbed.
TEST(GlobalShortcutTest, ACombinationWithoutCtrlAltOrSuperIsNeverGrabbed)
{
    auto fake = std::make_shared<FakeGlobalHotKey::Shared>();
    GlobalShortcut shortcut(std::make_unique<FakeGlobalHotKey>(fake), {});
    const QKeyCombination held = Qt::ControlModifier | Qt::Key_F5;
    shortcut.setCombination(held);
    for (const QKeyCombination refused :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::Key_A), Qt::ShiftModifier | Qt::Key_A,
          QKeyCombination(Qt::Key_Backspace), QKeyCombination(Qt::ControlModifier, Qt::Key_Control)}) {
        fake->asked.clear();
        shortcut.setCombination(refused);
        EXPECT_EQ(fake->asked, std::vector {QKeyCombination()}) << "only let go of";
        EXPECT_EQ(shortcut.state().note, QString::fromLatin1(kGlobalShortcutNeedsModifierNote));
        shortcut.retryIfRefused();
        EXPECT_EQ(fake->asked.size(), 1u) << "nothing to try again";
        shortcut.setCombination(held);
    }
    for (const QKeyCombination usable : {QKeyCombination(Qt::Key_F12), Qt::ShiftModifier | Qt::Key_F1,
                                         Qt::AltModifier | Qt::Key_A, Qt::MetaModifier | Qt::Key_Escape}) {
        fake->asked.clear();
        shortcut.setCombination(usable);
        EXPECT_EQ(fake->asked, std::vector {usable});
        EXPECT_TRUE(shortcut.state().note.isEmpty());
    }
}

TEST(GlobalShortcutTest, ItsFollowersAreToldWhenItGoes)
{
    bool finished = false;
    AnyCancellable subscription;
    {
        GlobalShortcut shortcut(std::make_unique<FakeGlobalHotKey>(std::make_shared<FakeGlobalHotKey::Shared>()), {});
        subscription = shortcut.statePublisher().sink([](const GlobalShortcut::State&) {},
                                                      [&](const Completion& c) { finished = c.isFinished(); });
    }
    EXPECT_TRUE(finished);
}

} // namespace
} // namespace vardun
