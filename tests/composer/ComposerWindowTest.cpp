// The composer window offscreen: its tabs and editors over the draft, the
// request line, closing with a draft, and a request sent to a loopback
// origin through the window's controls.

#include "composer/BodyEditViewController.h"
#include "composer/ComposerController.h"
#include "composer/EditorNavigationControl.h"
#include "composer/ExpandedValueEditor.h"
#include "composer/HexEditViewController.h"
#include "composer/KeyValueEditViewController.h"
#include "composer/RequestLineController.h"
#include "composer/RequestOptionsViewController.h"
#include "composer/ResponseStatusIndicator.h"
#include "composer/TextEditViewController.h"
#include "composer/model/ValueLineBreaks.h"
#include "editor/EditorView.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "tests/composer/model/ComposerModelTestSupport.h"
#include "tests/composer/model/LoopbackOrigin.h"
#include "tests/platform/ScratchDesktop.h"
#include "tests/support/ShownMessageBoxes.h"
#include "tests/support/TestSupport.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/EventSound.h"
#include "ui_common/NamedViewColors.h"
#include "hex_view/HexController.h"
#include "hex_view/HexView.h"
#include "tests/support/EditorRenderer.h"
#include "tests/ui_common/TitlebarWashSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QAbstractItemView>
#include <QScreen>
#include <QToolButton>

#include <fstream>

#include <sys/stat.h>

namespace vardun {
namespace {

using testing::rowsText;

class ComposerWindowTest : public testing::ComposerSettingsTest {
protected:
    void SetUp() override
    {
        ComposerSettingsTest::SetUp();
        testing::keepEditorRendererRunning();
    }
    void TearDown() override
    {
        const QList<ComposerController*> open = ComposerController::managedComposers();
        qDeleteAll(open);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The sheet on the window, answered with the button of that text.
    static bool answerSheet(QWidget& window, const QString& button)
    {
        QMessageBox* sheet = nullptr;
        if (!testing::spinUntil([&] { return (sheet = window.findChild<QMessageBox*>()) != nullptr; }))
            return false;
        for (QAbstractButton* b : sheet->buttons()) {
            if (b->text() == button) {
                b->click();
                return true;
            }
        }
        return false;
    }

    static void type(QLineEdit& field, const QString& text)
    {
        field.setText(text);
        emit field.textEdited(text);
    }

    // The sheet that a click on the row's expand button opened, shown and
    // active with its text focused (null, the test failed, when it did not
    // come).
    static ExpandedValueEditor* openValueSheet(KeyValueEditViewItem& row)
    {
        QWidget* window = row.window();
        QToolButton* expand = row.expandButton();
        if (!testing::spinUntil([&] { return expand->isVisible() && expand->width() > 4; })) {
            ADD_FAILURE() << "no expand button shown";
            return nullptr;
        }
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, expand->mapTo(window, expand->rect().center()));
        ExpandedValueEditor* sheet = nullptr;
        const bool opened = testing::spinUntil([&] {
            sheet = window->findChild<ExpandedValueEditor*>();
            return sheet && sheet->isVisible() && QApplication::activeWindow() == sheet
                   && sheet->textView()->hasFocus();
        });
        if (!opened) {
            ADD_FAILURE() << "the value sheet did not open in front";
            return nullptr;
        }
        return sheet;
    }

    // Ends `sheet` with `key` pressed in it; false when it stays open.
    static bool endSheet(ExpandedValueEditor* sheet, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QPointer<ExpandedValueEditor> open = sheet;
        QTest::keyClick(sheet->windowHandle(), key, modifiers);
        return testing::spinUntil([&] { return !open || !open->isVisible(); });
    }

    // A new composer's window shown and active, its Headers tab in front:
    // that tab's editor (null, the test failed, when it could not be had).
    HeadersEditViewController* headersInActiveWindow()
    {
        ComposerController* composer = ComposerController::makeManaged(plain);
        composer->showWindow(nullptr);
        composer->selectTab(EditorTab::headers);
        auto* headers = qobject_cast<HeadersEditViewController*>(composer->tabEditor(EditorTab::headers));
        QWidget* window = composer->window();
        if (!headers || headers->window() != window || !QTest::qWaitForWindowExposed(window)) {
            ADD_FAILURE() << "no headers editor shown in the composer's window";
            return nullptr;
        }
        window->activateWindow();
        if (!testing::spinUntil([&] { return QApplication::activeWindow() == window; })) {
            ADD_FAILURE() << "the composer's window did not become active";
            return nullptr;
        }
        return headers;
    }

    ConsoleAlertPresenter alerts;
    // The alerts alone: no menu bar, no reveal, nobody told of the close.
    WindowServices plain {alerts};
};

TEST_F(ComposerWindowTest, TheFirstTabFollowsTheDraftAndEditorsLoadOnFirstUse)
{
    ComposerController* empty = ComposerController::makeManaged(plain);
    EXPECT_EQ(empty->selectedTab(), EditorTab::headers);
    EXPECT_FALSE(empty->tabEditor(EditorTab::body));

    const auto request = testing::capturedRequest(
        "POST http://h.test/p?a=1 HTTP/1.1\r\nX-A: 1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    ComposerController* captured = ComposerController::makeManaged(plain, request);
    ASSERT_EQ(captured->selectedTab(), EditorTab::urlParams);
    auto* params = qobject_cast<URLParamsEditViewController*>(captured->tabEditor(EditorTab::urlParams));
    ASSERT_TRUE(params);
    EXPECT_EQ(rowsText(params->models()), (QStringList {"a=1", "-="}));
    EXPECT_EQ(captured->requestLine()->methodButton()->text(), QStringLiteral("POST"));
    EXPECT_EQ(captured->requestLine()->urlTextField()->text(), QStringLiteral("http://h.test/p"));

    // Edits survive a round of the tabs.
    params->list().setValue(0, QStringLiteral("edited"));
    captured->selectTab(EditorTab::body);
    auto* body = qobject_cast<BodyEditViewController*>(captured->tabEditor(EditorTab::body));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->tabBar()->selectedTab(), BodyEditTab::text);
    auto* text = dynamic_cast<TextEditViewController*>(body->editor(BodyEditTab::text));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->editorController().getText(), QStringLiteral("{}"));
    EXPECT_EQ(text->formatPicker()->currentText(), QStringLiteral("JSON"));
    captured->selectTab(EditorTab::urlParams);
    EXPECT_EQ(rowsText(params->models()), (QStringList {"a=edited", "-="}));
    auto* strip = captured->window()->findChild<EditorNavigationControl*>();
    ASSERT_EQ(strip->segmentCount(), 4);

