// The editor against its real page: every script call, the messages the
// page posts, loading and its failures, the waiting question.

#include "foundation/alerts/Alert.h"
#include "editor/EditorController.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "tests/support/NestedWaitLimit.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <functional>

namespace vardun {
namespace {

class ScriptedAlerts final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        shown.push_back(alert);
        if (whileShown)
            whileShown();
        if (answers.empty())
            return Alert::firstButtonReturn + static_cast<int>(alert.buttons.size()) - 1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<Alert> shown;
    std::deque<int> answers;
    std::function<void()> whileShown;
};

class RecordingDelegate final : public QObject, public EditorControllerDelegate {
public:
    void editorDidChangeContent(const EditorContentChange& change) override { changes.push_back(change); }
    void editorRequiresCancelSearch() override { ++cancels; }
    void editorRequiresSetSearchString(const QString& text) override { searchStrings << text; }
    std::vector<EditorContentChange> changes;
    int cancels = 0;
    QStringList searchStrings;
};

using testing::spinUntil;

class EditorPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSystemBeepForTesting([this] { ++beeps; });
    }
    void TearDown() override
    {
        controller.reset();
        setSystemBeepForTesting({});
        EditorBridge::setWaitSecondsForTesting(5.0);
        setEditorResourceBundlePathForTesting({});
    }

    EditorController& load(EditorConfiguration::EditorMode mode = EditorConfiguration::EditorMode::viewer)
    {
        configuration.mode = mode;
        controller = std::make_unique<EditorController>(configuration, alerts);
        controller->setDelegate(&delegate);
        EditorView* view = controller->view();
        view->resize(800, 600);
        view->show();
        controller->loadRemoteEditor();
        return *controller;
    }

    std::optional<QVariant> run(const QString& body)
    {
        return controller->editorView()->editorBridge()->evaluate({QStringLiteral("Probe"), body, {}});
    }

    ScriptedAlerts alerts;
    int beeps = 0;
    EditorConfiguration configuration;
    RecordingDelegate delegate;
    std::unique_ptr<EditorController> controller;
};

// ---- Values ---------------------------------------------------------------------

TEST(EditorValuesTest, InitialOptionsFollowModeAndFontSize)
{
    EXPECT_EQ(encodeEditorOptions(EditorConfiguration::defaultConfiguration().initialEditorOptions()),
              QStringLiteral("{\"readOnly\":true}"));
    EditorConfiguration editor;
    editor.mode = EditorConfiguration::EditorMode::editor;
    editor.fontSize = 13;
    EXPECT_EQ(encodeEditorOptions(editor.initialEditorOptions()),
              QStringLiteral("{\"fontSize\":13,\"readOnly\":false}"));
    EXPECT_EQ(encodeEditorOptions(EditorConfiguration().initialEditorOptions()), QStringLiteral("{}"));
}

TEST(EditorValuesTest, CallBodiesAreWrittenAsThePageExpects)
{
    const EditorOptions options {{RemoteEditorOptionKey::fontFamily, QStringLiteral("\"A/B\", monospace")},
                                 {RemoteEditorOptionKey::guides, GuidesOptions {true}.anyValue()},
                                 {RemoteEditorOptionKey::renderWhitespace, anyValue(RenderWhitespace::all)}};
    EXPECT_EQ(EditorCall::UpdateOptions(options).functionBody,
              QStringLiteral("window.editorController.updateOptions({\"fontFamily\":\"\\\"A/B\\\", monospace\","
                             "\"guides\":{\"indentation\":true},\"renderWhitespace\":\"all\"});"));
    EXPECT_EQ(EditorCall::ScrollContent(QPointF(120.7, 33.2)).functionBody,
              QStringLiteral("window.editorController.scrollToPosition(120, 33);"));
    EXPECT_EQ(EditorCall::ScrollContent(QPointF(-0.5, -7.9)).functionBody,
              QStringLiteral("window.editorController.scrollToPosition(0, -7);"));
    EXPECT_EQ(EditorCall::UpdateAccentColors(QColor(255, 0, 16), QColor::fromRgbF(0, 0.5, 1, 0.5)).functionBody,
              QStringLiteral("window.editorController.updateAccentColors('#FF0010', '#0080FF80');"));
    EXPECT_EQ(EditorCall::UpdateAccentColors(QColor(), Qt::red).functionBody, QString());
}

TEST(EditorValuesTest, ErrorsDescribeThemselves)
{
    EXPECT_STREQ(EditorError(EditorError::Kind::loadingCancelled).what(), "Loading was cancelled.");
    EXPECT_STREQ(EditorError(EditorError::Kind::runtimeError, QStringLiteral("x")).what(), "Runtime error: x");
    EXPECT_STREQ(EditorBridgeError(QStringLiteral("GetText")).what(),
                 "Synchronous JavaScript execution timed out: GetText.");
    EXPECT_STREQ(RemoteEditorError(QStringLiteral("boom"), QStringLiteral("a.js"), 1, 2).what(), "boom");
    EXPECT_EQ((EditorContentChange {EditorContentChange::ChangeType::modelContent, std::nullopt}.debugDescription()),
              QStringLiteral("EditorContentChange(changeType: modelContent, version: nil)"));
}

