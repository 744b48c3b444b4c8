#include "editor/EditorView.h"
#include "inspectors/InspectorKeys.h"
#include "editor/EditorBridge.h"
#include "inspectors/InspectorRegistry.h"
#include "inspectors/MessageTextInspector.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "inspector_views/ContentLimitHUD.h"
#include "inspector_views/InspectorBackdrops.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "foundation/widgets/MenuItems.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/inspectors/InspectorTestMessages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWebEnginePage>
#include <QMenu>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

namespace vardun {
namespace {

class MessageTextInspectorTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The editor's pages load late on a loaded machine: its waits (5 s,
        // then a question this presenter answers with Cancel) last as long
        // as the tests' own here.
        EditorBridge::setWaitSecondsForTesting(std::chrono::duration<double>(testing::kPatientLimit).count());
        inspector = MessageTextInspector::make({}, alerts);
        inspector->resize(600, 400);
        inspector->show();
    }

    // What the editor page holds.
    QString text() const
    {
        EditorController& editor = inspector->editorController();
        return editor.isRemoteEdtiorLoaded() ? editor.getText() : QString();
    }
    bool pageHas(const char* selector) const
    {
        const auto answer = inspector->editorController().editorView()->editorBridge()->evaluate(
            {QStringLiteral("Probe"),
             QStringLiteral("return !!document.querySelector('%1');").arg(QLatin1String(selector)),
             {}});
        return answer && answer->toBool();
    }
    MessageTextInspectorAccessory* accessory() const { return inspector->accessory(); }

    ConsoleAlertPresenter alerts;
    std::unique_ptr<MessageTextInspector> inspector;
};

TEST_F(MessageTextInspectorTest, JSONIsPrettyPrintedWithItsLanguage)
{
    const MessageInspectorClass* textClass = messageInspectorClass(InspectorIdentifier::messageText());
    ASSERT_TRUE(textClass);
    EXPECT_TRUE(textClass->requiresBody);

    inspector->inspect(testing::responseWithBody("application/json", R"({"a":[1,2],"b":"c"})"));
    EXPECT_TRUE(text().contains(u'\n')) << text().toStdString();
    EXPECT_EQ(inspector->language(), QStringLiteral("json"));
    EXPECT_TRUE(accessory()->prettyToggleButton()->isVisibleTo(accessory()));
    EXPECT_TRUE(accessory()->prettyToggleButton()->isChecked());
    EXPECT_TRUE(inspector->issueLabel()->isHidden());

    // A form whose body looks like JSON counts as JSON.
    inspector->inspect(testing::responseWithBody("application/x-www-form-urlencoded", R"({"k": "v"})"));
    EXPECT_EQ(inspector->language(), QStringLiteral("json"));
    EXPECT_EQ(accessory()->prettyToggleButton()->minimumWidth(), 25);

    inspector->inspect(testing::responseWithBody("text/markdown", "# Title\n"));
    EXPECT_EQ(inspector->language(), QStringLiteral("markdown"));
    EXPECT_FALSE(accessory()->prettyToggleButton()->isVisibleTo(accessory()));
    EXPECT_EQ(accessory()->prettyToggleButton()->maximumWidth(), 0);
    EXPECT_EQ(text(), QStringLiteral("# Title\n"));
}

TEST_F(MessageTextInspectorTest, MalformedJSONShowsTheRawTextAndTheToggleReportsWhy)
{
    const std::string broken = R"({"a": [1, 2)";
    inspector->inspect(testing::responseWithBody("application/json", broken));
    EXPECT_EQ(text(), QString::fromStdString(broken));
    EXPECT_FALSE(accessory()->shouldPrettyPrint());
    EXPECT_TRUE(accessory()->lastErrorMessage().isEmpty()) << "silently on display";

    EXPECT_EQ(accessory()->errorPopover(), nullptr);
    accessory()->prettyToggleButton()->click();
    EXPECT_FALSE(accessory()->lastErrorMessage().isEmpty());
    ASSERT_NE(accessory()->errorPopover(), nullptr) << "the error shows in the popover by the toggle";
    EXPECT_EQ(accessory()->errorPopover()->errorView()->message(), accessory()->lastErrorMessage());
    EXPECT_TRUE(accessory()->errorPopover()->isVisible());
    EXPECT_EQ(accessory()->errorPopover()->parentWidget(), accessory()->prettyToggleButton());
    accessory()->errorPopover()->close();
    EXPECT_TRUE(testing::spinUntil([&] { return accessory()->errorPopover() == nullptr; })) << "closing deletes it";
    EXPECT_EQ(text(), QString::fromStdString(broken));
    EXPECT_FALSE(accessory()->prettyToggleButton()->isChecked());
    EXPECT_TRUE(InspectorKeys::inspectorPrettyPrint().get()) << "the next JSON is pretty-printed again";

    // Off and on again with a good body stores the choice.
    inspector->inspect(testing::responseWithBody("application/json", R"({"a":1})"));
    accessory()->prettyToggleButton()->click();
    EXPECT_FALSE(InspectorKeys::inspectorPrettyPrint().get());
    EXPECT_EQ(text(), QStringLiteral(R"({"a":1})"));
}

