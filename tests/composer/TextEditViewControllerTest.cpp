// The text body editor against the real editor page: loading bodies of
// every kind, the format and its Prettify, reading the body back, finding,
// and the editor settings it follows.

#include "composer/TextEditViewController.h"
#include "core/text/TextFormatting.h"
#include "editor/EditorView.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/ResponderChain.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/SystemBeep.h"
#include "tests/support/TestSupport.h"
#include "tests/support/EditorRenderer.h"

#include <QComboBox>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using Format = RequestBody::TextFormat;

class TextEditViewControllerTest : public ::testing::Test {
protected:
    ConsoleAlertPresenter alerts;
    QWidget window;
    TextEditViewController* editor = nullptr;
    int beeps = 0;

    void SetUp() override
    {
        testing::keepEditorRendererRunning();
        setSystemBeepForTesting([this] { ++beeps; });
        editor = new TextEditViewController(alerts, &window);
        window.resize(600, 400);
        editor->resize(600, 400);
        window.show();
    }
    void TearDown() override
    {
        setSystemBeepForTesting({});
        Keys::editorIndentStyle().reset();
        Keys::editorIndentWidth().reset();
        Keys::editorFont().reset();
    }
};

TEST_F(TextEditViewControllerTest, EachBodyLoadsWithItsFormat)
{
    struct Case {
        const char* name;
        RequestBody body;
        QString text;
        const char* picker;
        bool prettify;
    };
    const std::vector<Case> cases {
        {"JSON", RequestBody::text("{\"a\":1}", Format::json), "{\"a\":1}", "JSON", true},
        {"XML", RequestBody::text("<a/>", Format::xml), "<a/>", "XML", true},
        {"raw text", RequestBody::text("plain", Format::raw), "plain", "Raw", false},
        {"a form is no text", RequestBody::form({KeyValueItem::make("k", "v")}), "", "Raw", false},
        {"nor are bytes", RequestBody::binary("x"), "", "Raw", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->load(c.body);
        EXPECT_EQ(editor->editorController().getText(), c.text);
        EXPECT_EQ(editor->formatPicker()->currentText(), QString::fromLatin1(c.picker));
        EXPECT_EQ(!editor->prettifyButton()->isHidden(), c.prettify);
        EXPECT_EQ(editor->hasContent(), !c.text.isEmpty());
    }
    EXPECT_EQ(beeps, 0);
}

TEST_F(TextEditViewControllerTest, TheBodyIsThePagesTextInThePickedFormat)
{
    editor->load(RequestBody::text("a", Format::raw));
    editor->editorController().replaceText(QStringLiteral("<x>1</x>"));
    editor->formatPicker()->setCurrentIndex(2);
    emit editor->formatPicker()->activated(2);
    EXPECT_EQ(editor->textFormat(), Format::xml);
    EXPECT_FALSE(editor->prettifyButton()->isHidden());
    const RequestBody body = editor->makeBody();
    EXPECT_EQ(body.kind(), RequestBody::Kind::text);
    EXPECT_EQ(body.textValue(), QStringLiteral("<x>1</x>"));
    EXPECT_EQ(body.textFormat(), Format::xml);
}

TEST_F(TextEditViewControllerTest, PrettifyFormatsJSONWithTheIndentSettingsAndBeepsAtNonsense)
{
    Keys::editorIndentWidth().set(IndentSize(4));
    editor->load(RequestBody::text("{\"a\":[1,2]}", Format::json));
    editor->formatDocument(nullptr);
    const QString formatted = editor->editorController().getText();
    EXPECT_TRUE(formatted.startsWith(QStringLiteral("{\n    \"a\":"))) << formatted.toStdString();

    editor->editorController().replaceText(QStringLiteral("{not json"));
    editor->formatDocument(nullptr);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(editor->editorController().getText(), QStringLiteral("{not json"));

    // Raw text is never formatted.
    editor->load(RequestBody::text("{\"a\":1}", Format::raw));
    editor->formatDocument(nullptr);
    EXPECT_EQ(editor->editorController().getText(), QStringLiteral("{\"a\":1}"));
    EXPECT_EQ(beeps, 1);
}

// Edit > Format Document from where the user types: the page's focus leads
// to the body's editor, which formats JSON and refuses raw text.
TEST_F(TextEditViewControllerTest, TheEditMenusFormatReachesTheBodyFromItsPage)
{
    editor->load(RequestBody::text("{\"a\":[1,2]}", Format::json));
    EditorWebView* page = editor->editorController().view()->webView();
    ASSERT_TRUE(testing::spinUntil([&] { return page->focusProxy() != nullptr; }));
    QMenu menu;
    QAction* format = addItem(menu, QStringLiteral("Format Document"), std::nullopt, QStringLiteral("formatDocument:"),
                              {}, 0);
    const EditCommandTarget target = editCommandTarget(QStringLiteral("formatDocument:"), page->focusProxy());
    ASSERT_EQ(target.receiver, editor);
    EXPECT_TRUE(validateEditCommand(target, format));
    EXPECT_TRUE(performEditCommand(target, QStringLiteral("formatDocument:"), format));
    EXPECT_TRUE(editor->editorController().getText().startsWith(QStringLiteral("{\n"))) << "formatted";

    editor->load(RequestBody::text("{\"a\":1}", Format::raw));
    EXPECT_FALSE(validateEditCommand(editCommandTarget(QStringLiteral("formatDocument:"), page->focusProxy()), format));
}

TEST_F(TextEditViewControllerTest, PrettifyPressedWhileTheFirstBodyLoadsFormatsThatBody)
{
    // The page comes up inside the load, and the load waits for it with the
    // event loop running: a press then must neither fail nor lose the body.
    const QString json = QStringLiteral("{\"a\":[1,2],\"b\":{\"c\":true}}");
    const QString formatted = formatJSON(json, TextEditViewController::formattingOptions());
    ASSERT_NE(formatted, json);
    struct Case {
        const char* name;
        bool everyTurn;
    };
    for (const Case c : {Case {"one press as the load starts", false}, Case {"a press on every turn", true}}) {
        SCOPED_TRACE(c.name);
        beeps = 0;
        QWidget host;
        host.resize(600, 400);
        auto* fresh = new TextEditViewController(alerts, &host);
        fresh->resize(600, 400);
        host.show();
        QTimer presser;
        presser.setInterval(0);
        presser.setSingleShot(!c.everyTurn);
        QObject::connect(&presser, &QTimer::timeout, fresh, [fresh] { fresh->prettifyButton()->click(); });
        presser.start();
        fresh->load(RequestBody::text(json, Format::json));
        presser.stop();
        EXPECT_EQ(fresh->editorController().getText(), formatted);
        EXPECT_EQ(beeps, 0);
    }
}

TEST_F(TextEditViewControllerTest, ABodyLoadedWhilePrettifyReadsTheTextStays)
{
    editor->load(RequestBody::text("{\"old\":1}", Format::json));
    // The next body arrives while Prettify waits for the page's text.
    QTimer::singleShot(0, editor, [this] { editor->load(RequestBody::text("{\"new\":2}", Format::json)); });
    editor->prettifyButton()->click();
    EXPECT_EQ(editor->editorController().getText(), QStringLiteral("{\"new\":2}"));
    EXPECT_EQ(beeps, 0);
}

TEST_F(TextEditViewControllerTest, FindingInTheBody)
{
    editor->load(RequestBody::text("one two one", Format::raw));
    const auto [total, current] = editor->search(
        EditorSearchQuery {QStringLiteral("one"), {}, EditorSearchOrigin::userInitiated});
    EXPECT_EQ(total, 2);
    EXPECT_GE(current, 0);
    EXPECT_EQ(editor->limitResultCount(), 9999);
}

TEST(TextEditorDisplayOptions, OptionsAndOneChangePerSettingThatChanged)
{
    // Installed on the test machine (fonts-dejavu-core).
    Keys::editorFont().set(QStringLiteral("DejaVu Sans Mono"));
    EditorDisplayOptionsWatcher watcher;
    int changes = 0;
    auto subscription = watcher.changesPublisher().sink([&](const std::monostate&) { ++changes; });
    watcher.startObserving();
    EXPECT_EQ(watcher.editorOptions().at(RemoteEditorOptionKey::fontFamily).toString(),
              QStringLiteral("\"DejaVu Sans Mono\", monospace"));
    Keys::editorFont().set(QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(changes, 0);
    Keys::editorScrollBeyondLastLine().set(false);
    Keys::editorIndentStyle().set(IndentStyle::tab);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(watcher.editorOptions().at(RemoteEditorOptionKey::insertSpaces).toBool(), false);
    EXPECT_TRUE(TextEditViewController::formattingOptions().useTabs);
    EXPECT_EQ(TextEditViewController::formattingOptions().lineWidth, 100);
    Keys::editorFont().reset();
    Keys::editorScrollBeyondLastLine().reset();
    Keys::editorIndentStyle().reset();
}

} // namespace
} // namespace vardun