    // Separators never touch the selected capsule.
    const auto separators = [strip] {
        QList<int> before;
        for (int i = 0; i < strip->segmentCount(); ++i) {
            if (static_cast<EditorNavigationControlCell&>(strip->cell()).drawsSeparatorBefore(i))
                before << i;
        }
        return before;
    };
    strip->setSelectedSegment(1);
    EXPECT_EQ(separators(), QList<int> {3});
    strip->setSelectedSegment(-1);
    EXPECT_EQ(separators(), (QList<int> {1, 2, 3}));
}

TEST_F(ComposerWindowTest, TheRequestLineMethodsURLAndPastedCommands)
{
    ComposerController* composer = ComposerController::makeManaged(plain);
    HTTPMethodButton* method = composer->requestLine()->methodButton();
    const QStringList known {"GET", "QUERY", "POST", "PUT", "HEAD", "PATCH", "DELETE", "OPTIONS"};
    EXPECT_EQ(method->menuTitles(), known);
    method->setHTTPMethod(HTTPMethod::fromText("PURGE"));
    method->setHTTPMethod(HTTPMethod::fromText("LINK"));
    EXPECT_EQ(method->menuTitles(), (known + QStringList {"-", "LINK"}));
    EXPECT_EQ(method->httpMethod(), HTTPMethod::fromText("LINK"));
    method->setHTTPMethod(KnownMethod::POST);
    EXPECT_EQ(method->httpMethod(), HTTPMethod(KnownMethod::POST));
    EXPECT_EQ(method->menuTitles().size(), 10);
    method->setHTTPMethod(HTTPMethod::fromText("GET"));
    EXPECT_EQ(method->httpMethod(), HTTPMethod(KnownMethod::GET));

    URLTextField* url = composer->requestLine()->urlTextField();
    EXPECT_FALSE(composer->requestLine()->hasContent());
    url->setText(QStringLiteral("   "));
    EXPECT_TRUE(composer->requestLine()->hasContent());
    RequestDraft draft;
    try {
        composer->requestLine()->commit(draft);
        ADD_FAILURE() << "an empty URL was taken";
    } catch (const ComposerError& e) {
        EXPECT_EQ(e.description(), QStringLiteral("URL cannot be empty."));
    }
    url->setText(QStringLiteral(" http://h.test/x\t"));
    composer->requestLine()->commit(draft);
    EXPECT_EQ(draft.baseURL, QStringLiteral("http://h.test/x"));

    // A pasted command fills the draft and every editor made so far, and
    // says so with the theme's sound.
    QStringList sounds;
    setEventSoundForTesting([&](const QString& id) { sounds << id; });
    composer->selectTab(EditorTab::headers);
    url->pasteText(QStringLiteral("\n curl -X PATCH 'http://h.test/c?q=1' -H 'X-B: 2' --json '{\"a\":1}'\n"));
    EXPECT_EQ(url->text(), QStringLiteral("http://h.test/c"));
    EXPECT_EQ(method->text(), QStringLiteral("PATCH"));
    auto* headers = qobject_cast<HeadersEditViewController*>(composer->tabEditor(EditorTab::headers));
    EXPECT_EQ(rowsText(headers->models()), (QStringList {"X-B=2", "-="}));
    EXPECT_EQ(composer->selectedTab(), EditorTab::headers);
    EXPECT_EQ(sounds, QStringList {QStringLiteral("complete")});

    // A refused command is explained, and neither fills nor sounds.
    composer->window()->show();
    url->pasteText(QStringLiteral("curl -d @body.json http://h.test/other"));
    EXPECT_TRUE(answerSheet(*composer->window(), QStringLiteral("OK")));
    EXPECT_EQ(url->text(), QStringLiteral("http://h.test/c"));
    EXPECT_EQ(sounds.size(), 1);
    setEventSoundForTesting({});

    // Text that is no command is pasted as text.
    url->setText(QString());
    url->pasteText(QStringLiteral("curlx http://h.test/"));
    EXPECT_EQ(url->text(), QStringLiteral("curlx http://h.test/"));
}

// A composer keeps no frame: each one opens centred on the screen of the
// window it was opened from (sized to fit it), not at the screen's edge.
TEST_F(ComposerWindowTest, EachComposerOpensCentredOnItsOpenersScreen)
{
    QWidget opener;
    opener.setGeometry(20, 30, 200, 100);
    opener.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&opener));
    const QRect available = opener.screen()->availableGeometry();
    for (int i = 0; i < 2; ++i) {
        ComposerController* composer = ComposerController::makeManaged(plain);
        composer->showWindow(&opener);
        QWidget* window = composer->requestLine()->urlTextField()->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(window->width() <= available.width() && window->height() <= available.height()) << i;
        const QPoint offset = window->geometry().center() - available.center();
        EXPECT_LE(std::abs(offset.x()), 2) << i;
        EXPECT_LE(std::abs(offset.y()), 2) << i;
    }
}

// A curl command that comes by the middle button or a drop is imported as
// a paste is; other text lands in the field as text.
TEST_F(ComposerWindowTest, ACurlCommandMiddleClickedOrDroppedIsImported)
{
    ComposerController* composer = ComposerController::makeManaged(plain);
    composer->showWindow(nullptr);
    URLTextField* url = composer->requestLine()->urlTextField();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(url->window()));
    const auto drop = [url](const QString& text) {
        QMimeData data;
        data.setText(text);
        const QPoint at = url->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(url, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(url, &move);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(url, &dropped);
        return dropped.isAccepted();
    };
    EXPECT_TRUE(drop(QStringLiteral("curl -X PUT http://h.test/dropped")));
    EXPECT_EQ(url->text(), QStringLiteral("http://h.test/dropped"));
    EXPECT_EQ(composer->requestLine()->methodButton()->text(), QStringLiteral("PUT"));
    url->clear();
    EXPECT_TRUE(drop(QStringLiteral("h.test/plain")));
    EXPECT_EQ(url->text(), QStringLiteral("h.test/plain"));

    // The offscreen platform has no selection: journeys.composer-menu-paste
    // middle-clicks one on an X server.
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard->supportsSelection())
        VARDUN_SKIP_BY_DESIGN() << "this display has no selection to paste with the middle button (the "
                                   "composer-menu-paste journey pastes one on an X server)";
    clipboard->setText(QStringLiteral("curl -X DELETE http://h.test/middle"), QClipboard::Selection);
    QTest::mouseClick(url, Qt::MiddleButton);
    EXPECT_EQ(url->text(), QStringLiteral("http://h.test/middle"));
    EXPECT_EQ(composer->requestLine()->methodButton()->text(), QStringLiteral("DELETE"));
    url->clear();
    clipboard->setText(QStringLiteral("h.test/selected"), QClipboard::Selection);
    QTest::mouseClick(url, Qt::MiddleButton);
    EXPECT_EQ(url->text(), QStringLiteral("h.test/selected"));
}

