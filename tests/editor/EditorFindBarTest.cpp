// The editor find bar: when it asks its client, what its status says, and
// one host searching the real page through the editor controller.

#include "foundation/alerts/Alert.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "core/handles/EngineRegex.h"
#include "editor/EditorController.h"
#include "editor/EditorFindBarController.h"
#include "foundation/widgets/SystemBeep.h"
#include "tests/support/TestSupport.h"
#include "ui_common/CutPasteNotice.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace vardun {
namespace {

class RecordingFinder final : public QObject, public EditorFinderClient {
public:
    bool isSearchEnabled() const override { return true; }
    int limitResultCount() const override { return 9999; }
    std::pair<int, int> search(const EditorSearchQuery& query) override
    {
        calls << QStringLiteral("search %1 %2%3%4 %5")
                     .arg(query.text)
                     .arg(int(query.options.caseSensitive))
                     .arg(int(query.options.matchWord))
                     .arg(int(query.options.useRegularExpression))
                     .arg(query.origin == EditorSearchOrigin::userInitiated ? "user" : "content");
        return answer;
    }
    void cancelSearch() override { calls << QStringLiteral("cancel"); }
    void revealCurrentMatch() override {}
    int findNextMatch() override { return answer.second + 1; }
    int findPreviousMatch() override { return -1; }
    bool isValidRegex(const QString& pattern) const override { return isValidJavaScriptRegex(pattern); }

    QStringList calls;
    std::pair<int, int> answer {3, 0};
};

class EditorFindBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSystemBeepForTesting([this] { ++beeps; });
        bar = std::make_unique<EditorFindBarController>(
            EditorFindBarConfiguration {0, 12, QColor(Qt::red), QStringLiteral("ComposerTextEditRecentSearches")});
        bar->setFinderClient(&client);
        bar->view()->setParent(&window);
        window.resize(600, 200);
        window.show();
    }
    void TearDown() override { setSystemBeepForTesting({}); }

    void place() { bar->setViewBottomConstraint(bar->view()->height()); }
    bool settle()
    {
        return testing::spinUntil([this] { return !bar->bar().isViewTransitioning(); });
    }
    QString hint() { return bar->searchField()->hintLabel()->text(); }
    void type(const QString& text)
    {
        bar->searchField()->setText(text);
        emit bar->searchField()->textEdited(text);
    }
    void setOption(int segment, bool on)
    {
        bar->searchField()->optionsControl()->setSelected(segment, on);
        emit bar->searchField()->optionsControl()->buttonGroup()->idClicked(segment);
    }

    QWidget window;
    RecordingFinder client;
    std::unique_ptr<EditorFindBarController> bar;
    int beeps = 0;
};

TEST_F(EditorFindBarTest, NothingShowsBeforeTheHostPlacesTheBar)
{
    bar->showFindBar();
    EXPECT_TRUE(bar->view()->isHidden());
    place();
    bar->showFindBar();
    bar->showFindBar(); // During the slide: ignored.
    EXPECT_FALSE(bar->view()->isHidden());
    ASSERT_TRUE(settle());
    EXPECT_EQ(bar->viewBottomConstraint(), 0.0);
    EXPECT_EQ(bar->view()->height(), 9 + 24 + 0);
    EXPECT_EQ(bar->separator()->separatorColor, QColor(Qt::red));
}

TEST_F(EditorFindBarTest, ASearchIsSentOnlyWhenTextOrOptionsChange)
{
    place();
    bar->showFindBar();
    ASSERT_TRUE(settle());
    type(QStringLiteral("a"));
    emit bar->searchField()->returnPressed();
    type(QStringLiteral("ab"));
    type(QStringLiteral("a"));
    setOption(0, true);
    setOption(0, false);
    EXPECT_EQ(client.calls, (QStringList {QStringLiteral("search a 000 user"), QStringLiteral("search ab 000 user"),
                                          QStringLiteral("search a 000 user"), QStringLiteral("search a 100 user"),
                                          QStringLiteral("search a 000 user")}));

    // The content changed: the same search again, marked as such.
    bar->refreshSearch();
    EXPECT_EQ(client.calls.last(), QStringLiteral("search a 000 content"));
    bar->hideFindBar();
    ASSERT_TRUE(settle());
    const qsizetype before = client.calls.size();
    bar->refreshSearch();
    EXPECT_EQ(client.calls.size(), before) << "nothing while hidden";
}

