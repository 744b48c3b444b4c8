#include "hex_view/HexInspector.h"

#include "foundation/widgets/MenuItems.h"
#include "hex_view/HexByteColumnRepresenter.h"
#include "hex_view/HexController.h"
#include "hex_view/HexRepresenterTextView.h"
#include "hex_view/HexSearchField.h"
#include "hex_view/HexView.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/hex_view/HexTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vardun {
namespace {

// A hex tab as a subclass makes one: the message tab's configuration,
// beeps counted.
class TestHexInspector final : public HexInspector {
public:
    TestHexInspector() { loadViewIfNeeded(); }
    int beeps = 0;
    testing::ScopedBeepCounter beepCounter {beeps};

protected:
    std::shared_ptr<HexViewConfiguration> makeHexViewConfiguration() override
    {
        return testing::standaloneHexConfiguration();
    }
};

// The find bar's calls to its client, in order.
class RecordingClient final : public QObject, public HexFinderClient {
public:
    void findNext(const QByteArray& bytes) override { calls.push_back("next " + bytes.toStdString()); }
    void findPrevious(const QByteArray& bytes) override { calls.push_back("previous " + bytes.toStdString()); }
    void findBarWillBecomeReady() override { calls.push_back("will become ready"); }
    void findBarDidBecomeReady() override { calls.push_back("did become ready"); }
    void findBarWillBeHidden() override { calls.push_back("will be hidden"); }
    std::vector<std::string> calls;
};

class HexFindBarTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        bar.setFinderClient(&client);
        bar.view()->setParent(&window);
        window.resize(600, 200);
        window.show();
        window.activateWindow();
        QApplication::processEvents();
    }
    bool settle()
    {
        return testing::spinUntil([this] { return !bar.isViewTransitioning(); });
    }

    QWidget window;
    HexFindBarController bar;
    RecordingClient client;
    int beeps = 0;
    testing::ScopedBeepCounter beepCounter {beeps};
};

TEST_F(HexFindBarTest, ShowsAndHidesOnceAtATime)
{
    EXPECT_TRUE(bar.view()->isHidden());
    EXPECT_EQ(bar.viewBottomConstant(), HexFindBarController::kBarHeight);
    bar.showFindBar(true);
    bar.showFindBar(true);
    EXPECT_EQ(client.calls, std::vector<std::string>({"will become ready"})) << "the second show is ignored";
    EXPECT_TRUE(bar.searchField()->isAncestorOf(QApplication::focusWidget()));
    ASSERT_TRUE(settle());
    EXPECT_EQ(bar.viewBottomConstant(), 0);
    EXPECT_EQ(client.calls.back(), "did become ready");

    client.calls.clear();
    bar.showFindBar(true);
    EXPECT_EQ(client.calls, std::vector<std::string>({"will become ready", "did become ready"}))
        << "already shown: the client is told at once";
    EXPECT_FALSE(bar.isViewTransitioning());

    client.calls.clear();
    bar.hideFindBar();
    EXPECT_EQ(QApplication::focusWidget(), nullptr) << "the focus left the bar";
    bar.hideFindBar();
    bar.showFindBar(true);
    EXPECT_EQ(client.calls, std::vector<std::string>({"will be hidden"}));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(bar.view()->isHidden());
    EXPECT_EQ(bar.viewBottomConstant(), HexFindBarController::kBarHeight);
    bar.hideFindBar();
    EXPECT_EQ(client.calls.size(), 1u) << "hiding a hidden bar does nothing";
}

TEST_F(HexFindBarTest, NextAndPreviousNeedBytes)
{
    bar.performFindNext();
    bar.performFindPrevious();
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(client.calls.empty());
    EXPECT_FALSE(bar.navControlView()->isEnabled()) << "nothing to step through";

    bar.searchField()->setDataValue("ab");
    EXPECT_TRUE(bar.navControlView()->isEnabled());
    bar.navControl()->button(1)->click();
    bar.navControl()->button(0)->click();
    testing::press(bar.searchField()->hexRep()->view(), Qt::Key_Return);
    EXPECT_EQ(client.calls, std::vector<std::string>({"next ab", "previous ab", "next ab"}));
    EXPECT_FALSE(bar.isFindBarActive()) << "hidden";
    bar.setSearchData({});
    EXPECT_TRUE(bar.view()->isHidden()) << "no bytes: nothing happens";
    bar.setSearchData("cd");
    EXPECT_EQ(bar.searchField()->dataValue(), QByteArray("cd"));
    EXPECT_TRUE(bar.isFindBarActive());
    EXPECT_FALSE(bar.searchField()->isAncestorOf(QApplication::focusWidget())) << "shown without the focus";

    bar.searchField()->cancelButton()->click();
    EXPECT_FALSE(bar.navControlView()->isEnabled());
    EXPECT_FALSE(bar.isFindBarActive());
}