// The method button: a capsule under the pointer or while pressed, the
// title in the accent colour while the window is active; and the request
// line half transparent while its window is not.
TEST_F(ComposerWindowTest, TheRequestLineFollowsThePointerAndTheWindow)
{
    ComposerController* composer = ComposerController::makeManaged(plain);
    composer->showWindow(nullptr);
    QWidget* window = composer->window();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(testing::spinUntil([&] { return window->isActiveWindow(); }));
    HTTPMethodButton* method = composer->requestLine()->methodButton();
    const QPalette& palette = method->palette();
    const QColor highlight = requiredNamedViewColor(QStringLiteral("GlassButtonHighlight"), palette);

    EXPECT_EQ(method->appearance().capsule, std::nullopt);
    EXPECT_EQ(method->appearance().text, labelAccentColor(palette));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(method, &enter);
    EXPECT_EQ(method->appearance().capsule, highlight);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(method, &leave);
    EXPECT_EQ(method->appearance().capsule, std::nullopt);
    method->setDown(true);
    EXPECT_EQ(method->appearance().capsule, highlight) << "pressed";
    method->setDown(false);

    // As wide as its title needs, with room for the triangle.
    method->setHTTPMethod(KnownMethod::OPTIONS);
    const int optionsWidth = method->sizeHint().width();
    method->setHTTPMethod(KnownMethod::GET);
    EXPECT_LT(method->sizeHint().width(), optionsWidth);
    EXPECT_EQ(method->sizeHint().height(), 28);
    EXPECT_GT(method->sizeHint().width(),
              QFontMetrics(method->font()).horizontalAdvance(QStringLiteral("GET")) + 12 + 4 + 10);

    EXPECT_EQ(composer->requestLine()->opacity(), 1.0);
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(testing::spinUntil([&] { return !window->isActiveWindow(); }));
    EXPECT_EQ(composer->requestLine()->opacity(), 0.5);
    EXPECT_EQ(method->appearance().text, palette.color(QPalette::WindowText));
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(testing::spinUntil([&] { return window->isActiveWindow(); }));
    EXPECT_EQ(composer->requestLine()->opacity(), 1.0);

    // The URL in its own colour.
    EXPECT_EQ(composer->requestLine()->urlTextField()->palette().color(QPalette::Text),
              requiredNamedViewColor(QStringLiteral("ComposerURL"), palette));
}

// The format pop-up beside the body kinds: a capsule in the strip's colours
// only in the active window, pressed while its menu is open.
TEST_F(ComposerWindowTest, TheFormatPopUpDrawsItsCapsuleOnlyInTheActiveWindow)
{
    QWidget window;
    auto* popUp = new BodyTabBarPopUpButton(&window);
    popUp->addItems({QStringLiteral("Raw"), QStringLiteral("JSON")});
    popUp->setCurrentIndex(1);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(testing::spinUntil([&] { return window.isActiveWindow(); }));
    const QPalette& palette = popUp->palette();
    const QColor label = requiredNamedViewColor(QStringLiteral("ComposerTabBarButtonLabel"), palette);
    const QColor background = requiredNamedViewColor(QStringLiteral("ComposerTabBarButtonBackground"), palette);

    EXPECT_EQ(popUp->appearance().capsule, background);
    EXPECT_EQ(popUp->appearance().label, label);
    popUp->showPopup();
    EXPECT_EQ(popUp->appearance().capsule,
              blended(background, 1,
                      requiredNamedViewColor(QStringLiteral("ComposerTabBarButtonHighlightOverlay"), palette)));
    popUp->hidePopup();
    EXPECT_EQ(popUp->appearance().capsule, background);

    const int json = QFontMetricsF(popUp->font()).horizontalAdvance(QStringLiteral("JSON")) + 0.5;
    EXPECT_EQ(popUp->sizeHint(), QSize(json + 10 + 8 + BodyTabBarPopUpButton::kIndicatorSize.width() + 8, 24));

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(testing::spinUntil([&] { return !window.isActiveWindow(); }));
    EXPECT_EQ(popUp->appearance().capsule, std::nullopt);
    EXPECT_NEAR(popUp->appearance().label.alphaF(), label.alphaF() * 0.5, 0.01);
}

TEST_F(ComposerWindowTest, TheToolbarAreaIsWashedInTheAccentOnlyWhileActiveInLight)
{
    ComposerController* composer = ComposerController::makeManaged(plain);
    composer->showWindow(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(composer->window()));
    testing::expectWashOnlyWhileActiveInLight(*composer->window(), 0);
}

TEST_F(ComposerWindowTest, TypingIntoTheLastRowAddsARowAndCommitsCopies)
{
    ComposerController* composer = ComposerController::makeManaged(plain);
    auto* headers = qobject_cast<HeadersEditViewController*>(composer->tabEditor(EditorTab::headers));
    ASSERT_TRUE(headers);
    ASSERT_EQ(headers->items().size(), 1);
    type(*headers->items()[0]->keyField(), QStringLiteral(" X-Trace "));
    ASSERT_EQ(headers->items().size(), 2);
    EXPECT_TRUE(headers->items()[0]->checkBox()->isChecked());
    EXPECT_FALSE(headers->items()[1]->removeButton()->isEnabled());
    type(*headers->items()[0]->valueField(), QStringLiteral("a↵⏎b"));
    type(*headers->items()[1]->keyField(), QStringLiteral("Off"));
    headers->items()[1]->checkBox()->click();
    EXPECT_EQ(rowsText(headers->models()), (QStringList {" X-Trace =a\r\nb", "-Off=", "-="}));
    // The check box shows the row's switch however it changed.
    headers->list().setEnabled(1, true);
    EXPECT_TRUE(headers->items()[1]->checkBox()->isChecked());
    headers->list().setEnabled(1, false);
    EXPECT_FALSE(headers->items()[1]->checkBox()->isChecked());

    headers->commit(composer->requestDraft());
    EXPECT_EQ(rowsText(composer->requestDraft().headers), QStringList {"X-Trace=a\r\nb"});
    headers->items()[0]->removeButton()->click();
    EXPECT_EQ(rowsText(headers->models()), (QStringList {"-Off=", "-="}));

    // A dragged row lands before the row under the middle of the drop.
    EXPECT_EQ(KeyValueEditViewController::rowMimeType(), QStringLiteral("com.vardunapp.Vardun.ComposerKeyValueEditor"));
    composer->showWindow(nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return headers->items()[1]->geometry().top() > 0; }));
    EXPECT_EQ(headers->dropIndexAt(0), 0);
    EXPECT_EQ(headers->dropIndexAt(headers->items()[1]->geometry().bottom()), 2);
}