// Without a host client the bar says nothing: no "0 matches" for a plain
// search, no "Invalid regular expression" for a pattern nobody checks;
// Next beeps. A client set later is asked as usual.
TEST_F(EditorFindBarTest, WithoutAClientSearchesSilentlyDoNothing)
{
    bar->setFinderClient(nullptr);
    EXPECT_EQ(bar->finderClient(), nullptr);
    QObject notAClient;
    bar->setFinderClient(&notAClient);
    EXPECT_EQ(bar->finderClient(), nullptr);
    place();
    bar->showFindBar();
    ASSERT_TRUE(settle());
    type(QStringLiteral("a"));
    EXPECT_TRUE(hint().isEmpty()) << hint().toStdString();
    setOption(2, true);
    type(QStringLiteral("(?<"));
    EXPECT_TRUE(hint().isEmpty()) << hint().toStdString();
    bar->performFindNext();
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(client.calls.isEmpty());

    bar->setFinderClient(&client);
    EXPECT_EQ(bar->finderClient(), &client);
    type(QStringLiteral("b"));
    EXPECT_EQ(client.calls, QStringList {QStringLiteral("search b 001 user")});
    EXPECT_EQ(hint(), QStringLiteral("1 of 3"));
}

TEST_F(EditorFindBarTest, TheStatusSaysWhereTheMatchIs)
{
    place();
    bar->showFindBar();
    ASSERT_TRUE(settle());
    const struct {
        std::pair<int, int> answer;
        const char* text;
        const char* status;
    } cases[] = {
        {{17, 2}, "b", "3 of 17"},
        {{5, -1}, "c", "? of 5"},
        {{9999, 0}, "d", "1 of 9999+"},
        {{0, -1}, "e", "0 matches"},
    };
    for (const auto& c : cases) {
        client.answer = c.answer;
        type(QString::fromLatin1(c.text));
        EXPECT_EQ(hint(), QString::fromLatin1(c.status));
    }
    EXPECT_EQ(bar->count(), 0);
    bar->performFindNext();
    EXPECT_EQ(beeps, 1) << "nothing to move to";

    setOption(2, true);
    type(QStringLiteral("(?<"));
    EXPECT_EQ(hint(), QStringLiteral("Invalid regular expression"));
    EXPECT_EQ(client.calls.last(), QStringLiteral("cancel"));
    client.answer = {2, 0};
    type(QStringLiteral("a+"));
    EXPECT_EQ(hint(), QStringLiteral("1 of 2"));
}