TEST_F(HexFindBarTest, TheInputTypeIsStoredForFindBarsMadeLater)
{
    EXPECT_TRUE(bar.typeControl()->button(0)->isChecked());
    EXPECT_EQ(bar.typeControl()->button(0)->text(), QStringLiteral("Hex"));
    EXPECT_EQ(bar.typeControl()->button(1)->text(), QStringLiteral("Text"));
    EXPECT_EQ(bar.closeButton()->text(), QStringLiteral("Done"));
    EXPECT_EQ(bar.closeButton()->accessibleName(), QStringLiteral("Close Find Bar"));
    bar.searchField()->setDataValue("Hi");
    bar.typeControl()->button(1)->click();
    EXPECT_EQ(HexKeys::hexFindBarInputType().get(), HexSearchInput::text);
    EXPECT_EQ(bar.searchField()->inputType(), HexSearchInput::text);
    EXPECT_EQ(bar.searchField()->dataValue(), QByteArray("Hi"));

    HexFindBarController later;
    EXPECT_TRUE(later.typeControl()->button(1)->isChecked());
    EXPECT_EQ(later.searchField()->inputType(), HexSearchInput::text);
}

class HexInspectorTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        inspector = new TestHexInspector;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(inspector);
        layout->addWidget(other);
        window.resize(800, 400);
        window.show();
        window.activateWindow();
        QApplication::processEvents();
    }

    HexController* controller() const { return inspector->hexView()->dataController(); }
    HexFindBarController* bar() const { return inspector->findBarController(); }
    QWidget* hexColumn() const { return inspector->hexView()->hexRep()->view(); }
    QWidget* textColumn() const { return inspector->hexView()->asciiRep()->view(); }
    void show(const QByteArray& bytes)
    {
        content = bytes;
        inspector->hexView()->setData(HexMemorySlice::holding(content));
    }
    void findCommand(int tag)
    {
        QAction item;
        item.setProperty(kMenuItemActionProperty, QString::fromLatin1(kPerformFindPanelAction));
        item.setProperty(kMenuItemTagProperty, tag);
        inspector->performFindPanelAction(&item);
    }
    bool settle()
    {
        return testing::spinUntil([this] { return !inspector->isSearching() && !bar()->isViewTransitioning(); });
    }
    std::vector<HexRange> selection() const { return controller()->selectedRanges(); }

    QWidget window;
    TestHexInspector* inspector = nullptr;
    QLineEdit* other = new QLineEdit;
    QByteArray content;
};