TEST_F(MessageTextInspectorTest, ABodyThatCannotBeShownWholeSaysWhy)
{
    inspector->inspect(testing::responseWithBody("text/plain", "not gzip at all", "Content-Encoding: gzip\r\n"));
    EXPECT_EQ(text(), QStringLiteral("not gzip at all")) << "the bytes as received";
    EXPECT_TRUE(inspector->issueLabel()->text().contains(QStringLiteral("Content-Encoding “gzip”")));

    inspector->inspect(testing::responseWithBody("text/plain; charset=x-klingon", "qapla'"));
    EXPECT_EQ(text(), QStringLiteral("qapla'"));
    EXPECT_TRUE(inspector->issueLabel()->text().contains(QStringLiteral("“x-klingon” is unknown")));

    inspector->inspect(testing::responseWithBody("application/octet-stream", std::string("\x00\x01\x02\x03", 4)));
    EXPECT_TRUE(text().isEmpty());
    EXPECT_EQ(inspector->issueLabel()->text(), QStringLiteral("The body is not text."));

    inspector->inspect(testing::responseWithBody("text/plain", "fine"));
    EXPECT_TRUE(inspector->issueLabel()->isHidden());
}

TEST_F(MessageTextInspectorTest, ACutBodyFloatsTheNoticeOfTheLimitInForceForThreeSeconds)
{
    const std::string body(200 * 1024, 'a');
    const auto cut = testing::parsedResponse(
        testing::withContentLength("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", body), 64 * 1024);
    // Seen as it shows and goes, and timed from there: on a loaded machine
    // the notice's three seconds can pass while inspect() runs the page's
    // event loop, and they can only last longer.
    bool shown = false;
    QElapsedTimer sinceShown;
    std::optional<qint64> shownFor;
    QObject watch;
    QObject::connect(inspector->contentLimitHUDState(), &ContentLimitHUDState::visibilityChanged, &watch,
                     [&](bool visible) {
                         if (visible) {
                             shown = true;
                             sinceShown.start();
                         } else if (sinceShown.isValid() && !shownFor) {
                             shownFor = sinceShown.elapsed();
                         }
                     });
    inspector->inspect(cut);
    EXPECT_TRUE(shown);
    EXPECT_EQ(inspector->contentLimitHUD()->message(), QStringLiteral("Showing first 64 KB"));
    EXPECT_EQ(text().size(), 64 * 1024);
    EXPECT_TRUE(inspector->issueLabel()->text().contains(
        QStringLiteral("Only the first 64 KB of the body were recorded (the body record limit).")))
        << "the figure of the notice";
    // Generous: a loaded machine starves the loop that runs the HUD's timer.
    EXPECT_TRUE(testing::spinUntil([&] { return !inspector->contentLimitHUDState()->isVisible(); }));
    ASSERT_TRUE(shownFor.has_value());
    // The notice lasts three seconds: still shown well inside them (a
    // coarse timer may end up to 5% early, and the show is seen a moment
    // after its timer started).
    EXPECT_GE(*shownFor, 2000) << "hidden too soon";

    shown = false;
    inspector->inspect(cut);
    EXPECT_TRUE(shown);
    inspector->reset();
    EXPECT_FALSE(inspector->contentLimitHUDState()->isVisible()) << "a reset hides it at once";
    EXPECT_EQ(text().size(), 64 * 1024) << "the text stays until the next message";

    inspector->clearContent();
    EXPECT_TRUE(text().isEmpty());
}