// A value shows its line breaks as markers; what leaves the field by Ctrl+C,
// Ctrl+X, the context menu or the X selection has the breaks themselves, and
// breaks pasted back show as markers again.
TEST_F(ComposerWindowTest, AValuesMarkersLeaveTheFieldAsLineBreaks)
{
    HeadersEditViewController* headers = headersInActiveWindow();
    ASSERT_NE(headers, nullptr);
    QWidget* window = headers->window();
    type(*headers->items()[0]->keyField(), QStringLiteral("X-Lines"));
    type(*headers->items()[0]->valueField(), QStringLiteral("a↵⏎b⏎c"));
    QLineEdit* field = headers->items()[0]->valueField();
    ASSERT_TRUE(testing::spinUntil([&] { return field->isVisible() && field->width() > 40; }));
    const auto value = [&] { return headers->models()[0]->value().toStdString(); };
    ASSERT_EQ(value(), "a\r\nb\nc");

    QClipboard* clipboard = QApplication::clipboard();
    const auto copied = [&](QClipboard::Mode mode = QClipboard::Clipboard) {
        return clipboard->text(mode).toStdString();
    };
    const auto key = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->windowHandle(), key, modifiers);
    };
    const QPoint fieldAt = field->mapTo(window, field->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, fieldAt);
    ASSERT_TRUE(field->hasFocus());

    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copied(), "a\r\nb\nc");

    // Part of it, chosen with the keys.
    key(Qt::Key_Home);
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copied(), "a\r\n");
    if (clipboard->supportsSelection())
        EXPECT_EQ(copied(QClipboard::Selection), "a\r\n");

    // The context menu's Copy, with all of it selected.
    clipboard->clear();
    key(Qt::Key_A, Qt::ControlModifier);
    const QPoint at = field->rect().center();
    QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, fieldAt);
    // X11 asks for the menu with the press; elsewhere it is asked for now,
    // and the menu takes the release.
    const bool openedByPress = QApplication::activePopupWidget() != nullptr;
    if (!openedByPress) {
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
        QApplication::sendEvent(field, &request);
    }
    QMenu* menu = nullptr;
    ASSERT_TRUE(testing::spinUntil(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) && menu->isVisible(); }));
    if (!openedByPress)
        QTest::mouseRelease(menu->windowHandle(), Qt::RightButton, {}, menu->mapFromGlobal(field->mapToGlobal(at)));
    QAction* copy = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Copy")))
            copy = action;
    }
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(copy).center());
    EXPECT_TRUE(testing::spinUntil([&] { return !clipboard->text().isEmpty(); }));
    EXPECT_EQ(copied(), "a\r\nb\nc");

    // Cut the last break and what follows it, then paste it back.
    while (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        QTest::keyClick(open, Qt::Key_Escape);
    ASSERT_TRUE(testing::spinUntil([&] { return field->hasFocus(); }));
    // The button that opened the menu by its press is let go, as a user
    // does: no button stays held for what the window gets next.
    if (openedByPress)
        QTest::mouseRelease(window->windowHandle(), Qt::RightButton, {}, fieldAt);
    key(Qt::Key_End);
    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(copied(), "\nc");
    EXPECT_EQ(value(), "a\r\nb");
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(value(), "a\r\nb\nc");
    EXPECT_EQ(field->text(), QStringLiteral("a↵⏎b⏎c"));
}

// Every kind of line break shows as a marker in a shown value field, each
// drawn where the break is. Shown, the value stays as it was; typed at its
// end, it keeps its own breaks, and what leaves the field has them. A
// pasted break of another kind reads as a line feed.
TEST_F(ComposerWindowTest, EveryLineBreakShowsAsAMarkerAndTheValueKeepsItsOwn)
{
    HeadersEditViewController* headers = headersInActiveWindow();
    ASSERT_NE(headers, nullptr);
    QWidget* window = headers->window();
    const QString value = QStringLiteral("a\vb\fc\u0085d\u2028e\u2029f\r\ng");
    headers->list().load({KeyValueItem::make(QStringLiteral("X-Lines"), value)});
    ExpandableValueTextField* field = headers->items()[0]->valueField();
    ASSERT_TRUE(testing::spinUntil([&] { return field->isVisible() && field->width() > 120; }));
    EXPECT_EQ(field->text(), QStringLiteral("a⏎b⏎c⏎d⏎e⏎f↵⏎g"));
    EXPECT_EQ(headers->models()[0]->value(), value) << "shown, not rewritten";

    // Each marker is a glyph of the field's font, not the box of a missing
    // one, and is drawn: ink between the letters on either side.
    const auto drawn = [field](const QString& text) {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(field->font());
        painter.setPen(Qt::black);
        painter.drawText(8, 28, text);
        return image;
    };
    const QImage missing = drawn(QStringLiteral("\uE000"));
    const QImage picture = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor background = picture.pixelColor(picture.width() - 3, picture.height() / 2);
    const auto left = [field](int position) {
        field->setCursorPosition(position);
        return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    };
    for (int position : {1, 3, 5, 7, 9, 11, 12}) {
        SCOPED_TRACE(position);
        EXPECT_NE(drawn(field->text().mid(position, 1)), missing) << "a glyph";
        const int from = left(position) + 1, to = left(position + 1) - 1;
        ASSERT_GT(to, from);
        int ink = 0;
        for (int x = from; x < to; ++x) {
            for (int y = 0; y < picture.height(); ++y) {
                const QColor c = picture.pixelColor(x, y);
                ink += std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                                   + std::abs(c.blue() - background.blue())
                               > 90
                           ? 1
                           : 0;
            }
        }
        EXPECT_GT(ink, 4) << "a marker, not a gap";
    }

    // Typed at the end by the keys: the breaks are the value's own.
    const QPoint fieldAt = field->mapTo(window, field->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, fieldAt);
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(window->windowHandle(), Qt::Key_End);
    QTest::keyClick(window->windowHandle(), Qt::Key_X);
    EXPECT_EQ(headers->models()[0]->value(), value + QStringLiteral("x"));
    QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->windowHandle(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), value + QStringLiteral("x"));

    // Pasted: a line separator shows as a marker and reads as a line feed.
    QApplication::clipboard()->setText(QStringLiteral("p\u2028q"));
    QTest::keyClick(window->windowHandle(), Qt::Key_End);
    QTest::keyClick(window->windowHandle(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("a⏎b⏎c⏎d⏎e⏎f↵⏎gxp⏎q"));
    EXPECT_EQ(headers->models()[0]->value(), value + QStringLiteral("xp\nq"));
}