TEST_F(HexInspectorTest, TheFindBarTakesItsHeightFromTheHexView)
{
    const int height = inspector->height();
    EXPECT_EQ(inspector->hexView()->geometry(), QRect(0, 0, inspector->width(), height));
    findCommand(1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(inspector->hexView()->height(), height - HexFindBarController::kBarHeight);
    EXPECT_EQ(bar()->view()->geometry(), QRect(0, height - 41, inspector->width(), 41));
    EXPECT_EQ(QApplication::focusWidget(), bar()->searchField()->hexRep()->view()) << "tag 1 focuses the field";
    bar()->closeButton()->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(inspector->hexView()->height(), height);
    EXPECT_EQ(QApplication::focusWidget(), hexColumn()) << "the hex view takes the focus back";
}

// The search on the inspector: the answer comes from another thread and
// then selects, reveals and pulses the match.
TEST_F(HexInspectorTest, SearchesForwardAndBackwardWrappingAround)
{
    QByteArray bytes(100'000, 'x');
    for (qint64 at : {30, 50'000, 99'000})
        bytes.replace(at, 4, "ABCD");
    show(bytes);
    struct Step {
        const char* name;
        bool forwards;
        std::optional<HexRange> caret; // Set before the step.
        HexRange expected;
    };
    const Step steps[] = {
        {"the first match after the caret", true, HexRange {0, 0}, {30, 4}},
        {"next", true, std::nullopt, {50'000, 4}},
        {"next", true, std::nullopt, {99'000, 4}},
        {"next wraps to the first", true, std::nullopt, {30, 4}},
        {"previous wraps to the last", false, std::nullopt, {99'000, 4}},
        {"previous", false, std::nullopt, {50'000, 4}},
        {"next from inside a match goes to the next one", true, HexRange {50'002, 0}, {99'000, 4}},
        {"previous finds a match over the caret", false, HexRange {99'001, 0}, {99'000, 4}},
    };
    for (const Step& step : steps) {
        if (step.caret)
            controller()->setSelectedRanges({*step.caret});
        step.forwards ? inspector->findNext("ABCD") : inspector->findPrevious("ABCD");
        ASSERT_TRUE(settle());
        EXPECT_EQ(selection(), std::vector<HexRange>({step.expected})) << step.name;
        const qint64 line = controller()->lineOfOffset(step.expected.location);
        EXPECT_GE(line, controller()->topLine()) << "revealed: " << step.name;
        EXPECT_LT(line, controller()->topLine() + controller()->visibleLineCount()) << "revealed: " << step.name;
        EXPECT_TRUE(inspector->hexView()->hexRep()->textView()->isPulsing()) << step.name;
    }
    EXPECT_EQ(inspector->beeps, 0);

    // The only match lies over the caret: next finds it when it wraps.
    show("xxABCDxx");
    for (bool forwards : {true, false}) {
        controller()->setSelectedRanges({{4, 0}});
        forwards ? inspector->findNext("ABCD") : inspector->findPrevious("ABCD");
        ASSERT_TRUE(settle());
        EXPECT_EQ(selection(), std::vector<HexRange>({{2, 4}})) << forwards;
    }
    EXPECT_EQ(inspector->beeps, 0);

    controller()->setSelectedRanges({{3, 2}});
    inspector->findNext("ABCE");
    ASSERT_TRUE(settle());
    EXPECT_EQ(inspector->beeps, 1) << "no match anywhere";
    EXPECT_EQ(selection(), std::vector<HexRange>({{3, 2}}));
}

TEST_F(HexInspectorTest, ReturnInTheFieldSearchesOnceAndFocusesTheColumnThatHadIt)
{
    show("....needle....needle");
    textColumn()->setFocus();
    findCommand(1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(inspector->searchingRepresenter(), inspector->hexView()->asciiRep());
    QWidget* fieldColumn = bar()->searchField()->hexRep()->view();
    testing::type(fieldColumn, QStringLiteral("6e65"));
    testing::press(fieldColumn, Qt::Key_Return);
    ASSERT_TRUE(settle());
    EXPECT_EQ(selection(), std::vector<HexRange>({{4, 2}}));
    EXPECT_EQ(QApplication::focusWidget(), textColumn()) << "the match is shown in the column that was searched";

    findCommand(2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(selection(), std::vector<HexRange>({{14, 2}}));
    findCommand(3);
    ASSERT_TRUE(settle());
    EXPECT_EQ(selection(), std::vector<HexRange>({{4, 2}}));
}

TEST_F(HexInspectorTest, EscapeHidesTheBarAndGivesTheFocusBack)
{
    show("0123456789");
    textColumn()->setFocus();
    findCommand(1);
    ASSERT_TRUE(settle());
    testing::press(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(bar()->isViewTransitioning());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(bar()->view()->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), textColumn());
    EXPECT_EQ(inspector->searchingRepresenter(), nullptr);
    EXPECT_EQ(inspector->beeps, 0);

    testing::press(textColumn(), Qt::Key_Escape);
    EXPECT_EQ(inspector->beeps, 1) << "nothing to close outside full screen";
    window.setWindowState(Qt::WindowFullScreen);
    ASSERT_TRUE(window.isFullScreen());
    testing::press(textColumn(), Qt::Key_Escape);
    EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(inspector->beeps, 1);
}

TEST_F(HexInspectorTest, UseSelectionForFindTakesTheFocusedColumnsSelection)
{
    show("Hello, hex world");
    controller()->setSelectedRanges({{7, 3}});
    other->setFocus();
    findCommand(7);
    EXPECT_TRUE(bar()->view()->isHidden()) << "no column has the focus";

    textColumn()->setFocus();
    controller()->setSelectedRanges({{7, 0}});
    findCommand(7);
    EXPECT_TRUE(bar()->view()->isHidden()) << "an empty selection";

    controller()->setSelectedRanges({{7, 3}});
    findCommand(7);
    ASSERT_TRUE(settle());
    EXPECT_EQ(bar()->searchField()->dataValue(), QByteArray("hex"));
    EXPECT_TRUE(bar()->isFindBarActive());
    EXPECT_EQ(QApplication::focusWidget(), textColumn()) << "the bar opens without the focus";

    findCommand(4);
    findCommand(99);
    EXPECT_EQ(bar()->searchField()->dataValue(), QByteArray("hex")) << "other tags do nothing";
}

TEST_F(HexInspectorTest, OnlyTheFourFindTagsAreEnabled)
{
    QAction item;
    item.setProperty(kMenuItemActionProperty, QString::fromLatin1(kPerformFindPanelAction));
    for (int tag = 0; tag <= 12; ++tag) {
        item.setProperty(kMenuItemTagProperty, tag);
        EXPECT_EQ(inspector->validateMenuItem(&item), tag == 1 || tag == 2 || tag == 3 || tag == 7) << tag;
    }
    QAction copy;
    copy.setProperty(kMenuItemActionProperty, QStringLiteral("copy(QObject*)"));
    EXPECT_TRUE(inspector->validateMenuItem(&copy));
    EXPECT_TRUE(respondsToSelector(inspector, kPerformFindPanelAction));
    QObject notAnItem;
    inspector->performFindPanelAction(&notAnItem);
    EXPECT_TRUE(bar()->view()->isHidden());
}

TEST_F(HexInspectorTest, ASearchOfContentThatWasReplacedIsDropped)
{
    QByteArray large(64 << 20, 'x');
    large.replace(large.size() - 10, 6, "needle");
    show(large);
    inspector->findNext("needle");
    show("needle");
    ASSERT_TRUE(settle());
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(selection(), std::vector<HexRange>({{0, 0}}));
    EXPECT_EQ(inspector->beeps, 0);
}

} // namespace
} // namespace vardun
