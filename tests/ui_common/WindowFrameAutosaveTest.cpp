#include "ui_common/WindowFrameAutosave.h"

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

} // namespace
} // namespace vardun
