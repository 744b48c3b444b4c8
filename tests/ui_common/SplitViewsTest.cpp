#include "platform/UserDefaults.h"
#include "tests/ui_common/ActiveWindow.h"
#include "tests/ui_common/DragDivider.h"
#include "ui_common/PanesSplitView.h"
#include "ui_common/SplitViewAutosave.h"
#include "ui_common/WindowSplitView.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::activate;
using testing::dragDivider;

TEST(SplitViewsTest, DividerPositionsAreSavedUnderTheAutosaveNameAndRestored)
{
    const QString name = QStringLiteral("FlowsSplitView");
    platform::UserDefaults::standard().remove(name);
    QList<int> dragged;
    {
        PanesView split(Qt::Horizontal);
        split.addWidget(new QLabel(QStringLiteral("list")));
        split.addWidget(new QLabel(QStringLiteral("inspector")));
        split.resize(600, 300);
        setSplitViewAutosaveName(split, name);
        split.show();
        QApplication::processEvents();
        ASSERT_FALSE(platform::UserDefaults::standard().object(name)) << "nothing is written before a move";
        int writes = 0;
        const auto observation = platform::UserDefaults::standard().observe({name},
                                                                            [&writes](const QString&) { ++writes; });
        dragDivider(split, 1, 150);
        EXPECT_EQ(writes, 1) << "a drag of several moves is saved once, when the divider is let go";
        dragged = split.sizes();
        ASSERT_EQ(dragged.value(0), 150);
        EXPECT_EQ(splitViewAutosaveName(split), name);
    }
    const std::optional<QVariant> stored = platform::UserDefaults::standard().object(name);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->typeId(), QMetaType::QString);

    // Named before its panes exist: restored when first shown.
    PanesView restored(Qt::Horizontal);
    setSplitViewAutosaveName(restored, name);
    restored.addWidget(new QLabel(QStringLiteral("list")));
    restored.addWidget(new QLabel(QStringLiteral("inspector")));
    restored.resize(600, 300);
    restored.show();
    QApplication::processEvents();
    EXPECT_EQ(restored.sizes(), dragged);

    // Another name reads nothing and leaves the sizes to the splitter.
    PanesView other(Qt::Horizontal);
    other.addWidget(new QLabel);
    other.addWidget(new QLabel);
    setSplitViewAutosaveName(other, QStringLiteral("SessionWindowSplitView"));
    other.resize(600, 300);
    other.show();
    QApplication::processEvents();
    EXPECT_NE(other.sizes().value(0), 150);
    platform::UserDefaults::standard().remove(name);
}

TEST(SplitViewsTest, CollapseQuestionsOfPanes)
{
    PanesView empty;
    EXPECT_TRUE(empty.allPanes().isEmpty());
    EXPECT_TRUE(empty.areAllPanesVisible());
    EXPECT_FALSE(empty.isFirstPaneCollapsed());
    EXPECT_FALSE(empty.isLastPaneCollapsed());

    PanesView split(Qt::Vertical);
    QLabel* panes[3];
    for (QLabel*& pane : panes)
        split.addWidget(pane = new QLabel(QStringLiteral("pane")));
    split.resize(300, 600);
    split.show();
    QApplication::processEvents();
    EXPECT_EQ(split.allPanes(), (QList<QWidget*> {panes[0], panes[1], panes[2]}));
    EXPECT_TRUE(split.areAllPanesVisible());

    struct Case {
        QList<int> sizes;
        bool allVisible, firstCollapsed, lastCollapsed;
    };
    for (const Case& c : {Case {{200, 0, 400}, false, false, false}, Case {{0, 300, 300}, false, true, false},
                          Case {{300, 300, 0}, false, false, true}, Case {{200, 200, 200}, true, false, false}}) {
        split.setSizes(c.sizes);
        EXPECT_EQ(split.areAllPanesVisible(), c.allVisible) << c.sizes.value(0) << "," << c.sizes.value(1);
        EXPECT_EQ(split.isFirstPaneCollapsed(), c.firstCollapsed) << c.sizes.value(0);
        EXPECT_EQ(split.isLastPaneCollapsed(), c.lastCollapsed) << c.sizes.value(2);
    }
    panes[1]->hide();
    EXPECT_FALSE(split.areAllPanesVisible()) << "a hidden pane counts as collapsed";
    panes[1]->show();

    // The pane list follows added and removed panes.
    auto* added = new QLabel;
    split.addWidget(added);
    EXPECT_EQ(split.allPanes().size(), 4);
    EXPECT_EQ(split.allPanes().last(), added);
    delete panes[0];
    EXPECT_EQ(split.allPanes(), (QList<QWidget*> {panes[1], panes[2], added}));
    EXPECT_FALSE(split.roundsPanesThickness());

    PanesView single;
    auto* only = new QLabel;
    single.addWidget(only);
    single.resize(100, 100);
    single.show();
    QApplication::processEvents();
    only->hide();
    EXPECT_TRUE(single.isFirstPaneCollapsed());
    EXPECT_TRUE(single.isLastPaneCollapsed());
}

TEST(SplitViewsTest, DrawnDividersLineUpWithTheirDividersAndFollowCollapseAndWindow)
{
    QMainWindow window;
    auto* split = new LegacyWindowSplitView(Qt::Horizontal);
    split->setHandleWidth(5);
    for (int i = 0; i < 3; ++i)
        split->addWidget(new QLabel(QStringLiteral("pane")));
    window.setCentralWidget(split);
    window.resize(900, 400);
    activate(window);
    ASSERT_EQ(QApplication::activeWindow(), &window);

    QList<RealSplitDividerView*> dividers;
    for (int i = 0; i < split->count(); ++i)
        dividers.append(qobject_cast<RealSplitDividerView*>(split->handle(i)));
    ASSERT_TRUE(std::all_of(dividers.begin(), dividers.end(), [](auto* d) { return d != nullptr; }));
    EXPECT_FALSE(dividers[0]->isLineShown()) << "the splitter never shows its first handle";
    for (int i = 1; i < 3; ++i) {
        RealSplitDividerView* divider = dividers[i];
        EXPECT_TRUE(divider->isLineShown());
        const QRect line = divider->lineRect();
        EXPECT_EQ(line.width(), 1);
        EXPECT_EQ(line.height(), split->height());
        EXPECT_EQ(divider->mapTo(split, line.topRight()).x(), divider->geometry().right()) << "along the trailing edge";
        EXPECT_EQ(divider->alphaValue(), 1.0);
    }

    split->setSizes({0, 400, 400});
    EXPECT_FALSE(dividers[1]->isLineShown()) << "a collapsed pane hides the line beside it";
    EXPECT_TRUE(dividers[2]->isLineShown());
    split->setSizes({300, 300, 300});
    EXPECT_TRUE(dividers[1]->isLineShown());

    QMainWindow other;
    activate(other);
    ASSERT_EQ(QApplication::activeWindow(), &other);
    EXPECT_EQ(dividers[1]->alphaValue(), 0.75);
    EXPECT_EQ(dividers[2]->alphaValue(), 0.75);
    activate(window);
    EXPECT_EQ(dividers[1]->alphaValue(), 1.0);
}

} // namespace
} // namespace vardun
