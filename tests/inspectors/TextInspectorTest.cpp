// The text view base over the real editor page: loading once, searching
// from the find bar, options that wait while the view is hidden, and texts
// that supersede each other without stacking waits.

#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "editor/EditorBridge.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/SystemBeep.h"
#include "inspectors/InspectorKeys.h"
#include "inspectors/TextInspector.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/support/EditorPageTexts.h"
#include "tests/support/NestedWaitLimit.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace vardun {
namespace {

class PlainTextInspector final : public TextInspector {
public:
    explicit PlainTextInspector(AlertPresenter& alerts)
        : TextInspector(
            {{EditorFormatDefautlsWatcher::SeparatedOption::wrapLines, &InspectorKeys::inspectorWrapLines()},
             {EditorFormatDefautlsWatcher::SeparatedOption::showIndentGuides,
              &InspectorKeys::inspectorShowIndentGuides()},
             {EditorFormatDefautlsWatcher::SeparatedOption::showInvisibles, &InspectorKeys::inspectorShowInvisibles()}},
            alerts)
    {
    }
    bool hasContent() const override { return !content.isEmpty(); }
    void reloadContent() override
    {
        ++reloads;
        setText(content, TextLanguage::plainText);
    }
    void show(const QString& text)
    {
        content = text;
        setText(text, TextLanguage::plainText);
    }
    EditorOptions extraEditorOptions() const override { return {{RemoteEditorOptionKey::lineNumbersExtraChars, 1}}; }

    QString content;
    int reloads = 0;
};

class TextInspectorTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The editor's pages load late on a loaded machine: its waits (5 s,
        // then a question this presenter answers with Cancel) last as long
        // as the tests' own here.
        EditorBridge::setWaitSecondsForTesting(std::chrono::duration<double>(testing::kPatientLimit).count());
        setSystemBeepForTesting([this] { ++beeps; });
        inspector = new PlainTextInspector(alerts);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(inspector);
        window.resize(700, 400);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override
    {
        setSystemBeepForTesting(nullptr);
        SettingsTest::TearDown();
    }

    EditorController& editor() { return inspector->editorController(); }
    QVariant probe(const QString& body)
    {
        return editor()
            .editorView()
            ->editorBridge()
            ->evaluate({QStringLiteral("Probe"), body, {}})
            .value_or(QVariant());
    }
    QString hint() { return inspector->findBarController()->searchField()->hintLabel()->text(); }
    void type(const QString& text)
    {
        TextFindBarController* bar = inspector->findBarController();
        bar->searchField()->setText(text);
        emit bar->searchField()->textEdited(text);
    }

    ConsoleAlertPresenter alerts;
    QWidget window;
    PlainTextInspector* inspector = nullptr;
    int beeps = 0;
};

TEST_F(TextInspectorTest, LoadsOnceAndSendsItsOwnOptions)
{
    EXPECT_EQ(editor().editorView(), nullptr) << "no web view before the first text";
    inspector->show(QStringLiteral("hello"));
    ASSERT_TRUE(editor().isRemoteEdtiorLoaded());
    EXPECT_EQ(editor().getText(), QStringLiteral("hello"));
    // lineNumbersExtraChars 1 pads the gutter's numbers.
    EXPECT_EQ(probe(QStringLiteral("return document.querySelector('.cm-lineNumbers .cm-gutterElement:last-child')"
                                   ".textContent;")),
              QVariant(QStringLiteral(" 1")));
    EXPECT_TRUE(inspector->loadEditorIfNeeded());
    EXPECT_EQ(editor().getText(), QStringLiteral("hello")) << "a second load call loads nothing";
}

