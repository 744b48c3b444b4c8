#include "search_bar/SearchBarQuerySyntaxWindow.h"

#include "foundation/widgets/SystemBeep.h"
#include "platform/UserDefaults.h"
#include "tests/search_bar/HelpPageTestSupport.h"
#include "ui_common/WindowFrameAutosave.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

using namespace vardun;
using namespace vardun::testing;

namespace {

using Action = SearchBarQuerySyntaxContentView::FindPanelAction;

// The help window, shown with its page loaded.
class QuerySyntaxHelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSystemBeepForTesting([this] { ++beeps; });
        platform::UserDefaults::standard().remove(
            windowFrameDefaultsKey(QStringLiteral("SearchBarQuerySyntaxHelpWindow")));
        help = SearchBarQuerySyntaxWindowController::showHelp();
        QSignalSpy loaded(view().webView(), &QWebEngineView::loadFinished);
        ASSERT_TRUE(waitForLoad(loaded));
        ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    }
    void TearDown() override
    {
        if (help)
            help->close();
        setSystemBeepForTesting({});
    }

    SearchBarQuerySyntaxContentView& view() const { return *help->querySyntaxContentView(); }
    QLineEdit& field() const { return *view().searchField(); }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(&field(), &press);
    }
    bool navigationEnabled() const
    {
        return view().previousMatchButton()->isEnabled() && view().nextMatchButton()->isEnabled();
    }
    // Runs `step`, then waits for the page search it starts; the match the
    // page now shows (1-based) and how many there are; {-1, -1} when the
    // page never answered, which fails the test.
    std::pair<int, int> search(const std::function<void()>& step)
    {
        std::optional<std::pair<int, int>> result;
        int answered = 0;
        const auto connection = QObject::connect(view().webView()->page(), &QWebEnginePage::findTextFinished,
                                                 [&](const QWebEngineFindTextResult& r) {
                                                     result = {r.activeMatch(), r.numberOfMatches()};
                                                     ++answered;
                                                 });
        step();
        const bool wasAnswered = spinUntil([&] { return answered > 0; });
        QObject::disconnect(connection);
        EXPECT_TRUE(wasAnswered) << "the page never answered the search";
        if (!wasAnswered)
            return {-1, -1};
        QCoreApplication::processEvents(); // the search's own answer, after the signal
        return result.value_or(std::pair {-1, -1});
    }

    QPointer<SearchBarQuerySyntaxWindowController> help;
    int beeps = 0;
};

} // namespace

TEST_F(QuerySyntaxHelpWindowTest, OnFirstUseItIsCentredAtItsSizeAndCannotShrinkBelowItsMinimum)
{
    EXPECT_EQ(help->windowTitle(), "Search Bar Query Syntax Help");
    EXPECT_EQ(help->size(), QSize(680, 540));
    EXPECT_EQ(help->minimumSize(), QSize(600, 400));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint offset = help->geometry().center() - available.center();
    EXPECT_LE(std::abs(offset.x()), 2);
    EXPECT_LE(std::abs(offset.y()), 2);
    EXPECT_TRUE(view().webView()->hasFocus()) << "the page takes the focus";
    EXPECT_FALSE(view().findBarView()->isVisible()) << "the find bar waits for a find command";
}