// A cut body shown while the text before it still waits for the page (the
// page's first load, or a text on its way: the flow list walked with a held
// key): its notice floats once its own text is in the page, not over what
// the page held before.
TEST_F(MessageTextInspectorTest, ACutBodyShownWhileAnEarlierTextWaitsFloatsItsNoticeOnceItsTextIsIn)
{
    const std::string body(200 * 1024, 'a');
    const auto cut = testing::parsedResponse(
        testing::withContentLength("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", body), 64 * 1024);
    const char* cases[] = {"while the page loads", "while a text waits"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        std::optional<qsizetype> inThePage;
        QObject watch;
        QObject::connect(inspector->contentLimitHUDState(), &ContentLimitHUDState::visibilityChanged, &watch,
                         [&](bool visible) {
                             if (visible && !inThePage)
                                 inThePage = text().size();
                         });
        QTimer::singleShot(0, &watch, [&] { inspector->inspect(cut); });
        inspector->inspect(testing::responseWithBody("text/plain", "before"));
        ASSERT_TRUE(testing::spinUntil([&] { return inThePage.has_value(); }, testing::kFollowUpLimit));
        EXPECT_EQ(*inThePage, 64 * 1024) << "the notice floated over another text";
        EXPECT_EQ(text().size(), 64 * 1024);
        inspector->reset();
    }
}

// The notice, and the line above a body the record limit cut, name the
// limit as Settings > Advanced > Maximum Body Size names it, so that the
// user knows the limit chosen: its KB are 1024 bytes, its MB decimal. The
// engine's text limit, no setting's, in the same units.
TEST_F(MessageTextInspectorTest, ACutBodyNamesTheLimitAsTheSettingNamesIt)
{
    const struct {
        size_t body;
        size_t recordLimit;
        QString notice;
        QString line;
    } cases[] = {
        {17'000'000, 0, QStringLiteral("Showing first 16.8 MB"), QString()},
        {1'040'000, 1'000'000, QStringLiteral("Showing first 1 MB"),
         QStringLiteral("Only the first 1 MB of the body were recorded (the body record limit).")},
        {300'000, 128 * 1024, QStringLiteral("Showing first 128 KB"),
         QStringLiteral("Only the first 128 KB of the body were recorded (the body record limit).")},
        // A limit set outside the menu (the settings file) in the menu's units.
        {300'000, 100'000, QStringLiteral("Showing first 97.7 KB"),
         QStringLiteral("Only the first 97.7 KB of the body were recorded (the body record limit).")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice.toStdString());
        const auto cut = testing::parsedResponse(
            testing::withContentLength("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", std::string(c.body, 'a')),
            c.recordLimit);
        inspector->inspect(cut);
        EXPECT_TRUE(testing::spinUntil([&] { return inspector->contentLimitHUDState()->isVisible(); }));
        EXPECT_EQ(inspector->contentLimitHUD()->message(), c.notice);
        EXPECT_EQ(inspector->issueLabel()->text(), c.line);
        inspector->reset();
    }
}

TEST_F(MessageTextInspectorTest, TheOptionsMenuWritesTheSettingsTheViewFollows)
{
    std::unique_ptr<QMenu> menu(accessory()->makeEditorOptionsMenu(nullptr));
    QStringList titles;
    for (QAction* item : menu->actions())
        titles << item->text();
    EXPECT_EQ(titles, (QStringList {QStringLiteral("Wrap Lines"), QStringLiteral("Indent Guides"),
                                    QStringLiteral("Invisibles")}));
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    inspector->inspect(testing::responseWithBody("text/plain", "a few words  with  spaces"));
    EXPECT_TRUE(pageHas(".cm-lineWrapping"));

    menu->actions()[0]->trigger();
    EXPECT_FALSE(InspectorKeys::inspectorWrapLines().get());
    EXPECT_FALSE(pageHas(".cm-lineWrapping"));

    EXPECT_FALSE(pageHas(".cm-highlightSpace"));
    menu->actions()[2]->trigger();
    EXPECT_TRUE(InspectorKeys::inspectorShowInvisibles().get());
    EXPECT_TRUE(pageHas(".cm-highlightSpace"));

    QAction bogus;
    bogus.setProperty(kMenuItemTagProperty, 7);
    accessory()->editorOptionsMenuItemClicked(&bogus);
    EXPECT_FALSE(InspectorKeys::inspectorWrapLines().get());
    EXPECT_FALSE(InspectorKeys::inspectorShowIndentGuides().get());
}

// A JSON array of `count` small objects on one line: over the background
// size from about 14,000 objects on.
std::string jsonArray(int count, const char* name = "item")
{
    std::string body = "[";
    for (int i = 0; i < count; ++i)
        body += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"" + name + "\"}";
    return body + "]";
}

// Builds started meanwhile have answered, or been dropped.
void settleBuilds()
{
    QThreadPool::globalInstance()->waitForDone();
    testing::spinFor(std::chrono::milliseconds(50));
}