// A value opened in the larger sheet with the row's expand button and taken
// back with Done by its key: every kind of break and a no-break space come
// back as they were, and the sheet shows VT, FF and NEL as the field does.
// Edited there, the value keeps what the edit left alone; Cancel by its key
// keeps the value.
TEST_F(ComposerWindowTest, TheValueSheetGivesBackWhatItWasGivenUnlessEdited)
{
    HeadersEditViewController* headers = headersInActiveWindow();
    ASSERT_NE(headers, nullptr);
    const struct {
        const char* name;
        QString value;
        QString sheetShows; // its lines joined by U+2029, as the document holds them
    } cases[] = {
        {"CR LF", QStringLiteral("a\r\nb"), QStringLiteral("a\u2029b")},
        {"CR", QStringLiteral("a\rb"), QStringLiteral("a\u2029b")},
        {"LF", QStringLiteral("a\nb"), QStringLiteral("a\u2029b")},
        {"line separator", QStringLiteral("a\u2028b"), QStringLiteral("a\u2028b")},
        {"paragraph separator", QStringLiteral("a\u2029b"), QStringLiteral("a\u2029b")},
        {"no-break space", QStringLiteral("a\u00A0b"), QStringLiteral("a\u00A0b")},
        {"VT", QStringLiteral("a\vb"), QStringLiteral("a⏎b")},
        {"FF", QStringLiteral("a\fb"), QStringLiteral("a⏎b")},
        {"NEL", QStringLiteral("a\u0085b"), QStringLiteral("a⏎b")},
        {"markers of the value's own", QStringLiteral("a⏎b↵c"), QStringLiteral("a⏎b↵c")},
        {"every kind, at both ends", QStringLiteral("\r\n\u2029a\vb\fc\u0085d\u2028e\u00A0f\rg\n\r"),
         QStringLiteral("\u2029\u2029a⏎b⏎c⏎d\u2028e\u00A0f\u2029g\u2029\u2029")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        headers->list().load({KeyValueItem::make(QStringLiteral("X-Lines"), c.value)});
        KeyValueEditViewItem& row = *headers->items()[0];
        ExpandedValueEditor* sheet = openValueSheet(row);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Edit \"X-Lines\""));
        EXPECT_EQ(sheet->textView()->document()->toRawText(), c.sheetShows);
        if (!c.sheetShows.contains(QChar::ParagraphSeparator) && !c.sheetShows.contains(QChar::LineSeparator))
            EXPECT_EQ(sheet->textView()->document()->toRawText(), row.valueField()->text())
                << "shown as the field shows it";
        ASSERT_TRUE(endSheet(sheet, Qt::Key_Return, Qt::ControlModifier));
        EXPECT_EQ(headers->models()[0]->value(), c.value);
        EXPECT_EQ(row.valueField()->text(), lineBreaksShown(c.value));
    }

    // Edited at both ends and in the middle: the breaks between keep theirs;
    // a line typed with Return ends in a line feed.
    const QString value = QStringLiteral("a\r\nb\vc\u2029d");
    headers->list().load({KeyValueItem::make(QStringLiteral("X-Lines"), value)});
    KeyValueEditViewItem& row = *headers->items()[0];
    ExpandedValueEditor* sheet = openValueSheet(row);
    ASSERT_NE(sheet, nullptr);
    QWindow* keys = sheet->windowHandle();
    QTest::keyClick(keys, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(keys, Qt::Key_X);
    QTest::keyClick(keys, Qt::Key_Down);
    QTest::keyClick(keys, Qt::Key_End);
    QTest::keyClick(keys, Qt::Key_Return);
    QTest::keyClick(keys, Qt::Key_Y);
    QTest::keyClick(keys, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(keys, Qt::Key_Z);
    ASSERT_TRUE(endSheet(sheet, Qt::Key_Return, Qt::ControlModifier));
    EXPECT_EQ(headers->models()[0]->value(), QStringLiteral("xa\r\nb\vc\ny\u2029dz"));

    // Cancelled after an edit: the value as it was.
    const QString kept = headers->models()[0]->value();
    sheet = openValueSheet(row);
    ASSERT_NE(sheet, nullptr);
    QTest::keyClick(sheet->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(sheet->windowHandle(), Qt::Key_Q);
    ASSERT_TRUE(endSheet(sheet, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(headers->models()[0]->value(), kept);
    EXPECT_EQ(row.valueField()->text(), lineBreaksShown(kept));
}

// A captured request's query holds a CR LF and a no-break space; each
// parameter opened in the sheet and taken back with Done is sent as it came.
TEST_F(ComposerWindowTest, ParametersTakenBackFromTheSheetAreSentAsTheyCame)
{
    testing::ensureRuntimeStarted();
    testing::LoopbackOrigin origin([](const std::string&) { return testing::originAnswer(200); });
    const auto request = testing::capturedRequest("GET http://h.test/q?a=x%0D%0Ay&b=p%C2%A0q HTTP/1.1\r\n\r\n");
    ComposerController* composer = ComposerController::makeManaged(plain, request);
    composer->showWindow(nullptr);
    ASSERT_EQ(composer->selectedTab(), EditorTab::urlParams);
    auto* params = qobject_cast<URLParamsEditViewController*>(composer->tabEditor(EditorTab::urlParams));
    ASSERT_TRUE(params);
    ASSERT_EQ(rowsText(params->models()),
              (QStringList {QStringLiteral("a=x\r\ny"), QStringLiteral("b=p\u00A0q"), "-="}));
    QWidget* window = composer->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(testing::spinUntil([&] { return QApplication::activeWindow() == window; }));
    for (int row = 0; row < 2; ++row) {
        ExpandedValueEditor* sheet = openValueSheet(*params->items()[row]);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(endSheet(sheet, Qt::Key_Return, Qt::ControlModifier));
    }
    composer->requestLine()->urlTextField()->setText(origin.url("/q"));
    composer->sendButton()->click();
    ASSERT_TRUE(testing::spinUntil([&] { return origin.requests().size() == 1; }));
    const std::string sent = origin.requests()[0];
    EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "GET /q?a=x%0D%0Ay&b=p%C2%A0q HTTP/1.1");
}

TEST_F(ComposerWindowTest, ClosingAsksOnlyForADraftWithContent)
{
    ComposerController* fresh = ComposerController::makeManaged(plain);
    fresh->showWindow(nullptr);
    QPointer<ComposerWindow> freshWindow = fresh->window();
    EXPECT_TRUE(freshWindow->close());
    testing::spinUntil([&] { return freshWindow.isNull(); });
    EXPECT_TRUE(freshWindow.isNull());

    ComposerController* typed = ComposerController::makeManaged(plain);
    typed->showWindow(nullptr);
    QPointer<ComposerWindow> window = typed->window();
    typed->requestLine()->urlTextField()->setText(QStringLiteral("h"));
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(answerSheet(*window, QStringLiteral("Cancel")));
    testing::spinFor(std::chrono::milliseconds(1));
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(ComposerController::managedComposers().size(), 1);

    EXPECT_FALSE(window->close());
    ASSERT_TRUE(answerSheet(*window, QStringLiteral("Close")));
    EXPECT_TRUE(testing::spinUntil([&] { return window.isNull(); }));
    EXPECT_TRUE(ComposerController::managedComposers().isEmpty());
}

// A key typed into the text body that reaches its page only later, as on a
// busy machine: a close asks about the draft it makes, and a send sends it.
TEST_F(ComposerWindowTest, AKeyStillOnItsWayToTheTextBodyCounts)
{
    testing::ensureRuntimeStarted();
    testing::LoopbackOrigin origin([](const std::string&) { return testing::originAnswer(201); });
    ComposerController* composer = ComposerController::makeManaged(plain);
    composer->showWindow(nullptr);
    composer->selectTab(EditorTab::body);
    auto* body = qobject_cast<BodyEditViewController*>(composer->tabEditor(EditorTab::body));
    ASSERT_TRUE(body);
    body->tabBar()->selectTab(BodyEditTab::text);
    auto* text = dynamic_cast<TextEditViewController*>(body->editor(BodyEditTab::text));
    ASSERT_TRUE(text);
    EditorController& editor = text->editorController();
    ASSERT_TRUE(editor.isRemoteEdtiorLoaded());
    // The view hands the key over; the page takes it 1.5 s later.
    const auto typeLate = [&](const QString& key) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, key);
        QObject elsewhere;
        static_cast<QObject*>(editor.view()->webView())->eventFilter(&elsewhere, &press);
        editor.view()->page()->runJavaScript(
            QStringLiteral("setTimeout(() => { window.editorController.insertText('%1');"
                           "window.dispatchEvent(new KeyboardEvent('keydown')); }, 1500);")
                .arg(key));
    };

    QPointer<ComposerWindow> window = composer->window();
    typeLate(QStringLiteral("x"));
    EXPECT_FALSE(window->close());
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] { return !window || (sheet = window->findChild<QMessageBox*>()); }));
    ASSERT_TRUE(window) << "closed without asking";
    EXPECT_EQ(sheet->text(), QStringLiteral("Are you sure you want to close Composer?"));
    ASSERT_TRUE(answerSheet(*window, QStringLiteral("Cancel")));

    composer->requestLine()->methodButton()->setHTTPMethod(KnownMethod::POST);
    composer->requestLine()->urlTextField()->setText(origin.url("/late"));
    typeLate(QStringLiteral("y"));
    composer->sendButton()->click();
    ASSERT_TRUE(testing::spinUntil([&] { return origin.requests().size() == 1; }));
    const std::string request = origin.requests()[0];
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), "xy");
}