TEST_F(TextInspectorTest, TheFindBarSearchesInThePage)
{
    inspector->show(QStringLiteral("one two one\nONE"));
    TextFindBarController* bar = inspector->findBarController();
    bar->showFindBar(true);
    ASSERT_TRUE(testing::spinUntil([&] { return !bar->isViewTransitioning(); }));
    type(QStringLiteral("one"));
    EXPECT_EQ(hint(), QStringLiteral("1 of 3"));
    bar->findNext();
    EXPECT_EQ(hint(), QStringLiteral("2 of 3"));
    EXPECT_EQ(editor().getSelectionValue(), QStringLiteral("one"));

    // With regular expressions a pattern JavaScript refuses is marked.
    bar->searchField()->optionsControl()->setSelected(2, true);
    emit bar->searchField()->optionsControl()->buttonGroup()->idClicked(2);
    type(QStringLiteral("(?<"));
    EXPECT_EQ(hint(), QStringLiteral("Invalid regular expression"));
    type(QStringLiteral("o.e"));
    EXPECT_EQ(hint(), QStringLiteral("2 of 3")) << "the first match from the selection on";

    // The page's own request for a search string fills the field.
    inspector->editorRequiresSetSearchString(QString());
    EXPECT_EQ(bar->searchField()->text(), QStringLiteral("o.e"));
    inspector->editorRequiresSetSearchString(QStringLiteral("two"));
    EXPECT_EQ(hint(), QStringLiteral("1 of 1"));

    // The same search is not sent again for a new text, unless a clear
    // forgot it; after a reset the status is cleared.
    inspector->show(QStringLiteral("two two"));
    EXPECT_EQ(hint(), QStringLiteral("1 of 1"));
    inspector->clear(true);
    inspector->show(QStringLiteral("two two"));
    EXPECT_EQ(hint(), QStringLiteral("1 of 2"));
    inspector->resetContent();
    EXPECT_EQ(hint(), QStringLiteral("0 matches"));
    EXPECT_EQ(editor().getText(), QString());
}

TEST_F(TextInspectorTest, ACountAtTheLimitShowsAPlus)
{
    inspector->show(QString(20500, u'a'));
    TextFindBarController* bar = inspector->findBarController();
    bar->showFindBar(true);
    type(QStringLiteral("a"));
    EXPECT_EQ(hint(), QStringLiteral("1 of 19999+"));
}

TEST_F(TextInspectorTest, UseSelectionForFindLeavesTheLineBreakOut)
{
    inspector->show(QStringLiteral("abc\ndef\n"));
    // Selects "abc" and its line break.
    probe(QStringLiteral("window.editorController.search('abc\\\\n', true, false, true, 10, true);"));
    ASSERT_EQ(editor().getSelectionValue(), QStringLiteral("abc\n"));
    inspector->setSearchText();
    EXPECT_EQ(inspector->findBarController()->searchField()->text(), QStringLiteral("abc"));

    inspector->show(QStringLiteral("x"));
    const int before = beeps;
    inspector->setSearchText(); // Nothing selected.
    EXPECT_EQ(beeps, before + 1);
}

TEST_F(TextInspectorTest, OptionsChangedWhileHiddenGoOutWhenShown)
{
    inspector->show(QStringLiteral("text"));
    window.hide();
    Keys::viewerFontSize().set(FontSize(21));
    EXPECT_TRUE(inspector->needsUpdateEditorOptions());
    Keys::viewerIndentWidth().set(IndentSize(7));
    EXPECT_TRUE(inspector->needsReformatting());
    EXPECT_EQ(inspector->reloads, 0);
    window.show();
    EXPECT_TRUE(testing::spinUntil([&] { return !inspector->needsUpdateEditorOptions(); }));
    EXPECT_EQ(inspector->reloads, 1);
    EXPECT_EQ(probe(QStringLiteral("return getComputedStyle(document.querySelector('.cm-scroller')).fontSize;")),
              QVariant(QStringLiteral("21px")));
}

TEST_F(TextInspectorTest, ATextSetWhileTheFirstLoadWaitsIsTheOneShown)
{
    // The newer text comes while the older one waits for the page to load.
    QTimer::singleShot(0, [&] { inspector->show(QStringLiteral("newer")); });
    inspector->show(QStringLiteral("older"));
    ASSERT_TRUE(editor().isRemoteEdtiorLoaded());
    testing::spinUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(editor().getText(), QStringLiteral("newer"));

    // A clear drops a text that has not gone out yet.
    inspector->clear(false);
    EXPECT_EQ(editor().getText(), QString());
}