TEST_F(QuerySyntaxHelpWindowTest, TheFindCommands)
{
    EXPECT_EQ(view().previousMatchButton()->toolTip(), "Previous Match");
    EXPECT_EQ(view().nextMatchButton()->toolTip(), "Next Match");
    EXPECT_EQ(field().placeholderText(), "Find");

    // With nothing to find, Next and Previous are not offered, and a search
    // shows and focuses the bar instead.
    for (const Action action : {Action::next, Action::previous}) {
        EXPECT_FALSE(view().validateFindPanelAction(action));
        EXPECT_FALSE(view().findAction(action)->isEnabled());
        view().hideFindBar();
        view().performFindPanelAction(action);
        EXPECT_TRUE(view().findBarView()->isVisible());
        EXPECT_TRUE(field().hasFocus());
    }
    EXPECT_EQ(beeps, 0);

    // Find and Use Selection for Find only show the bar: the field keeps
    // its text; Escape and Done hide it and give the page the focus back.
    field().setText(QStringLiteral("status"));
    for (const Action action : {Action::showFindPanel, Action::setFindString}) {
        view().hideFindBar();
        EXPECT_TRUE(view().webView()->hasFocus());
        view().performFindPanelAction(action);
        EXPECT_TRUE(view().findBarView()->isVisible());
        EXPECT_TRUE(field().hasFocus());
        EXPECT_EQ(field().text(), "status");
    }
    key(Qt::Key_Escape);
    EXPECT_FALSE(view().findBarView()->isVisible());
    EXPECT_TRUE(view().webView()->hasFocus());
    view().performFindPanelAction(std::nullopt);
    view().doneButton()->click();
    EXPECT_FALSE(view().findBarView()->isVisible());
    EXPECT_TRUE(view().webView()->hasFocus());
    EXPECT_TRUE(view().findAction(Action::next)->isEnabled());
    EXPECT_TRUE(view().findAction(Action::previous)->isEnabled());
    EXPECT_EQ(view().findAction(Action::showFindPanel)->shortcut(), QKeySequence(QKeySequence::Find));
}

TEST_F(QuerySyntaxHelpWindowTest, SearchesThePageForwardsAndBackwardsAroundItsEnds)
{
    view().performFindPanelAction(Action::showFindPanel);
    // Typing searches at once, from the top.
    const auto [first, count] = search([&] { field().setText(QStringLiteral("#STATUS")); });
    ASSERT_GE(count, 3) << "the page names the field several times, whatever the case";
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(navigationEnabled());
    // Return goes on, Shift-Return back, and both wrap around the ends.
    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    for (const Step& step :
         {Step {Qt::Key_Return, Qt::NoModifier, 2}, Step {Qt::Key_Return, Qt::ShiftModifier, 1},
          Step {Qt::Key_Enter, Qt::ShiftModifier, count}, Step {Qt::Key_Return, Qt::NoModifier, 1}}) {
        EXPECT_EQ(search([&] { key(step.key, step.modifiers); }).first, step.expected);
    }
    EXPECT_EQ(search([&] { view().nextMatchButton()->click(); }).first, 2);
    EXPECT_EQ(search([&] { view().previousMatchButton()->click(); }).first, 1);
    EXPECT_EQ(search([&] { view().findAction(Action::previous)->trigger(); }).first, count);
    EXPECT_EQ(beeps, 0);
}

TEST_F(QuerySyntaxHelpWindowTest, ATextThatIsNowhereDisablesTheArrowsAndBeepsOnlyWhenAskedFor)
{
    view().performFindPanelAction(Action::showFindPanel);
    EXPECT_EQ(search([&] { field().setText(QStringLiteral("zq")); }).second, 0);
    EXPECT_FALSE(navigationEnabled());
    EXPECT_EQ(search([&] { field().setText(QStringLiteral("zqx")); }).second, 0);
    EXPECT_EQ(beeps, 0) << "searching as you type is quiet";
    EXPECT_EQ(search([&] { key(Qt::Key_Return); }).second, 0);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(search([&] { view().performFindPanelAction(Action::previous); }).second, 0);
    EXPECT_EQ(beeps, 2);
    // A text that is there again brings the arrows back; clearing the field
    // takes them away without a search, also when the search of the text
    // before answers afterwards.
    EXPECT_GT(search([&] { field().setText(QStringLiteral("host")); }).second, 0);
    EXPECT_TRUE(navigationEnabled());
    field().clear();
    EXPECT_FALSE(navigationEnabled());
    EXPECT_FALSE(view().findAction(Action::next)->isEnabled());
    // The field cleared while a search is under way: its answer, matches
    // found, comes after and is not for the field's text any more.
    EXPECT_GT(search([&] {
                  field().setText(QStringLiteral("url"));
                  field().clear();
              }).second,
              0);
    EXPECT_FALSE(navigationEnabled()) << "an answer for a text no longer there";
    // Likewise Return's search for a text that is nowhere: its answer comes
    // once the field was cleared, and no beep says a text was not found.
    EXPECT_EQ(search([&] { field().setText(QStringLiteral("zq")); }).second, 0);
    EXPECT_EQ(search([&] {
                  key(Qt::Key_Return);
                  field().clear();
              }).second,
              0);
    EXPECT_EQ(beeps, 2) << "a beep for a text no longer there";
}

