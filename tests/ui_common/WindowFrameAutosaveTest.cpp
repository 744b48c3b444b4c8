#include "ui_common/WindowFrameAutosave.h"

#include "platform/UserDefaults.h"

#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace vardun {
namespace {

TEST(WindowFrameAutosaveTest, AWindowWhoseAutosaveWentHoldsNoNameAndMayTakeOneAgain)
{
    const QString name = QStringLiteral("Autosave Gone");
    QWidget window;
    ASSERT_TRUE(setWindowFrameAutosaveName(window, name));
    ASSERT_EQ(windowFrameAutosaveName(window), name);

    // The autosave is the window's only child: children go before their
    // parent while it is destroyed, and the window's property stays behind.
    const QList<QObject*> children = window.findChildren<QObject*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 1);
    delete children.front();
    EXPECT_TRUE(windowFrameAutosaveName(window).isEmpty());

    EXPECT_TRUE(setWindowFrameAutosaveName(window, name)) << "the name's holder is the window itself";
    EXPECT_EQ(windowFrameAutosaveName(window), name);
    EXPECT_TRUE(setWindowFrameAutosaveName(window, QString()));
    EXPECT_TRUE(windowFrameAutosaveName(window).isEmpty());
}

// A frame saved on a screen unplugged since (here: far past the only one)
// comes back where it can be reached, whole.
TEST(WindowFrameAutosaveTest, AFrameLeftWhereNoScreenIsNowComesBackOnTheScreen)
{
    const QString name = QStringLiteral("Off Screen");
    QWidget window;
    ASSERT_NE(window.screen(), nullptr);
    const QRect screen = window.screen()->availableGeometry();
    {
        QWidget left;
        left.setGeometry(screen.right() + 2000, screen.bottom() + 1500, 300, 200);
        platform::UserDefaults::standard().set(windowFrameDefaultsKey(name),
                                               QString::fromLatin1(left.saveGeometry().toBase64()));
    }
    ASSERT_TRUE(setWindowFrameAutosaveName(window, name));
    EXPECT_EQ(window.size(), QSize(300, 200));
    EXPECT_TRUE(screen.contains(window.geometry())) << window.geometry().x() << "," << window.geometry().y();
    setWindowFrameAutosaveName(window, QString());
    platform::UserDefaults::standard().remove(windowFrameDefaultsKey(name));
}

} // namespace
} // namespace vardun