// Texts given while one waits for the page (key presses handled behind the
// wait, each showing its row): none adds a wait of its own, the newest goes
// out once the wait ends, and those between never reach the page; a reset
// or a clear given meanwhile has the last word.
TEST_F(TextInspectorTest, TextsGivenWhileATextWaitsAddNoWaitAndTheLastOneWins)
{
    inspector->show(QStringLiteral("loaded"));
    ASSERT_TRUE(editor().isRemoteEdtiorLoaded());
    using Step = std::function<void(PlainTextInspector&)>;
    const auto text = [](int number) {
        return Step([number](PlainTextInspector& view) { view.show(QStringLiteral("text %1").arg(number)); });
    };
    const Step reset = [](PlainTextInspector& view) { view.resetContent(); };
    const Step clear = [](PlainTextInspector& view) { view.clear(false); };
    const struct {
        const char* name;
        std::vector<Step> queued;
        QString shown;
        int pageTexts;
    } cases[] = {
        {"texts", {text(1), text(2), text(3), text(4), text(5)}, QStringLiteral("text 5"), 2},
        {"texts, then a reset", {text(1), text(2), reset}, QString(), 2},
        {"texts, then a clear", {text(1), text(2), clear}, QString(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::startCountingPageTexts(editor());
        size_t done = 0;
        for (const Step& step : c.queued) {
            QTimer::singleShot(0, &window, [&] {
                step(*inspector);
                ++done;
            });
        }
        const testing::NestedWaitLimit limit(testing::kFollowUpLimit);
        inspector->show(QStringLiteral("waits"));
        ASSERT_TRUE(testing::spinUntil([&] { return done == c.queued.size(); }, testing::kFollowUpLimit));
        EXPECT_FALSE(limit.passed()) << "a wait slept until the test woke the loop";
        EXPECT_EQ(editor().getText(), c.shown);
        EXPECT_EQ(testing::countedPageTexts(editor()), c.pageTexts) << "texts the page was given";
    }
}

// A find-bar call that comes before the first text reaches no page (there
// is none to wait for) and leaves the editor view to be made and placed by
// the first text.
TEST_F(TextInspectorTest, FindCallsBeforeTheFirstTextMakeNoDetachedEditor)
{
    EXPECT_EQ(inspector->search(QStringLiteral("x"), {}).total, 0);
    inspector->cancelSearch();
    inspector->revealCurrentMatch();
    EXPECT_EQ(inspector->findNextMatch(), -1);
    EXPECT_EQ(inspector->findPreviousMatch(), -1);
    inspector->setSearchText();
    inspector->findBarWillBeHidden();
    EXPECT_EQ(editor().editorView(), nullptr);

    inspector->show(QStringLiteral("text"));
    ASSERT_NE(editor().editorView(), nullptr);
    EXPECT_EQ(editor().editorView()->parentWidget(), inspector);
    EXPECT_TRUE(editor().editorView()->isVisible());
    EXPECT_EQ(editor().getText(), QStringLiteral("text"));
}

// A tab closed while one of its calls waits for the page (the wait runs
// the event loop, where a close can delete it): nothing of it is touched
// after the wait. Each case deletes a fresh inspector from the first turn
// of the loop its call waits in.
TEST_F(TextInspectorTest, AnInspectorDeletedWhileItsCallWaitsIsNotTouchedAfterTheWait)
{
    const QString large(700 * 1024, u'x');
    using Step = std::function<void(PlainTextInspector&)>;
    const auto search = [](const QString& text) {
        return [text](PlainTextInspector& view) {
            view.findBarController()->searchField()->setText(text);
            emit view.findBarController()->searchField()->textEdited(text);
        };
    };
    struct Case {
        const char* name;
        bool loadFirst;
        Step prepare;
        Step call;
    };
    const Case cases[] = {
        {"the first load", false, nullptr, [](PlainTextInspector& view) { view.show(QStringLiteral("text")); }},
        {"a text sent in pieces", true, nullptr, [&](PlainTextInspector& view) { view.show(large); }},
        {"a text", true, nullptr, [](PlainTextInspector& view) { view.show(QStringLiteral("other")); }},
        {"a search from the bar", true, nullptr, search(QStringLiteral("t"))},
        {"the next match", true, search(QStringLiteral("t")),
         [](PlainTextInspector& view) { view.findBarController()->findNext(); }},
    };
    for (const Case& c : cases) {
        auto* doomed = new PlainTextInspector(alerts);
        window.layout()->addWidget(doomed);
        doomed->QWidget::show();
        if (c.loadFirst) {
            doomed->show(QStringLiteral("text text"));
            ASSERT_TRUE(doomed->editorController().isRemoteEdtiorLoaded()) << c.name;
            doomed->findBarController()->showFindBar(true);
            ASSERT_TRUE(testing::spinUntil([&] { return !doomed->findBarController()->isViewTransitioning(); }));
        }
        if (c.prepare)
            c.prepare(*doomed);
        QPointer<PlainTextInspector> watch(doomed);
        // Turns of the event loop from the deletion to the end of the wait:
        // a handful where the wait ends with the view, thousands where it
        // idles on to its own limit.
        int turns = -1;
        QTimer::singleShot(0, &window, [doomed, &turns] {
            delete doomed;
            turns = 0;
        });
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&turns] {
            if (turns >= 0)
                ++turns;
        });
        ticker.start(0);
        c.call(*doomed);
        ticker.stop();
        EXPECT_FALSE(watch) << c.name << ": deleted during its wait";
        EXPECT_LE(turns, 10) << c.name << ": the wait ends with the view";
        testing::spinFor(std::chrono::milliseconds(20));
    }
    // The page of the fixture's inspector still answers.
    inspector->show(QStringLiteral("still here"));
    EXPECT_EQ(editor().getText(), QStringLiteral("still here"));
}