TEST_F(EditorFindBarTest, EscapeHidesTheBarAndCancelsTheSearch)
{
    place();
    bar->showFindBar();
    ASSERT_TRUE(settle());
    type(QStringLiteral("a"));
    EXPECT_TRUE(bar->isFindBarActive());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(bar->searchField(), &escape);
    EXPECT_EQ(client.calls.last(), QStringLiteral("cancel"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(bar->view()->isHidden());
    EXPECT_FALSE(bar->isFindBarActive());
    EXPECT_EQ(hint(), QString());

    // The field's recents use the shared template.
    QMenu* menu = bar->searchField()->searchMenuTemplate();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Recent Searches"));
}

// A host over the real page, as the request body editor is: the shared
// answers, given the controller and the bar.
class PageFinder final : public QObject, public EditorFinderClient {
public:
    PageFinder(EditorController& editor, EditorFindBarController& bar) { setFinderTargets(&editor, &bar); }
};

TEST(EditorFinderSelectionTest, OneTrailingLineBreakGoesUnlessNothingIsLeft)
{
    const std::pair<const char*, const char*> cases[] = {
        {"abc\r\n", "abc"}, {"abc\n", "abc"}, {"abc\r", "abc"},     {"abc\n\n", "abc\n"}, {"\n", "\n"},
        {"\r\n", "\r\n"},   {"a b", "a b"},   {"abc\n\r", "abc\n"}, {"a", "a"},
    };
    for (const auto& [selection, searched] : cases)
        EXPECT_EQ(searchTextFromSelection(QString::fromUtf8(selection)), QString::fromUtf8(searched)) << selection;
}

TEST_F(EditorFindBarTest, SearchesTheRealPage)
{
    EditorConfiguration configuration;
    configuration.mode = EditorConfiguration::EditorMode::editor;
    ConsoleAlertPresenter alerts;
    EditorController editor(configuration, alerts);
    editor.view()->resize(600, 300);
    editor.view()->show();
    PageFinder finder(editor, *bar);
    // Before the page loads: nothing found, and moving or taking the
    // selection beeps.
    EXPECT_EQ(finder.search(EditorSearchQuery {QStringLiteral("GET"), {}, EditorSearchOrigin::userInitiated}),
              std::pair(0, -1));
    EXPECT_EQ(finder.findNextMatch(), -1);
    finder.setSearchText();
    EXPECT_EQ(beeps, 2);

    editor.loadRemoteEditor();
    editor.setText(QStringLiteral("GET /a\nGET /b\nget /c\n"), QString(), {}, false);
    bar->setFinderClient(&finder);
    place();
    bar->showFindBar();
    ASSERT_TRUE(settle());
    type(QStringLiteral("GET"));
    EXPECT_EQ(hint(), QStringLiteral("1 of 3"));
    setOption(0, true);
    EXPECT_EQ(hint(), QStringLiteral("1 of 2"));
    bar->performFindNext();
    EXPECT_EQ(hint(), QStringLiteral("2 of 2"));
    setOption(1, true);
    type(QStringLiteral("GE"));
    EXPECT_EQ(hint(), QStringLiteral("0 matches"));
    setOption(1, false);
    setOption(2, true);
    type(QStringLiteral("/[ab]$"));
    EXPECT_EQ(hint(), QStringLiteral("2 of 2")) << "the first match from the selection (the second GET) on";
    type(QStringLiteral("(?<"));
    EXPECT_EQ(hint(), QStringLiteral("Invalid regular expression")) << "JavaScript's syntax decides";

    // The selection (the page's "GET /a" and its line break) as the search text.
    setOption(2, false);
    editor.searchContent(QStringLiteral("GET /a\n"), true, false, false, 10, true);
    finder.setSearchText();
    EXPECT_EQ(bar->searchField()->text(), QStringLiteral("GET /a"));
    EXPECT_EQ(hint(), QStringLiteral("1 of 1"));
}

// A long text pasted into the find bar over the real page: no JavaScript
// regular expression compiles it escaped, and the page finds it as written,
// in any case; the field tells the cut paste.
TEST_F(EditorFindBarTest, ALongPastedTextIsFoundInTheRealPage)
{
    EditorConfiguration configuration;
    configuration.mode = EditorConfiguration::EditorMode::editor;
    ConsoleAlertPresenter alerts;
    EditorController editor(configuration, alerts);
    editor.view()->resize(600, 300);
    editor.view()->show();
    PageFinder finder(editor, *bar);
    QString pasted;
    for (int i = 0; pasted.size() < 70'000; ++i)
        pasted += QStringLiteral("(a+b)*[C%1]?. ").arg(i);
    pasted.truncate(70'000);
    const QString kept = pasted.left(kSearchFieldMaximumLength);
    QString almost = kept.toLower();
    almost[40'000] = u'#';
    editor.loadRemoteEditor();
    editor.setText(QStringLiteral("first\n") + almost + QStringLiteral("\n") + pasted.toLower() + QStringLiteral("\n"),
                   QString(), {}, false);
    bar->setFinderClient(&finder);
    place();
    bar->showFindBar();
    ASSERT_TRUE(settle());
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    bar->searchField()->setFocus();
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(bar->searchField(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(bar->searchField()->text(), kept);
    ASSERT_TRUE(testing::spinUntil([&] { return bar->count() == 1; })) << bar->count() << " " << hint().toStdString();
    EXPECT_TRUE(bar->searchField()->cutPasteNotice()->isVisible());
}

} // namespace
} // namespace vardun