// The page's change notices, applied to the text they were made to.
TEST(EditorValuesTest, PageChangesApplyToTheirTextOrNotAtAll)
{
    using L = QVariantList;
    struct Case {
        const char* name;
        QString text;
        QVariantList changes;
        std::optional<QString> result;
    };
    const Case cases[] = {
        {"typed at the end", "ab", L {2, L {0, "c"}}, QStringLiteral("abc")},
        {"typed at the start", "ab", L {L {0, "x"}, 2}, QStringLiteral("xab")},
        {"deleted in the middle", "abcd", L {1, L {2}, 1}, QStringLiteral("ad")},
        {"a line break put in", "ab", L {1, L {0, "", ""}, 1}, QStringLiteral("a\nb")},
        {"several places at once", "one two", L {L {3, "1"}, 1, L {3, "2", "x"}}, QStringLiteral("1 2\nx")},
        {"all replaced", "old", L {QVariant(L {3, "new"})}, QStringLiteral("new")},
        {"surrogate pairs counted as the page counts", QStringLiteral("\U0001F600a"), L {2, L {1, "b"}},
         QStringLiteral("\U0001F600b")},
        {"nothing changed in an empty text", "", L {}, QString()},
        {"made to a longer text", "ab", L {3, L {0, "c"}}, std::nullopt},
        {"made to a shorter text", "abcd", L {2, L {0, "c"}}, std::nullopt},
        {"dropping past the end", "ab", L {1, L {2}}, std::nullopt},
        {"a negative length", "ab", L {-1, 3}, std::nullopt},
        {"not a number", "ab", L {"2"}, std::nullopt},
        {"a line that is no text", "ab", L {2, L {0, 5}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applyEditorChanges(c.text, c.changes), c.result) << c.name;
    EXPECT_EQ(editorLineFeeds(QStringLiteral("a\r\nb\rc\n")), QStringLiteral("a\nb\nc\n"));
}

TEST(EditorValuesTest, OnlyWebAndMailLinksOpen)
{
    const std::vector<std::pair<const char*, bool>> cases {
        {"https://example.com/a?b=1", true},
        {"http://127.0.0.1:8080/", true},
        {"mailto:someone@example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"x-custom:open", false},
        {"not a url", false},
        {"http://", false},
    };
    for (const auto& [text, openable] : cases)
        EXPECT_EQ(MessageHandler::OpenLink::isOpenable(QUrl(QString::fromLatin1(text), QUrl::StrictMode)), openable)
            << text;
}

// ---- The page -------------------------------------------------------------------

TEST_F(EditorPageTest, LoadsSendsInitialOptionsAndRoundTripsAMegabyte)
{
    EditorController& editor = load();
    EXPECT_TRUE(editor.isRemoteEdtiorLoaded());
    EXPECT_TRUE(editor.editorView()->isRemoteEditorCreated());
    EXPECT_EQ(run(QStringLiteral("return window.editorController.getText();")), QVariant(QString()));

    QString text;
    const QString line = QStringLiteral("{\"a\": \"quote \\\" back\\\\slash \u2028 tab\t é 😀\"}\n");
    while (text.size() < 1024 * 1024)
        text += line;
    editor.setText(text, QStringLiteral("json"), {}, false);
    EXPECT_FALSE(editor.isEditorClean());
    EXPECT_EQ(editor.getText(), text);
    EXPECT_EQ(editor.searchContent(QStringLiteral("😀"), false, false, false, 9999, false).total, 9999);
}

TEST_F(EditorPageTest, SearchCountsFocusesAndMoves)
{
    EditorController& editor = load();
    editor.setText(QStringLiteral("foo bar foo\nFOO food\n"), QStringLiteral("plaintext"), {}, false);

    struct Case {
        const char* text;
        bool matchCase, matchWord, regexp;
        int limit, total;
    };
    const Case cases[] = {
        {"foo", false, false, false, 100, 4}, {"foo", true, false, false, 100, 3},
        {"foo", false, true, false, 100, 3},  {"f.o", false, false, false, 100, 0},
        {"f.o", false, false, true, 100, 4},  {"foo|bar", false, true, true, 100, 4},
        {"x*", false, false, true, 100, 0},   {"^", false, false, true, 100, 0},
        {"foo", false, false, false, 2, 2},   {"", false, false, false, 100, 0},
    };
    for (const Case& c : cases) {
        const EditorSearchCount count = editor.searchContent(QString::fromLatin1(c.text), c.matchCase, c.matchWord,
                                                             c.regexp, c.limit, true);
        EXPECT_EQ(count.total, c.total) << c.text;
        EXPECT_EQ(count.focus, c.total ? 0 : -1) << c.text;
    }

    EXPECT_EQ(editor.searchContent(QStringLiteral("foo"), true, false, false, 100, true).total, 3);
    EXPECT_EQ(editor.getSelectionValue(), QStringLiteral("foo"));
    EXPECT_EQ(editor.findNextMatch(), 1);
    EXPECT_EQ(editor.findNextMatch(), 2);
    EXPECT_EQ(editor.findNextMatch(), 0);
    EXPECT_EQ(editor.findPreviousMatch(), 2);
    EXPECT_NO_THROW(editor.revealCurrent());
    editor.cancelSearch();
    EXPECT_EQ(editor.findNextMatch(), -1);
    // An invalid pattern is the page's error.
    EXPECT_THROW(editor.searchContent(QStringLiteral("("), false, false, true, 100, true), EditorScriptError);
}

TEST_F(EditorPageTest, ModelCacheKeepsAndRestoresTexts)
{
    EditorController& editor = load(EditorConfiguration::EditorMode::toml);
    EXPECT_THROW(editor.cacheCurrentModel(), EditorError); // No model yet.
    editor.setText(QStringLiteral("a = 1\n"), QStringLiteral("toml"), {}, false);
    const QString first = editor.cacheCurrentModel();
    EXPECT_EQ(editor.getCurrentModelID(), first);
    editor.setText(QStringLiteral("b = 2\n"), QStringLiteral("toml"), {}, false);
    EXPECT_NE(editor.getCurrentModelID(), first);
    EXPECT_EQ(editor.getTextFromCachedModel(first), QStringLiteral("a = 1\n"));
    EXPECT_TRUE(editor.restoreCachedModel(first));
    EXPECT_EQ(editor.getText(), QStringLiteral("a = 1\n"));
    EXPECT_EQ(editor.getCurrentModelID(), first);
    EXPECT_FALSE(editor.restoreCachedModel(QStringLiteral("nope")));

    // Edits made after caching stay with the model when another one is shown.
    editor.replaceText(QStringLiteral("a = 3\n"));
    editor.setText(QStringLiteral("c = 4\n"), QStringLiteral("toml"), {}, false);
    EXPECT_EQ(editor.getTextFromCachedModel(first), QStringLiteral("a = 3\n"));
    EXPECT_TRUE(editor.restoreCachedModel(first));
    EXPECT_EQ(editor.getText(), QStringLiteral("a = 3\n"));
    try {
        editor.getTextFromCachedModel(QStringLiteral("nope"));
        ADD_FAILURE() << "no error";
    } catch (const EditorError& error) {
        EXPECT_EQ(error.kind(), EditorError::Kind::cachedModelDoesNotExist);
    }
    editor.removeCachedModel(first);
    EXPECT_THROW(editor.getTextFromCachedModel(first), EditorError);
    editor.cacheCurrentModel();
    editor.clearCachedModels();
    EXPECT_THROW(editor.getTextFromCachedModel(first), EditorError);

    editor.clear(false);
    EXPECT_TRUE(editor.isEditorClean());
    EXPECT_EQ(editor.getCurrentModelID(), std::nullopt);
    try {
        editor.cacheCurrentModel();
        ADD_FAILURE() << "no error";
    } catch (const EditorError& error) {
        EXPECT_EQ(error.kind(), EditorError::Kind::editorModelNotSpecified);
    }
}

// The controller's copy of the text follows what the page holds without
// asking it: the texts it sets, keys typed in the page, undo, the switch
// between cached models; a notice that does not fit brings the page's own
// text, asked without waiting.
TEST_F(EditorPageTest, TheTextCopyFollowsThePageWithoutAsking)
{
    EditorController& editor = load(EditorConfiguration::EditorMode::toml);
    EXPECT_EQ(editor.mirroredText(), std::nullopt) << "no model yet";
    editor.setText(QStringLiteral("a = 1\r\n"), QStringLiteral("toml"), {}, false);
    EXPECT_EQ(editor.mirroredText(), QStringLiteral("a = 1\n")) << "as the page keeps it, at once";
    const QString first = editor.cacheCurrentModel();

    QWidget* keys = editor.editorView()->webView()->focusProxy();
    ASSERT_NE(keys, nullptr);
    QApplication::setActiveWindow(editor.editorView());
    editor.focus();
    run(QStringLiteral("window.editorController.search('1', false, false, false, 10, true);"));
    QTest::keyClicks(keys, QStringLiteral("23 # typed\t"));
    QTest::keyClick(keys, Qt::Key_Return);
    QTest::keyClick(keys, Qt::Key_Backspace);
    QTest::keyClick(keys, Qt::Key_Backspace);
    const auto inStep = [&] { return editor.mirroredText() == editor.getText(); };
    ASSERT_TRUE(spinUntil([&] { return editor.getText().contains(QStringLiteral("# typed")) && inStep(); }))
        << editor.getText().toStdString();
    editor.editorView()->webView()->undo();
    ASSERT_TRUE(spinUntil(inStep));

    const QString typed = editor.getText();
    editor.setText(QStringLiteral("b = 2\n"), QStringLiteral("toml"), {}, false);
    EXPECT_EQ(editor.mirroredText(), QStringLiteral("b = 2\n"));
    editor.replaceText(QStringLiteral("b = 3\n"));
    EXPECT_EQ(editor.mirroredText(), QStringLiteral("b = 3\n"));
    ASSERT_TRUE(editor.restoreCachedModel(first));
    EXPECT_EQ(editor.mirroredText(), typed) << "the cached model's copy kept";

    // A notice the copy cannot take (one went missing): the page is asked.
    EditorScriptMessageRouter* router = editor.editorView()->messageRouter();
    router->dispatch(QStringLiteral("onContentChanged"),
                     QVariantMap {{QStringLiteral("changeType"), QStringLiteral("modelContent")},
                                  {QStringLiteral("model"), first},
                                  {QStringLiteral("version"), 1000},
                                  {QStringLiteral("changes"), QVariantList {QVariantList {0, QStringLiteral("?")}}}});
    EXPECT_EQ(editor.mirroredText(), std::nullopt) << "not known while the page's answer is on its way";
    ASSERT_TRUE(spinUntil([&] { return editor.mirroredText().has_value(); }));
    EXPECT_EQ(editor.mirroredText(), typed);
    QTest::keyClicks(keys, QStringLiteral("x"));
    ASSERT_TRUE(spinUntil([&] { return editor.getText().size() == typed.size() + 1 && inStep(); }))
        << "the notices that come after the answer fit again";

    // Asked without waiting: the answer comes on a later turn, with the
    // text of keys whose notices are still held back.
    router->setHeldForTesting(true);
    QTest::keyClicks(keys, QStringLiteral("yz"));
    ASSERT_TRUE(spinUntil([&] { return editor.getText().size() == typed.size() + 3; }));
    const QString shown = editor.getText();
    std::optional<QString> fetched;
    bool answered = false;
    editor.fetchText([&](std::optional<QString> text) {
        fetched = text;
        answered = true;
    });
    EXPECT_FALSE(answered);
    ASSERT_TRUE(spinUntil([&] { return answered; }));
    EXPECT_EQ(fetched, shown);
    router->setHeldForTesting(false);
    EXPECT_EQ(editor.mirroredText(), shown) << "the late notices change nothing";

    editor.clear(false);
    EXPECT_EQ(editor.mirroredText(), std::nullopt);
}

// A key handed to the page that reaches it only seconds later, as on a
// machine under heavy load: a fetch of the text waits for it, past the
// first second, and answers with it.
TEST_F(EditorPageTest, AFetchWaitsForAKeyThatReachesThePageLate)
{
    EditorController& editor = load(EditorConfiguration::EditorMode::toml);
    editor.setText(QStringLiteral("a = 1\n"), QStringLiteral("toml"), {}, false);
    // The view hands a key over; the page takes it 1.5 s later.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QObject elsewhere;
    static_cast<QObject*>(editor.editorView()->webView())->eventFilter(&elsewhere, &press);
    run(QStringLiteral("setTimeout(() => { window.editorController.insertText('x');"
                       "window.dispatchEvent(new KeyboardEvent('keydown')); }, 1500);"));
    EXPECT_TRUE(editor.hasUnreportedInput());

    std::optional<QString> fetched;
    bool answered = false;
    editor.fetchText([&](std::optional<QString> text) {
        fetched = text;
        answered = true;
    });
    ASSERT_TRUE(spinUntil([&] { return answered; }));
    EXPECT_EQ(fetched, editor.getText());
    EXPECT_TRUE(fetched && fetched->contains(QLatin1Char('x'))) << fetched.value_or(QString()).toStdString();
    EXPECT_FALSE(editor.hasUnreportedInput()) << "the page has told what the key did";
}

// The Edit menu's items as the main menu makes them, by the command each sends.
class EditMenuItems {
public:
    EditMenuItems()
    {
        for (const char* command : kCommands) {
            auto* item = new QAction(QString::fromLatin1(command), &owner_);
            item->setProperty(kMenuItemSelectorProperty, QString::fromLatin1(command));
            items_.push_back(item);
        }
    }
    // The commands the web view enables now, as a menu asks as it opens.
    QStringList enabled(EditorWebView& web) const
    {
        QStringList on;
        for (QAction* item : items_) {
            if (web.validateMenuItem(item))
                on << item->text();
        }
        return on;
    }

private:
    static constexpr const char* kCommands[] = {
        "undo:",          "redo:", "cut:", "copy:", "paste:", "delete:", "selectAll:", "centerSelectionInVisibleArea:",
        "formatDocument:"};
    QObject owner_;
    std::vector<QAction*> items_;
};

TEST_F(EditorPageTest, TheEditingCommandsGoThroughThePage)
{
    EditorController& editor = load(EditorConfiguration::EditorMode::editor);
    editor.setText(QStringLiteral("abc"), QString(), {}, false);
    EditorWebView* web = editor.editorView()->webView();
    const EditMenuItems items;
    // Each opening asks the page afresh once the event loop has turned.
    const auto enabled = [&] {
        QCoreApplication::processEvents();
        return items.enabled(*web).join(QLatin1Char(' '));
    };
    EXPECT_EQ(enabled(), "paste: selectAll: centerSelectionInVisibleArea:") << "a new text, nothing selected";

    editor.replaceText(QStringLiteral("xyz"));
    EXPECT_EQ(enabled(), "undo: paste: selectAll: centerSelectionInVisibleArea:");
    web->undo();
    EXPECT_EQ(editor.getText(), QStringLiteral("abc"));
    EXPECT_EQ(enabled(), "redo: paste: selectAll: centerSelectionInVisibleArea:");
    web->redo();
    EXPECT_EQ(editor.getText(), QStringLiteral("xyz"));

    web->selectAll();
    EXPECT_EQ(editor.getSelectionValue(), QStringLiteral("xyz"));
    EXPECT_EQ(enabled(), "undo: cut: copy: paste: delete: selectAll: centerSelectionInVisibleArea:");
    QApplication::clipboard()->clear();
    web->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("xyz"));
    EXPECT_EQ(editor.getText(), QStringLiteral("xyz"));
    web->cut();
    EXPECT_EQ(editor.getText(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("xyz"));

    // Paste puts the clipboard's text in place of the selection, as one step to undo.
    editor.setText(QStringLiteral("key = 1"), QString(), {}, false);
    web->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("[match]\nhost = \"a.test\""));
    web->paste();
    EXPECT_EQ(editor.getText(), QStringLiteral("[match]\nhost = \"a.test\""));
    web->undo();
    EXPECT_EQ(editor.getText(), QStringLiteral("key = 1"));
    web->selectAll();
    web->performDelete();
    EXPECT_EQ(editor.getText(), QString());
    EXPECT_EQ(beeps, 0);

    web->performDelete(); // Nothing selected.
    EXPECT_EQ(beeps, 1);
    web->redo(); // Nothing to redo.
    EXPECT_EQ(beeps, 2);

    // A proxy whose bridge is gone answers without asking: nothing can act.
    UserInterfaceItemValidationProxy orphan {std::weak_ptr<EditorBridge>()};
    EXPECT_FALSE(orphan.canUndo());
    EXPECT_TRUE(orphan.editingState().readOnly);
}

// A viewer's text is only read: it can be selected and copied, never changed.
TEST_F(EditorPageTest, AReadOnlyTextIsCopiedButNeverChanged)
{
    EditorController& editor = load(EditorConfiguration::EditorMode::viewer);
    editor.setText(QStringLiteral("read only"), QString(), {}, false);
    EditorWebView* web = editor.editorView()->webView();
    const EditMenuItems items;
    web->selectAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(items.enabled(*web).join(QLatin1Char(' ')), "copy: selectAll: centerSelectionInVisibleArea:");
    web->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("read only"));
    web->paste();
    web->cut();
    web->performDelete();
    EXPECT_EQ(beeps, 3);
    EXPECT_EQ(editor.getText(), QStringLiteral("read only"));
}

TEST_F(EditorPageTest, PageEventsReachTheDelegate)
{
    EditorController& editor = load(EditorConfiguration::EditorMode::editor);
    editor.setText(QStringLiteral("one"), QString(), {}, false);
    ASSERT_TRUE(spinUntil([&] { return !delegate.changes.empty(); }));
    EXPECT_EQ(delegate.changes.back().changeType, EditorContentChange::ChangeType::model);
    EXPECT_TRUE(delegate.changes.back().version.has_value());
    editor.replaceText(QStringLiteral("two"));
    ASSERT_TRUE(
        spinUntil([&] { return delegate.changes.back().changeType == EditorContentChange::ChangeType::modelContent; }));

    EditorScriptMessageRouter* router = editor.editorView()->messageRouter();
    const size_t before = delegate.changes.size();
    router->dispatch(
        QStringLiteral("onContentChanged"),
        QVariantMap {{QStringLiteral("changeType"), QStringLiteral("modelContent")}, {QStringLiteral("version"), 1.5}});
    ASSERT_EQ(delegate.changes.size(), before + 1);
    EXPECT_EQ(delegate.changes.back().version, std::nullopt);
    router->dispatch(QStringLiteral("onContentChanged"),
                     QVariantMap {{QStringLiteral("changeType"), QStringLiteral("other")}});
    EXPECT_EQ(delegate.changes.size(), before + 1);

    router->dispatch(QStringLiteral("setSearchString"), QStringLiteral("needle"));
    router->dispatch(QStringLiteral("setSearchString"), QString());
    router->dispatch(QStringLiteral("setSearchString"), 12.0);
    EXPECT_EQ(delegate.searchStrings, QStringList {QStringLiteral("needle")});
    EXPECT_EQ(beeps, 2);
    router->dispatch(QStringLiteral("cancelSearch"), QVariant());
    EXPECT_EQ(delegate.cancels, 1);

    // The page's own key for Use Selection for Find (Ctrl+E) posts the selection.
    run(QStringLiteral("window.editorController.search('two', false, false, false, 10, true);"));
    EXPECT_EQ(editor.getSelectionValue(), QStringLiteral("two"));
    QWidget* keys = editor.editorView()->webView()->focusProxy();
    ASSERT_NE(keys, nullptr);
    QApplication::setActiveWindow(editor.editorView());
    editor.focus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier, QStringLiteral("\x05"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_E, Qt::ControlModifier, QStringLiteral("\x05"));
    QApplication::sendEvent(keys, &press);
    QApplication::sendEvent(keys, &release);
    EXPECT_TRUE(spinUntil([&] { return delegate.searchStrings.size() == 2; }));
    EXPECT_EQ(delegate.searchStrings.value(1), QStringLiteral("two"));

    controller->setDelegate(nullptr);
    router->dispatch(QStringLiteral("cancelSearch"), QVariant());
    EXPECT_EQ(delegate.cancels, 1);
}

TEST_F(EditorPageTest, LinksAndBeepsFromThePage)
{
    EditorController& editor = load();
    std::vector<QUrl> opened;
    MessageHandler::OpenLink::setOpenerForTesting([&](const QUrl& url) { opened.push_back(url); });
    EditorScriptMessageRouter* router = editor.editorView()->messageRouter();
    for (const char* link : {"https://example.com/x", "file:///etc/passwd", "javascript:alert(1)", "::"})
        router->dispatch(QStringLiteral("openLink"), QString::fromLatin1(link));
    MessageHandler::OpenLink::setOpenerForTesting({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://example.com/x")));

    router->dispatch(QStringLiteral("playBeep"), QVariant());
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(
        MessageHandler::Logging::line(QStringLiteral("hello")).endsWith(QStringLiteral(" +0000 [Editor] hello")));
}

// Only the editor's own page loads: another address is refused (the page
// stays), a reload of its own is allowed. The page's beep sounds only while
// the editor is created: not before, not once a new load has started.
TEST_F(EditorPageTest, OnlyItsOwnPageLoadsAndBeepsOnlyWhileCreated)
{
    EditorController& editor = load();
    editor.setText(QStringLiteral("kept"), QString(), {}, false);
    EditorView* view = editor.editorView();
    const QUrl own = *view->editorURL();
    EXPECT_TRUE(view->allowsNavigation(own));
    EXPECT_FALSE(view->allowsNavigation(QUrl(QStringLiteral("http://127.0.0.1:9/"))));
    view->page()->load(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    testing::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(view->page()->url(), own);
    EXPECT_EQ(editor.getText(), QStringLiteral("kept")) << "the page did not go";

    EditorScriptMessageRouter* router = view->messageRouter();
    router->dispatch(QStringLiteral("playBeep"), QVariant());
    EXPECT_EQ(beeps, 1);
    view->page()->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(spinUntil([&] { return !view->isRemoteEditorCreated(); }));
    router->dispatch(QStringLiteral("playBeep"), QVariant());
    EXPECT_EQ(beeps, 1) << "silent while the new page is not created";
    ASSERT_TRUE(spinUntil([&] { return view->page()->url() == own && !view->page()->isLoading(); }));
    EXPECT_EQ(view->page()->url(), own) << "its own page reloads";

    configuration.mode = EditorConfiguration::EditorMode::viewer;
    EditorController fresh(configuration, alerts);
    fresh.view()->messageRouter()->dispatch(QStringLiteral("playBeep"), QVariant());
    EXPECT_EQ(beeps, 1) << "silent before the first page is created";
}

TEST_F(EditorPageTest, ScrollBarsMirrorThePage)
{
    EditorController& editor = load();
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines << QStringLiteral("line %1 with some text").arg(i);
    editor.setText(lines.join(u'\n'), QString(), {}, false);
    DummyScrollView* mirror = editor.editorView()->dummyScrollView();
    ASSERT_TRUE(spinUntil([&] { return mirror->verticalScrollBar()->maximum() > 1000; }));

    // Moving the bar asks the page to scroll; the page reports back.
    mirror->verticalScrollBar()->setValue(500);
    ASSERT_TRUE(spinUntil([&] {
        const auto top = run(QStringLiteral("return document.querySelector('.cm-scroller').scrollTop;"));
        return top && top->toInt() == 500;
    }));
    // Its report comes after the page moved, and may follow one sent before.
    ASSERT_TRUE(spinUntil([&] { return mirror->verticalScrollBar()->value() == 500; }));

    // A report smaller than the view gives the view's size; one without all
    // four numbers is ignored.
    EditorScriptMessageRouter* router = editor.editorView()->messageRouter();
    const int before = mirror->verticalScrollBar()->value();
    EXPECT_GT(before, 0);
    router->dispatch(QStringLiteral("scrollContent"),
                     QVariantMap {{QStringLiteral("x"), 0.0}, {QStringLiteral("y"), 0.0}});
    EXPECT_EQ(mirror->verticalScrollBar()->value(), before);
    router->dispatch(QStringLiteral("resizeContent"),
                     QVariantMap {{QStringLiteral("width"), 10.0}, {QStringLiteral("height"), 10.0}});
    EXPECT_EQ(mirror->documentSize(), mirror->contentSize());
    EXPECT_TRUE(mirror->verticalScrollBar()->isHidden());
}

TEST_F(EditorPageTest, ClearSendsOnlyWhenThereIsTextAndKeepsContentsWhenAsked)
{
    configuration.mode = EditorConfiguration::EditorMode::viewer;
    controller = std::make_unique<EditorController>(configuration, alerts);
    controller->clear(false); // Not loaded: nothing.
    EXPECT_TRUE(controller->isEditorClean());
    controller->view()->show();
    controller->loadRemoteEditor();
    controller->setText(QStringLiteral("keep me"), QString(), {}, false);
    controller->searchContent(QStringLiteral("keep"), false, false, false, 10, true);
    controller->clear(true);
    EXPECT_TRUE(controller->isEditorClean());
    EXPECT_EQ(controller->getText(), QStringLiteral("keep me"));
    EXPECT_EQ(controller->findNextMatch(), -1);
    controller->setText(QStringLiteral("gone"), QString(), {}, false);
    controller->clear(false);
    EXPECT_EQ(controller->getText(), QString());
    EXPECT_NO_THROW(controller->updateOptions({}));
}

TEST_F(EditorPageTest, WrongAnswersBecomeEditorErrors)
{
    EditorController& editor = load();
    run(QStringLiteral("window.editorController.getText = () => 42;"
                       "window.editorController.getSelectionValue = () => 42;"
                       "window.editorController.findNextMatch = () => undefined;"
                       "window.editorController.search = () => ({total: 1});"
                       "window.editorController.focus = () => { throw new Error('no'); };"
                       "window.editorController.cancelSearch = () => { throw new Error('not now'); };"));
    EXPECT_THROW(editor.getText(), EditorError);
    EXPECT_EQ(editor.getSelectionValue(), QString());
    EXPECT_EQ(editor.findNextMatch(), -1);
    EXPECT_THROW(editor.searchContent(QStringLiteral("a"), false, false, false, 5, true), EditorError);
    // Calls that cannot fail their caller still say why they failed.
    vardun::testing::ScopedLogCapture logs;
    EXPECT_NO_THROW(editor.focus());
    EXPECT_NO_THROW(editor.cancelSearch());
    std::vector<std::string> lines;
    for (const auto& record : logs.sink().records())
        if (record.category == "Editor" && record.level == platform::LogLevel::error)
            lines.push_back(record.message);
    EXPECT_EQ(lines, (std::vector<std::string> {
                         "focusing the editor failed: A JavaScript exception occurred: no",
                         "cancelling the editor's search failed: A JavaScript exception occurred: not now",
                     }));
}

TEST_F(EditorPageTest, ANewerTextStartedDuringAWaitIsTheOneThatStays)
{
    EditorController& editor = load();
    // The older call is still waiting when the newer one is made from a
    // timer; the page runs them in order, so the newer text stays.
    QTimer::singleShot(0, [&] { editor.setText(QStringLiteral("newer"), QString(), {}, false); });
    editor.setText(QStringLiteral("older"), QString(), {}, false);
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(editor.getText(), QStringLiteral("newer"));

    // A large text goes over in pieces; a newer text made between two of
    // them is still the one that stays.
    const QString large(3 * EditorBridge::pieceCharacters + 17, u'x');
    int pieces = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++pieces == 1)
            editor.setText(QStringLiteral("newest"), QString(), {}, false);
    });
    ticker.start(0);
    editor.setText(large, QString(), {}, false);
    ticker.stop();
    EXPECT_GE(pieces, 1);
    EXPECT_EQ(editor.getText(), QStringLiteral("newest"));
    editor.setText(large, QString(), {}, false);
    EXPECT_EQ(editor.getText().size(), large.size());
}

// ---- Waiting ----------------------------------------------------------------------

// The page's renderer killed (as an out-of-memory kill would): a call
// waiting for it ends with an error at once, the editor counts as unloaded,
// and a new load brings the page back.
TEST_F(EditorPageTest, AnEndedRendererFailsTheWaitingCallAndLoadsAgain)
{
    EditorController& editor = load();
    editor.setText(QStringLiteral("before"), QString(), {}, false);
    const qint64 pid = editor.editorView()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    QTimer::singleShot(0, [pid] { ::kill(static_cast<pid_t>(pid), SIGKILL); });
    // A call the page never finishes: only the end can answer it. The wait's
    // question, answered with Cancel, only keeps a failure from hanging.
    EditorBridge::setWaitSecondsForTesting(60);
    EXPECT_THROW(editor.view()->editorBridge()->evaluate({QStringLiteral("Busy"), QStringLiteral("for (;;) {}"), {}}),
                 EditorScriptError);
    EXPECT_TRUE(alerts.shown.empty()) << "answered by the wait's limit, not by the end";
    ASSERT_TRUE(spinUntil([&] { return !editor.isRemoteEdtiorLoaded(); }));
    EXPECT_TRUE(editor.isEditorClean());

    editor.loadRemoteEditor();
    EXPECT_TRUE(editor.isRemoteEdtiorLoaded());
    editor.setText(QStringLiteral("after"), QString(), {}, false);
    EXPECT_EQ(editor.getText(), QStringLiteral("after"));
}

// Calls made from queued calls (timers of 0 ms, queued connections: key
// presses handled behind a wait) while more of them wait behind: each wait
// handles what is queued and ends when the page answers, not when
// something unrelated wakes the loop (or at its own limit).
TEST_F(EditorPageTest, CallsNestedInQueuedCallsAreAnsweredWithoutAWakeUpFromElsewhere)
{
    load();
    EditorBridge::setWaitSecondsForTesting(std::chrono::duration<double>(testing::kPatientLimit).count());
    constexpr size_t kQueued = 12;
    std::vector<QString> answered;
    for (size_t i = 0; i < kQueued; ++i) {
        QTimer::singleShot(0, controller.get(), [&, i] {
            answered.push_back(run(QStringLiteral("return 'call %1';").arg(i)).value_or(QVariant()).toString());
        });
    }
    const testing::NestedWaitLimit limit(testing::kFollowUpLimit);
    ASSERT_TRUE(spinUntil([&] { return answered.size() == kQueued; }));
    EXPECT_FALSE(limit.passed()) << "a wait slept until the test woke the loop";
    // Each later call waited inside the earlier one's wait: the innermost
    // ends first.
    std::vector<QString> innermostFirst;
    for (size_t i = kQueued; i-- > 0;)
        innermostFirst.push_back(QStringLiteral("call %1").arg(i));
    EXPECT_EQ(answered, innermostFirst);
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(EditorPageTest, GivingUpTheWaitThrowsButALateAnswerStillWins)
{
    load();
    EditorBridge::setWaitSecondsForTesting(0.1);
    EditorBridge* bridge = controller->editorView()->editorBridge();
    const ScriptInvocation slow {QStringLiteral("GetText"),
                                 QStringLiteral("const t = Date.now(); while (Date.now() - t < 600) {} return 'late';"),
                                 {}};

    alerts.answers = {Alert::firstButtonReturn + 1}; // Cancel at once.
    try {
        bridge->evaluate(slow);
        ADD_FAILURE() << "no time-out";
    } catch (const EditorBridgeError& error) {
        EXPECT_STREQ(error.what(), "Synchronous JavaScript execution timed out: GetText.");
    }
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("The editor is taking longer than expected to respond"));
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList {QStringLiteral("Continue"), QStringLiteral("Cancel")}));

    // The answer arrives while the question is open: it is used whatever
    // the choice.
    alerts.shown.clear();
    alerts.answers = {Alert::firstButtonReturn + 1};
    alerts.whileShown = [] { testing::spinFor(std::chrono::milliseconds(2500)); };
    EXPECT_EQ(bridge->evaluate(slow), QVariant(QStringLiteral("late")));
    EXPECT_EQ(alerts.shown.size(), 1u);

    // Continue waits on.
    alerts.shown.clear();
    alerts.whileShown = {};
    alerts.answers = std::deque<int>(100, Alert::firstButtonReturn); // Enough for a slow machine.
    EXPECT_EQ(bridge->evaluate(slow), QVariant(QStringLiteral("late")));
    EXPECT_GE(alerts.shown.size(), 1u);
}