// A renderer that ended (killed, out of memory) leaves the view unloaded;
// the next text loads the page again and shows.
TEST_F(TextInspectorTest, TheNextTextAfterTheRendererEndedLoadsThePageAgain)
{
    inspector->show(QStringLiteral("before"));
    ASSERT_TRUE(editor().isRemoteEdtiorLoaded());
    const qint64 pid = editor().editorView()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(testing::spinUntil([&] { return !editor().isRemoteEdtiorLoaded(); }));

    inspector->show(QStringLiteral("after"));
    ASSERT_TRUE(editor().isRemoteEdtiorLoaded());
    EXPECT_EQ(editor().getText(), QStringLiteral("after"));
}

// A pretty-print change reformats a view on screen once; a view with
// nothing to show does nothing.
TEST_F(TextInspectorTest, APrettyPrintChangeReformatsOnlyAViewWithContent)
{
    inspector->applyEditorOptions(EditorFormatChangeKind::prettyPrint);
    EXPECT_EQ(inspector->reloads, 0);
    EXPECT_EQ(editor().editorView(), nullptr) << "no page for nothing";

    inspector->show(QStringLiteral("text"));
    inspector->applyEditorOptions(EditorFormatChangeKind::prettyPrint);
    EXPECT_EQ(inspector->reloads, 1);
    EXPECT_FALSE(inspector->needsReformatting());
}

// The page's own requests and the bar's hiding: a cancel hides the bar,
// and hiding it gives the focus back to the editor when nothing has it.
TEST_F(TextInspectorTest, ThePagesCancelHidesTheBarAndHidingItFocusesTheEditor)
{
    inspector->show(QStringLiteral("one two"));
    TextFindBarController* bar = inspector->findBarController();
    bar->showFindBar(true);
    ASSERT_TRUE(testing::spinUntil([&] { return !bar->isViewTransitioning(); }));
    ASSERT_FALSE(bar->view()->isHidden());
    inspector->editorRequiresCancelSearch();
    ASSERT_TRUE(testing::spinUntil([&] { return !bar->isViewTransitioning(); }));
    EXPECT_TRUE(bar->view()->isHidden());

    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    inspector->findBarWillBeHidden();
    EXPECT_TRUE(testing::spinUntil([&] {
        const QWidget* focused = QApplication::focusWidget();
        return focused && editor().editorView()->isAncestorOf(focused);
    })) << "the editor has the focus";
}

// A page that cannot be loaded is logged and answered false; a later call
// loads it.
TEST_F(TextInspectorTest, AFailedLoadIsLoggedAndALaterOneLoads)
{
    testing::TemporaryDirectory empty;
    setEditorResourceBundlePathForTesting(QString::fromStdString(empty.path().string()));
    testing::ScopedLogCapture log;
    EXPECT_FALSE(inspector->loadEditorIfNeeded());
    EXPECT_FALSE(editor().isRemoteEdtiorLoaded());
    bool logged = false;
    for (const platform::LogRecord& record : log.sink().records())
        logged = logged
                 || (record.category == "TextInspector" && record.level == platform::LogLevel::error
                     && record.message.rfind("Unable to load remote editor: ", 0) == 0);
    EXPECT_TRUE(logged);
    EXPECT_EQ(editor().editorView()->parentWidget(), inspector) << "placed all the same";

    setEditorResourceBundlePathForTesting({});
    EXPECT_TRUE(inspector->loadEditorIfNeeded());
    inspector->show(QStringLiteral("loaded"));
    EXPECT_EQ(editor().getText(), QStringLiteral("loaded"));
}

} // namespace
} // namespace vardun