TEST_F(MessageTextInspectorTest, ALargeBodyIsBuiltOffTheMainThreadAndALaterMessageWins)
{
    const std::string big = jsonArray(40000);
    ASSERT_GT(static_cast<qint64>(big.size()), MessageTextInspector::backgroundBuildBytes);
    inspector->inspect(testing::responseWithBody("text/plain", "before"));
    ASSERT_EQ(text(), QStringLiteral("before"));

    inspector->inspect(testing::responseWithBody("application/json", big));
    EXPECT_TRUE(inspector->isBuildingText()) << "the click does not wait for the formatting";
    EXPECT_EQ(text(), QStringLiteral("before")) << "the text shown stays until the new one is built";
    ASSERT_TRUE(testing::spinUntil([&] { return !inspector->isBuildingText(); }));
    EXPECT_TRUE(text().startsWith(QStringLiteral("[\n"))) << "pretty-printed";
    EXPECT_TRUE(text().contains(QStringLiteral("\"id\": 39999")));
    EXPECT_EQ(inspector->language(), QStringLiteral("json"));

    // Superseded builds are dropped: by a small body (shown at once), by a
    // reset, by the tab going away.
    inspector->inspect(testing::responseWithBody("application/json", jsonArray(40000, "stale")));
    inspector->inspect(testing::responseWithBody("text/plain", "newest"));
    EXPECT_FALSE(inspector->isBuildingText());
    settleBuilds();
    EXPECT_EQ(text(), QStringLiteral("newest"));
    EXPECT_EQ(inspector->shownText(), QStringLiteral("newest"));

    inspector->inspect(testing::responseWithBody("application/json", jsonArray(40000, "stale")));
    inspector->reset();
    settleBuilds();
    EXPECT_EQ(text(), QStringLiteral("newest")) << "a reset keeps the text until the next message";

    inspector->inspect(testing::responseWithBody("application/json", jsonArray(40000, "stale")));
    inspector.reset();
    settleBuilds();
}

TEST_F(MessageTextInspectorTest, ALargeBodyThatFailsToFormatAfterTheToggleReportsItByTheToggle)
{
    InspectorKeys::inspectorPrettyPrint().set(false);
    inspector = MessageTextInspector::make({}, alerts);
    inspector->resize(600, 400);
    inspector->show();
    const std::string broken = jsonArray(40000) + "]";
    inspector->inspect(testing::responseWithBody("application/json", broken));
    ASSERT_TRUE(testing::spinUntil([&] { return !inspector->isBuildingText(); }));
    EXPECT_EQ(text().size(), static_cast<qsizetype>(broken.size()));

    accessory()->prettyToggleButton()->click();
    EXPECT_EQ(accessory()->errorPopover(), nullptr) << "not before the formatting ends";
    ASSERT_TRUE(testing::spinUntil([&] { return accessory()->errorPopover() != nullptr; }));
    EXPECT_FALSE(accessory()->lastErrorMessage().isEmpty());
    EXPECT_FALSE(accessory()->prettyToggleButton()->isChecked());
    EXPECT_FALSE(InspectorKeys::inspectorPrettyPrint().get()) << "the setting stays as it was";
    EXPECT_EQ(text().size(), static_cast<qsizetype>(broken.size())) << "the raw text stays";
    accessory()->errorPopover()->close();

    // A toggle whose text is superseded by the next message still counts.
    inspector->inspect(testing::responseWithBody("application/json", jsonArray(40000)));
    ASSERT_TRUE(testing::spinUntil([&] { return !inspector->isBuildingText(); }));
    accessory()->prettyToggleButton()->click();
    ASSERT_TRUE(inspector->isBuildingText());
    inspector->inspect(testing::responseWithBody("application/json", R"({"a":1})"));
    EXPECT_TRUE(InspectorKeys::inspectorPrettyPrint().get());
    EXPECT_TRUE(accessory()->prettyToggleButton()->isChecked());
    EXPECT_TRUE(text().contains(u'\n')) << text().toStdString();
}

// A toggle while a new message is still being built shows that message
// all the same: its text in the new form, and its own notes.
TEST_F(MessageTextInspectorTest, AToggleDuringANewMessagesBuildStillShowsThatMessage)
{
    inspector->inspect(testing::responseWithBody("text/plain; charset=x-klingon", "qapla'"));
    ASSERT_FALSE(inspector->issueLabel()->isHidden());
    const std::string big = jsonArray(40000);
    inspector->inspect(testing::responseWithBody("application/json", big));
    ASSERT_TRUE(inspector->isBuildingText());
    accessory()->prettyToggleButton()->click();
    ASSERT_TRUE(testing::spinUntil([&] { return !inspector->isBuildingText(); }));
    EXPECT_TRUE(inspector->issueLabel()->isHidden()) << inspector->issueLabel()->text().toStdString();
    EXPECT_EQ(text(), QString::fromStdString(big)) << "the new body, not pretty-printed";
    EXPECT_EQ(inspector->language(), QStringLiteral("json"));
    EXPECT_FALSE(InspectorKeys::inspectorPrettyPrint().get());
}