// What a quit relies on: the answer comes once, at once without a draft,
// after the question with one, and also when the composer goes first.
TEST_F(ComposerWindowTest, ARequestToCloseAnswersWhetherTheWindowClosed)
{
    std::vector<bool> answers;
    const auto record = [&](bool closed) { answers.push_back(closed); };
    ComposerController* fresh = ComposerController::makeManaged(plain);
    fresh->showWindow(nullptr);
    fresh->requestClose(record);
    EXPECT_EQ(answers, std::vector {true});

    ComposerController* typed = ComposerController::makeManaged(plain);
    typed->showWindow(nullptr);
    QPointer<ComposerWindow> window = typed->window();
    typed->requestLine()->urlTextField()->setText(QStringLiteral("h"));
    typed->requestClose(record);
    ASSERT_TRUE(answerSheet(*window, QStringLiteral("Cancel")));
    testing::spinFor(std::chrono::milliseconds(1));
    EXPECT_EQ(answers, (std::vector {true, false}));
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(typed->requestLine()->urlTextField()->text(), QStringLiteral("h"));

    typed->requestClose(record);
    ASSERT_TRUE(answerSheet(*window, QStringLiteral("Close")));
    EXPECT_EQ(answers, (std::vector {true, false, true}));
    EXPECT_TRUE(testing::spinUntil([&] { return window.isNull(); }));

    ComposerController* dropped = ComposerController::makeManaged(plain);
    dropped->showWindow(nullptr);
    dropped->requestLine()->urlTextField()->setText(QStringLiteral("h"));
    dropped->requestClose(record);
    delete dropped;
    EXPECT_EQ(answers, (std::vector {true, false, true, false}));
}

// What the application hands a composer: its menu bar, the way from the
// status to the call's flow, and word of the close.
TEST_F(ComposerWindowTest, TheApplicationsServicesGiveTheMenuBarTheRevealAndTheClose)
{
    testing::ensureRuntimeStarted();
    testing::LoopbackOrigin origin([](const std::string&) { return testing::originAnswer(200); });
    std::vector<FlowReveal> reveals;
    int closed = 0;
    WindowServices services {alerts};
    services.makeMenuBar = [](QWidget* window) { return new QMenuBar(window); };
    services.revealFlow = [&](const FlowReveal& reveal) {
        reveals.push_back(reveal);
        return true;
    };
    services.windowClosed = [&] { ++closed; };
    ComposerController* composer = ComposerController::makeManaged(services);
    composer->showWindow(nullptr);
    EXPECT_NE(qobject_cast<QMenuBar*>(composer->window()->menuWidget()), nullptr);

    composer->requestLine()->urlTextField()->setText(origin.url("/r"));
    composer->sendButton()->click();
    ASSERT_TRUE(testing::spinUntil([&] { return composer->statusIndicator()->isVisible(); }));
    composer->statusIndicator()->click();
    composer->calls().revealStatus(true, composer);
    ASSERT_EQ(reveals.size(), 2u);
    EXPECT_EQ(reveals[0].id, composer->calls().statusModel().status().callID);
    EXPECT_FALSE(reveals[0].id.isNull());
    EXPECT_TRUE(reveals[0].isCallID);
    EXPECT_FALSE(reveals[0].inNewWindow);
    EXPECT_TRUE(reveals[1].inNewWindow) << "Alt held";
    EXPECT_EQ(reveals[1].sender, composer);

    QPointer<ComposerWindow> window = composer->window();
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(answerSheet(*window, QStringLiteral("Close")));
    EXPECT_EQ(closed, 0) << "told once the close is over";
    EXPECT_TRUE(testing::spinUntil([&] { return window.isNull() && closed == 1; }));
}

TEST_F(ComposerWindowTest, TheBodyTabSendsTheSelectedEditorsBody)
{
    BodyEditViewController body(alerts);
    RequestDraft draft;
    try {
        body.commit(draft);
        ADD_FAILURE() << "committed without a tab";
    } catch (const ComposerError& e) {
        EXPECT_EQ(e.description(), QStringLiteral("No body tab selected."));
    }
    draft.body = RequestBody::binary(QByteArray("\x01\x02", 2));
    body.load(draft);
    EXPECT_EQ(body.tabBar()->selectedTab(), BodyEditTab::hex);
    EXPECT_TRUE(body.hasContent());
    auto* hex = dynamic_cast<HexEditViewController*>(body.editor(BodyEditTab::hex));
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->bytes(), QByteArray("\x01\x02", 2));
    HexController* bytes = hex->hexView()->dataController();
    EXPECT_TRUE(bytes->isEditable());
    bytes->setSelectedRanges({{2, 0}});
    bytes->insertHexDigit(0xA);
    bytes->insertHexDigit(0xB);
    body.commit(draft);
    EXPECT_EQ(draft.body.data(), QByteArray("\x01\x02\xab", 3));
    EXPECT_TRUE(bytes->undo());
    EXPECT_EQ(hex->bytes(), QByteArray("\x01\x02", 2));
    EXPECT_FALSE(hex->findBarController()->isFindBarActive());

    body.tabBar()->selectTab(BodyEditTab::form);
    auto* form = dynamic_cast<FormEditViewController*>(body.editor(BodyEditTab::form));
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->hasContent()) << "a form editor shows no bytes";
    form->list().setKey(0, QStringLiteral("k"));
    form->list().setValue(0, QStringLiteral("v"));
    form->list().setValue(1, QStringLiteral("keyless"));
    body.commit(draft);
    EXPECT_EQ(testing::bodyText(draft.body), QStringLiteral("k=v"));

    body.tabBar()->selectTab(BodyEditTab::none);
    EXPECT_FALSE(body.hasContent());
    // The empty box over "No Body", both in the secondary text colour.
    QImage box;
    for (const QLabel* label : dynamic_cast<QWidget*>(body.editor(BodyEditTab::none))->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            box = label->pixmap().toImage();
    }
    ASSERT_FALSE(box.isNull()) << "the empty box is drawn";
    const QColor secondary = body.palette().color(QPalette::PlaceholderText);
    int inked = 0;
    for (int y = 0; y < box.height(); ++y) {
        for (int x = 0; x < box.width(); ++x) {
            const QColor pixel = box.pixelColor(x, y);
            // The colour is translucent itself: its strokes' cores.
            if (pixel.alpha() >= secondary.alpha() - 2) {
                ++inked;
                EXPECT_EQ(pixel.rgb(), secondary.rgb());
            }
        }
    }
    EXPECT_GT(inked, 20);
    body.commit(draft);
    EXPECT_EQ(draft.body.kind(), RequestBody::Kind::none);

    body.tabBar()->selectTab(BodyEditTab::file);
    body.commit(draft);
    EXPECT_EQ(draft.body.kind(), RequestBody::Kind::none) << "no file, no body";
}