// ---- Loading ------------------------------------------------------------------------

class EditorLoadingTest : public EditorPageTest {
protected:
    // A bundle whose viewer page never reports that it was created.
    void makeSilentBundle(bool withPage)
    {
        const QString root = QString::fromStdString(folder.path().string());
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/web")));
        if (withPage) {
            QFile page(root + QStringLiteral("/web/viewer.html"));
            ASSERT_TRUE(page.open(QIODevice::WriteOnly));
            page.write("<!DOCTYPE html><html><body>silent</body></html>");
        }
        setEditorResourceBundlePathForTesting(root);
    }
    EditorController& make()
    {
        configuration.mode = EditorConfiguration::EditorMode::viewer;
        controller = std::make_unique<EditorController>(configuration, alerts);
        controller->view()->show();
        return *controller;
    }
    testing::TemporaryDirectory folder;
};

TEST_F(EditorLoadingTest, AMissingPageFailsAndALaterLoadIsAllowed)
{
    makeSilentBundle(false);
    EditorController& editor = make();
    try {
        editor.loadRemoteEditor();
        ADD_FAILURE() << "loaded";
    } catch (const EditorError& error) {
        EXPECT_EQ(error.kind(), EditorError::Kind::fileDoesNotExist);
    }
    EXPECT_FALSE(editor.isRemoteEdtiorLoaded());
    setEditorResourceBundlePathForTesting({});
    editor.loadRemoteEditor();
    EXPECT_TRUE(editor.isRemoteEdtiorLoaded());
}