TEST_F(MessageTextInspectorTest, TogglingWithoutAMessageOnlyStoresTheChoice)
{
    accessory()->prettyToggleButton()->click();
    EXPECT_FALSE(InspectorKeys::inspectorPrettyPrint().get());
    EXPECT_TRUE(text().isEmpty());
}

// The page warmed up at the start serves the first Text view: the view
// shows its text in that page and loads none of its own.
TEST_F(MessageTextInspectorTest, TheFirstTextViewIsServedByTheWarmedUpPage)
{
    const QPointer<QWebEnginePage> warm = warmUpEditorPages();
    ASSERT_NE(warm, nullptr);
    // Before the profile goes with the application, as the program's quit does.
    const auto endWarmUp = qScopeGuard([] { endEditorPagesWarmUp(); });
    ASSERT_TRUE(testing::spinUntil([] { return isWarmEditorPageReady(); }));
    int loads = 0;
    QObject::connect(warm, &QWebEnginePage::loadStarted, [&] { ++loads; });

    inspector->inspect(testing::responseWithBody("text/plain", "first text of the run\n"));
    ASSERT_NE(inspector->editorController().editorView(), nullptr);
    EXPECT_EQ(inspector->editorController().editorView()->page(), warm.data());
    EXPECT_EQ(loads, 0) << "a page of its own was loaded";
    EXPECT_EQ(text(), QStringLiteral("first text of the run\n"));
}

// What a display shows: this suite runs on an X server of its own too
// (tests/inspectors/CMakeLists.txt), where the window's composition draws
// the editor's page; offscreen the page is painted with the widgets.
class MessageTextInspectorOnADisplay : public MessageTextInspectorTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            VARDUN_SKIP_BY_DESIGN() << "offscreen, the editor's page is painted with the widgets";
        MessageTextInspectorTest::SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector.get()));
    }
    void TearDown() override
    {
        applyAppearance(Appearances::system);
        MessageTextInspectorTest::TearDown();
    }
    QImage shown() const { return inspector->screen()->grabWindow(inspector->winId()).toImage(); }
};

// Pixels of `area` that stand out from `background` as text does.
int inkIn(const QImage& image, const QRect& area, const QColor& background)
{
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - qGray(background.rgb())) > 60)
                ++ink;
    return ink;
}

// The notice over a cut text, light and dark, with its backdrop: the lines
// under it fade into the backdrop beside its words, as the lines beside the
// notice do not.
TEST_F(MessageTextInspectorOnADisplay, TheContentLimitNoticeHasItsBackdropOverTheText)
{
    std::string body;
    for (int line = 0; body.size() < 200 * 1024; ++line)
        body += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog, again and again\n";
    const auto cut = testing::parsedResponse(
        testing::withContentLength("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", body), 64 * 1024);
    for (const Appearances appearance : {Appearances::light, Appearances::dark}) {
        SCOPED_TRACE(appearance == Appearances::light ? "light" : "dark");
        applyAppearance(appearance);
        QCoreApplication::processEvents();
        inspector->inspect(cut);
        ASSERT_TRUE(inspector->contentLimitHUDState()->isVisible());
        inspector->noticeHideTimer()->stop(); // Held for its picture.

        const QColor backdrop = inspector->palette().color(QPalette::Window);
        const QRect notice = inspector->contentLimitHUD()->geometry();
        // The notice's margins beside its words (clear of its round corners),
        // and as much of the text just beside the notice.
        const QRect margins[] = {{notice.left() + 2, notice.top() + 12, 8, notice.height() - 24},
                                 {notice.right() - 9, notice.top() + 12, 8, notice.height() - 24}};
        const QRect beside(notice.left() - 40, notice.top() + 12, 30, notice.height() - 24);
        ASSERT_TRUE(testing::spinUntil([&] { return inkIn(shown(), beside, backdrop) > 40; }))
            << "the text is not drawn beside the notice";
        EXPECT_TRUE(testing::spinUntil([&] {
            const QImage image = shown();
            return inkIn(image, margins[0], backdrop) == 0 && inkIn(image, margins[1], backdrop) == 0;
        })) << "the text shows through the notice";
        EXPECT_GT(inkIn(shown(), notice.adjusted(12, 12, -12, -12), backdrop), 40) << "the notice's words";
        EXPECT_EQ(inspector->editorController().editorView()->page()->backgroundColor(), backdrop);
    }
}

} // namespace
} // namespace vardun
