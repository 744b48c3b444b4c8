#include "url_viewer/URLFindableTextView.h"
#include "url_viewer/URLViewerController.h"
#include "url_viewer/URLViewerKeys.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "foundation/widgets/MenuItems.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::spinUntil;

const QString findURL = QStringLiteral("https://example.com/api/v1/items?b=2&a=1&api=3");

QAction* menuItem(QObject* parent, const char* selector, int tag = 0)
{
    auto* item = new QAction(parent);
    item->setProperty(kMenuItemSelectorProperty, QString::fromLatin1(selector));
    item->setProperty(kMenuItemTagProperty, tag);
    return item;
}

// The find bar shown by the Find command, its field typed into.
class URLViewerFindTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        viewer = std::make_unique<URLViewerController>(findURL, std::nullopt, plain);
        viewer->resize(640, 360);
        viewer->QMainWindow::show();
        bar = viewer->findableTextView()->findBarController();
        bar->setSlideMilliseconds(1);
    }
    void TearDown() override
    {
        viewer.reset();
        SettingsTest::TearDown();
    }
    void find(const QString& text)
    {
        viewer->performFindPanelAction(menuItem(viewer.get(), "performFindPanelAction:", 1));
        ASSERT_TRUE(spinUntil([&] { return !bar->isViewTransitioning(); }));
        ASSERT_FALSE(bar->view()->isHidden());
        bar->searchField()->clear();
        QTest::keyClicks(bar->searchField(), text);
    }
    QString selectedText() const { return viewer->textView()->textCursor().selectedText(); }
    std::vector<qsizetype> matchStarts() const
    {
        std::vector<qsizetype> out;
        for (const TextRange& match : viewer->findableTextView()->matches())
            out.push_back(match.location);
        return out;
    }

    ConsoleAlertPresenter alerts;
    WindowServices plain {alerts};
    std::unique_ptr<URLViewerController> viewer;
    TextFindBarController* bar = nullptr;
};

TEST_F(URLViewerFindTest, FindCommandsAreTheTextViewsAndEverythingElseIsOn)
{
    struct Case {
        const char* selector;
        int tag;
        bool enabled;
    } cases[] = {
        {"performFindPanelAction:", 1, true},       {"performFindPanelAction:", 2, true},
        {"performFindPanelAction:", 7, true},       {"performFindPanelAction:", 4, false},
        {"centerSelectionInVisibleArea:", 0, true}, {"copy:", 0, true},
        {"showHeadersInspector:", 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(viewer->validateMenuItem(menuItem(viewer.get(), c.selector, c.tag)), c.enabled)
            << c.selector << " " << c.tag;
}

TEST_F(URLViewerFindTest, MarksEveryMatchAndSelectsTheFocusedOne)
{
    find(QStringLiteral("API"));
    // Case-insensitive by default: the path's "api" and the query key.
    EXPECT_EQ(matchStarts(), (std::vector<qsizetype> {20, 41}));
    EXPECT_EQ(bar->matchingStat.count(), 2);
    EXPECT_EQ(viewer->findableTextView()->focusedMatch(), 0);
    EXPECT_EQ(selectedText(), QStringLiteral("api"));
    const auto marks = viewer->textView()->extraSelections();
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks[1].cursor.selectionStart(), 41);
    EXPECT_EQ(marks[1].format.foreground().color(), QColor(Qt::red));
    EXPECT_EQ(marks[1].format.background().color(), QColor(Qt::green));

    // Next and previous wrap around.
    EXPECT_EQ(viewer->findableTextView()->findNextMatch(), 1);
    EXPECT_EQ(viewer->textView()->textCursor().selectionStart(), 41);
    EXPECT_EQ(viewer->findableTextView()->findNextMatch(), 0);
    EXPECT_EQ(viewer->findableTextView()->findPreviousMatch(), 1);

    // Done: the marks go.
    bar->hideFindBar();
    EXPECT_TRUE(viewer->findableTextView()->matches().isEmpty());
    EXPECT_TRUE(viewer->textView()->extraSelections().isEmpty());
}

TEST_F(URLViewerFindTest, SearchesTheTextAsShownAndFollowsANewRendering)
{
    // Only the sorted query holds "api=3&b".
    find(QStringLiteral("api=3&b"));
    EXPECT_TRUE(viewer->findableTextView()->matches().isEmpty());
    URLViewerKeys::urlViewerSortQueryEnabled().set(true);
    viewer = std::make_unique<URLViewerController>(findURL, std::nullopt, plain);
    viewer->QMainWindow::show();
    bar = viewer->findableTextView()->findBarController();
    bar->setSlideMilliseconds(1);
    find(QStringLiteral("api=3&b"));
    EXPECT_EQ(viewer->findableTextView()->matches().size(), 1);

    // Another URL while the bar shows: searched again, nothing stale kept.
    viewer->update(QStringLiteral("http://h/api=3&b/api=3&b"), std::nullopt);
    EXPECT_EQ(matchStarts(), (std::vector<qsizetype> {9, 17}));
    EXPECT_EQ(bar->matchingStat.count(), 2);
    viewer->update(QStringLiteral("http://other/"), std::nullopt);
    EXPECT_TRUE(viewer->findableTextView()->matches().isEmpty());
    EXPECT_TRUE(viewer->textView()->extraSelections().isEmpty());
    EXPECT_EQ(bar->matchingStat.count(), 0);
}

TEST_F(URLViewerFindTest, PatternsThatMatchNothingMarkNothing)
{
    bar->searchField()->optionsControl()->setSelected(2, true);
    for (const char* pattern : {"z*", "(", "^$"}) {
        find(QString::fromLatin1(pattern));
        EXPECT_TRUE(viewer->findableTextView()->matches().isEmpty()) << pattern;
        EXPECT_TRUE(viewer->textView()->extraSelections().isEmpty()) << pattern;
    }
    find(QStringLiteral("v\\d"));
    EXPECT_EQ(matchStarts(), std::vector<qsizetype> {24});
}

} // namespace
} // namespace vardun