TEST_F(EditorLoadingTest, APageThatNeverStartsAsksTwiceThenGivesUp)
{
    makeSilentBundle(true);
    EditorBridge::setWaitSecondsForTesting(0.3);
    EditorController& editor = make();
    alerts.answers = {Alert::firstButtonReturn, Alert::firstButtonReturn}; // Continue, then OK.
    try {
        editor.loadRemoteEditor();
        ADD_FAILURE() << "loaded";
    } catch (const EditorError& error) {
        EXPECT_EQ(error.kind(), EditorError::Kind::loadingCancelled);
    }
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("The editor is taking longer than expected to load"));
    EXPECT_EQ(alerts.shown[1].messageText, QStringLiteral("The app may be corrupted. Consider reinstalling it."));
    EXPECT_EQ(alerts.shown[1].buttons, QStringList {QStringLiteral("OK")});
    EXPECT_EQ(alerts.shown[1].style, AlertStyle::critical);

    alerts.shown.clear();
    alerts.answers = {Alert::firstButtonReturn + 1}; // Cancel.
    EXPECT_THROW(editor.loadRemoteEditor(), EditorError);
    EXPECT_EQ(alerts.shown.size(), 1u);
}

// The page warmed up after the program starts serves the first viewer made
// once it has started: the viewer loads no page, gets its options all the
// same, and the next page is warmed. An editor of another mode
// loads its own. Without the resources there is nothing to warm up.
// (The program's flag that puts them in one renderer is not set here: in a
// test program whose pages end one after another, a page may be given the
// renderer that is ending with the last one, and never load.)
TEST_F(EditorLoadingTest, TheFirstViewerTakesTheWarmedUpPageAndTheNextIsWarmed)
{
    makeSilentBundle(false);
    EXPECT_EQ(warmUpEditorPages(), nullptr);
    setEditorResourceBundlePathForTesting({});

    const QPointer<QWebEnginePage> warm = warmUpEditorPages();
    ASSERT_NE(warm, nullptr);
    // Before the profile goes with the application, as the program's quit does.
    const auto endWarmUp = qScopeGuard([] { endEditorPagesWarmUp(); });
    EXPECT_EQ(warmUpEditorPages(), warm);
    ASSERT_TRUE(spinUntil([] { return isWarmEditorPageReady(); }));
    int loads = 0;
    QObject::connect(warm, &QWebEnginePage::loadStarted, [&] { ++loads; });

    EditorController& rules = load(EditorConfiguration::EditorMode::toml);
    EXPECT_NE(rules.editorView()->page(), warm);
    EXPECT_EQ(warmUpEditorPages(), warm) << "kept for a viewer";

    configuration.fontSize = 17;
    EditorController& viewer = load(EditorConfiguration::EditorMode::viewer);
    EXPECT_EQ(viewer.editorView()->page(), warm);
    EXPECT_EQ(loads, 0) << "the viewer loaded a page of its own";
    EXPECT_EQ(run(QStringLiteral("return getComputedStyle(document.querySelector('.cm-content')).fontSize;")),
              QVariant(QStringLiteral("17px")));
    viewer.setText(QStringLiteral("a = 1"), QString(), {}, false);
    EXPECT_EQ(viewer.getText(), QStringLiteral("a = 1"));

    EXPECT_TRUE(spinUntil([] { return isWarmEditorPageReady(); })) << "no next page warmed";
    EXPECT_NE(warmUpEditorPages(), warm);
    controller.reset();
    EXPECT_TRUE(warm.isNull()) << "the page goes with its view";
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(EditorLoadingTest, AnErrorReportedWhileLoadingEndsTheLoadAndASecondLoadIsRefused)
{
    makeSilentBundle(true);
    EditorController& editor = make();
    EditorView* view = editor.view();
    std::optional<EditorError::Kind> nested;
    QTimer::singleShot(50, [&] {
        try {
            view->loadEditor();
        } catch (const EditorError& error) {
            nested = error.kind();
        }
        view->messageRouter()->dispatch(QStringLiteral("onError"),
                                        QVariantMap {{QStringLiteral("message"), QStringLiteral("no lines")},
                                                     {QStringLiteral("filename"), QStringLiteral("p.js")},
                                                     {QStringLiteral("lineNumber"), 3.0}});
        view->messageRouter()->dispatch(QStringLiteral("onError"),
                                        QVariantMap {{QStringLiteral("message"), QStringLiteral("bad page")},
                                                     {QStringLiteral("filename"), QStringLiteral("p.js")},
                                                     {QStringLiteral("lineNumber"), 3.0},
                                                     {QStringLiteral("columnNumber"), 4.0}});
    });
    try {
        editor.loadRemoteEditor();
        ADD_FAILURE() << "loaded";
    } catch (const RemoteEditorError& error) {
        EXPECT_STREQ(error.what(), "bad page");
        EXPECT_EQ(error.columnNumber, 4);
    }
    EXPECT_EQ(nested, EditorError::Kind::editorIsAlreadyLoading);
    EXPECT_TRUE(alerts.shown.empty());
    // After the load an error report is dropped.
    view->messageRouter()->dispatch(QStringLiteral("onError"), QVariantMap {});
    EXPECT_EQ(view->loadingState(), std::nullopt);
}

} // namespace
} // namespace vardun