// Show in Folder beside the chosen file, with no file manager to show it,
// on a desktop that cannot open its folder either: the failure is told over
// the window, as every failed launch is.
TEST_F(ComposerWindowTest, ShowInFolderOfTheUploadedFileThatTheDesktopCannotOpenIsTold)
{
    testing::DesktopWithoutFileManager desktop;
    testing::TemporaryDirectory dir;
    const auto file = dir.path() / "upload.json";
    std::ofstream(file) << "{}";
    QWidget window;
    auto* editor = new FileUploadViewController(&window);
    window.resize(600, 400);
    editor->resize(600, 400);
    editor->load(RequestBody::file(QString::fromStdString(file.string())));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(editor->revealButton()->isVisible());
    QTest::mouseClick(editor->revealButton(), Qt::LeftButton, {}, editor->revealButton()->rect().center());

    testing::expectFolderOpenFailureTold(QString::fromStdString(dir.path().string()), &window);
}

TEST_F(ComposerWindowTest, TheFileEditorTakesRegularFilesDroppedOrChosen)
{
    testing::TemporaryDirectory dir;
    const QString first = QString::fromStdString((dir.path() / "first.json").string());
    const QString second = QString::fromStdString((dir.path() / "second.bin").string());
    const QString folder = QString::fromStdString((dir.path() / "folder").string());
    const QString fifo = QString::fromStdString((dir.path() / "fifo").string());
    for (const QString& path : {first, second}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345");
    }
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QWidget window;
    auto* editor = new FileUploadViewController(&window);
    window.resize(600, 400);
    editor->resize(600, 400);
    window.show();
    auto shows = [&](bool chosen) {
        EXPECT_EQ(editor->placeholderLabel()->isVisible(), !chosen);
        EXPECT_EQ(editor->nameLabel()->isVisible(), chosen);
        EXPECT_EQ(editor->removeButton()->isVisible(), chosen);
        EXPECT_TRUE(editor->chooseButton()->isVisible());
    };
    shows(false);
    EXPECT_EQ(editor->placeholderLabel()->text(), QStringLiteral("Drag and drop a file here"));
    EXPECT_EQ(editor->makeBody().kind(), RequestBody::Kind::none);
    EXPECT_FALSE(editor->hasContent());

    editor->load(RequestBody::file(first));
    shows(true);
    EXPECT_EQ(editor->nameLabel()->text(), QStringLiteral("first.json"));
    EXPECT_EQ(editor->sizeLabel()->text(), QStringLiteral("5 bytes"));
    EXPECT_TRUE(editor->makeBody().sameContents(RequestBody::file(first)));
    {
        QFile file(first);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("678");
    }
    editor->hide();
    editor->show();
    EXPECT_EQ(editor->sizeLabel()->text(), QStringLiteral("8 bytes")) << "read anew when shown";

    // Only regular files are taken, chosen or dropped.
    for (const QString& notAFile : {folder, fifo}) {
        editor->selectFile(notAFile);
        EXPECT_EQ(editor->path(), first) << notAFile.toStdString();
    }
    auto drag = [&](const QStringList& paths, bool drop) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        const QPoint at = editor->dropZone()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->dropZone(), &enter);
        if (!drop)
            return;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->dropZone(), &dropped);
    };
    drag({folder}, false);
    EXPECT_TRUE(editor->dropZone()->isDraggingDirectory());
    EXPECT_EQ(editor->dropZone()->borderWidth(), 2);
    const QColor pink = editor->dropZone()->borderColor();
    drag({second}, false);
    EXPECT_FALSE(editor->dropZone()->isDraggingDirectory());
    EXPECT_TRUE(editor->dropZone()->isDraggingOver());
    EXPECT_NE(editor->dropZone()->borderColor(), pink);
    drag({folder}, true);
    EXPECT_EQ(editor->path(), first) << "a folder is refused";
    EXPECT_FALSE(editor->dropZone()->isDraggingOver());
    drag({second, first}, true);
    EXPECT_EQ(editor->path(), second) << "the first of several";
    EXPECT_EQ(editor->dropZone()->borderWidth(), 1);

    // A file gone since: its name stays, its size goes, it is still the body.
    ASSERT_TRUE(QFile::remove(second));
    editor->hide();
    editor->show();
    EXPECT_EQ(editor->nameLabel()->text(), QStringLiteral("second.bin"));
    EXPECT_FALSE(editor->sizeLabel()->isVisible());
    EXPECT_TRUE(editor->makeBody().sameContents(RequestBody::file(second)));

    editor->removeButton()->click();
    shows(false);
    EXPECT_EQ(editor->makeBody().kind(), RequestBody::Kind::none);

    // A long name is cut in its middle.
    const QString longName = QString(200, u'a') + QStringLiteral("-end.txt");
    const QString longPath = QString::fromStdString(dir.path().string()) + QLatin1Char('/') + longName;
    {
        QFile file(longPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    editor->selectFile(longPath);
    const QString shown = editor->nameLabel()->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026)) && shown.endsWith(QStringLiteral("-end.txt"))) << shown.toStdString();
    EXPECT_LE(editor->nameLabel()->fontMetrics().horizontalAdvance(shown), FileUploadViewController::kNameMaxWidth);
}