namespace {

// A page of its own, in a content view of its own.
class HelpPageTest : public ::testing::Test {
protected:
    bool load(const SearchBarQuerySyntaxWindowController::Page& page)
    {
        QSignalSpy loaded(view.webView(), &QWebEngineView::loadFinished);
        view.webView()->setHtml(page.html, page.baseURL);
        return waitForLoad(loaded);
    }
    QString document(const QByteArray& markdown, const QString& name = QStringLiteral("Help.md"))
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(markdown);
        return path;
    }
    // A computed colour of the page ("rgb(r, g, b)").
    QColor color(const QString& expression)
    {
        const QString css = evaluate(*view.webView(), expression).toString();
        const auto parts = css.mid(css.indexOf('(') + 1).chopped(1).split(',');
        if (!css.startsWith("rgb") || parts.size() < 3)
            return {};
        return QColor(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
    }

    QTemporaryDir folder;
    SearchBarQuerySyntaxContentView view;
};

} // namespace

TEST_F(HelpPageTest, ScriptsInTheDocumentDoNotRun)
{
    const QString path = document("# Help\n\n<script>document.title = \"ran\";</script>\n\nText.\n");
    const auto page = SearchBarQuerySyntaxWindowController::page(path);
    EXPECT_TRUE(page.html.contains("<script>")) << "raw HTML reaches the page";
    ASSERT_TRUE(load(page));
    EXPECT_NE(view.webView()->title(), "ran");
    EXPECT_FALSE(view.webView()->settings()->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
    // The same page with scripts on does run it: the check above can fail.
    view.webView()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    ASSERT_TRUE(load(page));
    EXPECT_EQ(view.webView()->title(), "ran");
}

TEST_F(HelpPageTest, TheDocumentOrTheFallbackInTheAppearanceOfThePalette)
{
    const auto shipped = SearchBarQuerySyntaxWindowController::page();
    EXPECT_EQ(shipped.baseURL, QUrl(QStringLiteral("qrc:/Documents/")));
    const QString path = document("# Own\n\nIts `code`.\n");
    const auto own = SearchBarQuerySyntaxWindowController::page(path);
    EXPECT_EQ(own.baseURL.toString().toStdString(), QUrl::fromLocalFile(folder.path() + "/").toString().toStdString());
    EXPECT_TRUE(own.html.contains("<h1>Own</h1>"));

    for (const QString& missing :
         {QStringLiteral(":/Documents/Missing.md"), document("\xff\xfe not UTF-8", "Broken.md")}) {
        const auto fallback = SearchBarQuerySyntaxWindowController::page(missing);
        EXPECT_TRUE(fallback.baseURL.isEmpty());
        ASSERT_TRUE(load(fallback));
        EXPECT_EQ(pageText(*view.webView()).simplified(),
                  "Search Bar Query Syntax The help document could not be loaded.");
    }

    // Light text on a light tint could not be read: the page's colours all
    // come from its colour scheme.
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        const auto page = SearchBarQuerySyntaxWindowController::page(path, appearance);
        EXPECT_TRUE(page.html.contains("color-scheme: light dark;"));
        EXPECT_TRUE(page.html.contains("max-width: 760px; margin: 0 auto;"));
        ASSERT_TRUE(load(page));
        const QColor body = color(QStringLiteral("getComputedStyle(document.body).backgroundColor"));
        ASSERT_TRUE(body.isValid());
        EXPECT_EQ(qGray(body.rgb()) < 128, appearance == Appearance::dark) << body.name().toStdString();
        const QColor text = color(QStringLiteral("getComputedStyle(document.querySelector('code')).color"));
        EXPECT_GT(std::abs(qGray(text.rgb()) - qGray(body.rgb())), 128) << "the code reads on its page";
    }
}