// Body > File > Choose File…, the file moved away before Send: the engine's
// refusal shows as what failed and why, the draft keeps the file, and
// nothing reaches the origin.
TEST_F(ComposerWindowTest, AChosenFileGoneBeforeSendIsToldInASplitAlert)
{
    testing::ensureRuntimeStarted();
    testing::LoopbackOrigin origin([](const std::string&) { return testing::originAnswer(200); });
    testing::TemporaryDirectory dir;
    const QString path = QString::fromStdString((dir.path() / "upload.bin").string());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345");
    }
    ComposerController* composer = ComposerController::makeManaged(plain);
    composer->showWindow(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(composer->window()));
    composer->requestLine()->methodButton()->setHTTPMethod(KnownMethod::POST);
    composer->requestLine()->urlTextField()->setText(origin.url("/upload"));
    composer->selectTab(EditorTab::body);
    auto* body = qobject_cast<BodyEditViewController*>(composer->tabEditor(EditorTab::body));
    ASSERT_TRUE(body);
    body->tabBar()->selectTab(BodyEditTab::file);
    auto* upload = dynamic_cast<FileUploadViewController*>(body->editor(BodyEditTab::file));
    ASSERT_TRUE(upload);
    ASSERT_TRUE(testing::spinUntil([&] { return upload->chooseButton()->isVisible(); }));

    // The chooser, in the file's folder: its name typed, then Open.
    QTest::mouseClick(upload->chooseButton(), Qt::LeftButton);
    QFileDialog* chooser = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        chooser = composer->window()->findChild<QFileDialog*>();
        return chooser && chooser->isVisible();
    }));
    chooser->setDirectory(QString::fromStdString(dir.path().string()));
    auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    QTest::keyClicks(name, QStringLiteral("upload.bin"));
    // The list of completions the typing opened goes first, as a click
    // elsewhere only closes it.
    if (QCompleter* completions = name->completer(); completions && completions->popup()->isVisible()) {
        QTest::keyClick(completions->popup(), Qt::Key_Escape);
        ASSERT_TRUE(testing::spinUntil([&] { return !completions->popup()->isVisible(); }, testing::kFollowUpLimit));
    }
    QPushButton* open = nullptr;
    for (QPushButton* button : chooser->findChildren<QPushButton*>()) {
        if (button->text().remove(u'&') == QStringLiteral("Open"))
            open = button;
    }
    ASSERT_TRUE(open && open->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return upload->path() == path; }, testing::kFollowUpLimit))
        << "the file was not taken: " << upload->path().toStdString();

    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".moved")));
    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            sheet = composer->window()->findChild<QMessageBox*>();
            return sheet && sheet->isVisible();
        },
        testing::kFollowUpLimit));
    const testing::ShownMessageBox shown = testing::readMessageBox(*sheet);
    EXPECT_EQ(shown.text, QStringLiteral("Cannot read the file ") + path);
    EXPECT_EQ(shown.informativeText, QStringLiteral("No such file or directory"));
    EXPECT_EQ(shown.buttons, QStringList {QStringLiteral("OK")});
    EXPECT_FALSE(composer->statusIndicator()->isVisible()) << "no call was made";
    EXPECT_TRUE(composer->requestDraft().body.sameContents(RequestBody::file(path))) << "the draft keeps the file";
    EXPECT_TRUE(origin.requests().empty());
}

TEST_F(ComposerWindowTest, OptionsEditTheDraftAndTheNextComposersStart)
{
    ComposerController* first = ComposerController::makeManaged(plain);
    first->selectTab(EditorTab::options);
    auto* options = qobject_cast<RequestOptionsViewController*>(first->tabEditor(EditorTab::options));
    ASSERT_TRUE(options);
    EXPECT_EQ(options->versionPicker()->currentText(), QStringLiteral("Auto"));
    EXPECT_TRUE(options->validateTLSToggle()->isChecked());
    EXPECT_EQ(options->timeoutPicker()->field()->placeholderText(), QStringLiteral("No timeout"));

    options->validateTLSToggle()->click();
    options->versionPicker()->setCurrentIndex(3);
    emit options->versionPicker()->activated(3);
    type(*options->timeoutPicker()->field(), QStringLiteral("1"));
    EXPECT_EQ(options->timeoutPicker()->unit()->text(), QStringLiteral("second"));
    type(*options->timeoutPicker()->field(), QStringLiteral("abc"));
    EXPECT_EQ(first->requestDraft().options().timeoutInSeconds(), 1u);
    options->timeoutPicker()->increment(true);
    EXPECT_EQ(first->requestDraft().options().timeoutInSeconds(), 6u);
    EXPECT_FALSE(first->requestDraft().options().validateTLSCertificates());

    ComposerController* next = ComposerController::makeManaged(plain);
    EXPECT_EQ(next->requestDraft().options().httpVersion(), RequestHTTPVersion::http2);
    EXPECT_FALSE(next->requestDraft().options().validateTLSCertificates());
    EXPECT_EQ(next->requestDraft().options().timeoutInSeconds(), 6u);
}

TEST_F(ComposerWindowTest, SendingThroughTheWindowShowsTheStatus)
{
    testing::ensureRuntimeStarted();
    testing::LoopbackOrigin origin([](const std::string&) { return testing::originAnswer(201); });
    ComposerController* composer = ComposerController::makeManaged(plain);
    composer->showWindow(nullptr);
    composer->requestLine()->methodButton()->setHTTPMethod(KnownMethod::POST);
    composer->requestLine()->urlTextField()->setText(origin.url("/w"));
    auto* headers = qobject_cast<HeadersEditViewController*>(composer->tabEditor(EditorTab::headers));
    type(*headers->items()[0]->keyField(), QStringLiteral("X-From"));
    type(*headers->items()[0]->valueField(), QStringLiteral("window"));
    composer->selectTab(EditorTab::body);
    auto* body = qobject_cast<BodyEditViewController*>(composer->tabEditor(EditorTab::body));
    body->tabBar()->selectTab(BodyEditTab::text);
    dynamic_cast<TextEditViewController*>(body->editor(BodyEditTab::text))
        ->editorController()
        .replaceText(QStringLiteral("hello"));

    EXPECT_FALSE(composer->statusIndicator()->isVisible());
    composer->sendButton()->click();
    ASSERT_TRUE(testing::spinUntil([&] { return composer->statusIndicator()->isVisible(); }));
    EXPECT_EQ(composer->statusIndicator()->statusText(), QStringLiteral("201"));
    EXPECT_EQ(composer->statusIndicator()->accessibleName(), QStringLiteral("Response Status: 201"));
    ASSERT_EQ(origin.requests().size(), 1u);
    const std::string request = origin.requests()[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "POST /w HTTP/1.1");
    EXPECT_NE(request.find("\r\nX-From: window\r\n"), std::string::npos);
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), "hello");

    // An inactive window fades the outcome to half; the active one brings it back.
    ResponseStatusIndicator* status = composer->statusIndicator();
    QApplication::setActiveWindow(composer->window());
    ASSERT_TRUE(testing::spinUntil([&] { return status->drawnOpacity() == 1.0; }));
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    EXPECT_EQ(status->contentOpacity(), 0.5);
    EXPECT_TRUE(testing::spinUntil([&] { return status->drawnOpacity() == 0.5; }));
    QApplication::setActiveWindow(composer->window());
    EXPECT_TRUE(testing::spinUntil([&] { return status->drawnOpacity() == 1.0; }));

    // An empty URL is refused in a sheet, and nothing goes.
    composer->requestLine()->urlTextField()->setText(QStringLiteral("  "));
    composer->sendButton()->click();
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] { return (sheet = composer->window()->findChild<QMessageBox*>()) != nullptr; }));
    EXPECT_EQ(sheet->text(), QStringLiteral("URL cannot be empty."));
    EXPECT_EQ(origin.requests().size(), 1u);
}

} // namespace
} // namespace vardun
