#include "tests/support/TestSupport.h"
#include "foundation/widgets/ApplicationShortcuts.h"
#include "search_bar/SearchBarController.h"

#include "sessions/Session.h"
#include "core/text/QuickQuerySuggestion.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/MenuItems.h"
#include "search_bar/QuickFilterPopover.h"
#include "search_bar/SearchBarQuerySyntaxWindow.h"
#include "hosting/SessionWindowDefinitions.h"
#include "tests/sessions/SessionTestSupport.h"
#include "tests/search_bar/HelpPageTestSupport.h"
#include "tests/support/Pixels.h"
#include "ui_common/CutPasteNotice.h"
#include "ui_common/FilterIconColors.h"
#include "ui_common/NamedViewColors.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QCursor>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <QWebEngineView>

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

using namespace vardun;
using namespace vardun::testing;

namespace {

class SearchBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = std::make_shared<Session>(QStringLiteral("Session 1"), scheduler);
        controller = new SearchBarController(session, scheduler);
        window.setCentralWidget(controller->view());
        window.resize(800, 200);
        // The pointer starts away from the window: the button sits in its
        // corner, where a pointer left at the screen's origin would be.
        QCursor::setPos(QPoint(700, 500));
        window.show();
    }
    void TearDown() override
    {
        if (auto* help = SearchBarQuerySyntaxWindowController::shownController())
            help->close();
    }

    SearchBarSearchField* field() const { return controller->view()->searchField(); }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(field(), &press);
    }
    void type(const QString& text)
    {
        field()->setFocus();
        field()->setText(text);
        field()->setCursorPosition(static_cast<int>(text.size()));
        controller->updateAutocomplete();
    }

    ManualScheduler scheduler;
    std::shared_ptr<Session> session;
    QMainWindow window;
    SearchBarController* controller = nullptr; // Owned by its view.
};

} // namespace

TEST_F(SearchBarTest, QueriesBecomeTheSessionsFilter)
{
    struct Case {
        const char* text;
        bool filters;
    };
    for (const Case& c : {Case {"items", true}, Case {"", false}, Case {"#help", false}, Case {"#help items", true},
                          Case {"#status:abc", true}, Case {"#status=2xx", true}}) {
        controller->applyQuery(QString::fromUtf8(c.text));
        EXPECT_EQ(session->searchBarFilter() != nullptr, c.filters) << c.text;
    }
    // Return applies the text at once, without the typing pause.
    field()->setText(QStringLiteral("items"));
    session->setSearchBarFilter(nullptr);
    key(Qt::Key_Return);
    EXPECT_NE(session->searchBarFilter(), nullptr);
    // Clearing the field applies at once too.
    field()->clear();
    EXPECT_EQ(session->searchBarFilter(), nullptr);
}

TEST_F(SearchBarTest, TheHelpCommandOpensOneHelpWindowWithTheDocument)
{
    field()->setText(QStringLiteral("items #help"));
    key(Qt::Key_Return);
    auto* help = SearchBarQuerySyntaxWindowController::shownController();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowTitle(), "Search Bar Query Syntax Help");
    EXPECT_GE(help->minimumWidth(), 600);
    QWebEngineView& view = *help->querySyntaxContentView()->webView();
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    EXPECT_EQ(SearchBarQuerySyntaxWindowController::showHelp(nullptr), help) << "one window for all";
    ASSERT_TRUE(waitForLoad(loaded));
    EXPECT_EQ(loaded.count(), 1) << "a second help command does not load the page again";

    // The window shows the shipped document, which documents every field
    // the engine suggests and the help command.
    const QString page = pageText(view);
    EXPECT_FALSE(page.contains("could not be loaded"));
    for (const auto& suggestion : QuickQuerySuggestion::suggestions(QString())) {
        if (const auto* f = suggestion.fieldSuggestion()) {
            EXPECT_TRUE(page.contains("#" + rawValue(f->field))) << rawValue(f->field).toStdString();
        }
    }
    EXPECT_TRUE(page.contains("#help"));
    QFile shipped(QString::fromLatin1(SearchBarQuerySyntaxWindowController::documentPath));
    QFile source(QString::fromStdString((vardun::testing::sourceRoot() / "resources/help/query-syntax.md").string()));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(shipped.readAll(), source.readAll()) << "the window reads the document the parser test checks";
    help->close();
    EXPECT_EQ(SearchBarQuerySyntaxWindowController::shownController(), nullptr);
}

TEST_F(SearchBarTest, TheCompletionPanelFollowsTheKeys)
{
    type(QStringLiteral("#"));
    auto& panel = controller->autocomplete();
    ASSERT_TRUE(panel.isShown());
    auto rows = panel.contentView()->rows();
    ASSERT_GT(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::pair<QString, bool> {"#url", true}));
    const auto count = static_cast<int>(rows.size());

    key(Qt::Key_Up);
    EXPECT_EQ(panel.contentView()->selectedIndex(), count - 1) << "up from the first wraps to the last";
    key(Qt::Key_Down);
    EXPECT_EQ(panel.contentView()->selectedIndex(), 0);
    key(Qt::Key_Down);
    EXPECT_EQ(panel.contentView()->selectedIndex(), 1);
    key(Qt::Key_Tab);
    EXPECT_EQ(field()->text(), "#host");
    EXPECT_EQ(field()->cursorPosition(), 5);
    EXPECT_FALSE(panel.isShown());

    type(QStringLiteral("a #re"));
    ASSERT_TRUE(panel.isShown());
    key(Qt::Key_Escape);
    EXPECT_FALSE(panel.isShown()) << "Escape hides the panel only";
    EXPECT_EQ(field()->text(), "a #re");
    key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(panel.isShown()) << "the completion command shows it again";

    type(QStringLiteral("#zz"));
    EXPECT_FALSE(panel.isShown());

    // The highlighting follows the text and keeps the caret.
    type(QStringLiteral("x #status>=400"));
    field()->setCursorPosition(3);
    field()->applyHighlighting();
    EXPECT_EQ(field()->highlightedRanges(), (QList<std::pair<int, int>> {{2, 7}}));
    EXPECT_EQ(field()->cursorPosition(), 3);
}

// A completion is typed over the word, as the user would: undo gives back
// what was typed before it.
TEST_F(SearchBarTest, NoCompletionWhileAnInputMethodComposes)
{
    type(QStringLiteral("#"));
    auto& panel = controller->autocomplete();
    ASSERT_TRUE(panel.isShown());
    QInputMethodEvent composing(QStringLiteral("h"), {});
    QApplication::sendEvent(field(), &composing);
    ASSERT_TRUE(field()->isComposing());
    controller->updateAutocomplete();
    EXPECT_FALSE(panel.isShown()) << "the composed text is not the query yet";
    // Committing the text ends the composition; the panel offers again.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("h"));
    QApplication::sendEvent(field(), &commit);
    EXPECT_FALSE(field()->isComposing());
    controller->updateAutocomplete();
    EXPECT_EQ(field()->text(), "#h");
    EXPECT_TRUE(panel.isShown());
}

TEST_F(SearchBarTest, AcceptingACompletionCanBeUndone)
{
    field()->setFocus();
    for (const QChar c : QStringLiteral("a #ho")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field(), &press);
    }
    ASSERT_EQ(field()->text(), "a #ho");
    controller->updateAutocomplete();
    ASSERT_TRUE(controller->autocomplete().isShown());
    key(Qt::Key_Tab);
    EXPECT_EQ(field()->text(), "a #host");
    ASSERT_TRUE(field()->isUndoAvailable());
    field()->undo();
    EXPECT_EQ(field()->text(), "a #ho");
}

TEST_F(SearchBarTest, ReturnOnTheHelpSuggestionOpensHelp)
{
    type(QStringLiteral("#hel"));
    ASSERT_TRUE(controller->autocomplete().isShown());
    key(Qt::Key_Return);
    EXPECT_EQ(field()->text(), "#help");
    EXPECT_NE(SearchBarQuerySyntaxWindowController::shownController(), nullptr);
}

TEST_F(SearchBarTest, TheQuickFilterButtonTellsByItsTintWhetherTheFiltersAreOn)
{
    SearchBarQuickFilterButton& button = *controller->view()->filterButton();
    EXPECT_EQ(button.toolTip(), "Perform quick filtering (hold down Alt to toggle filters On or Off)");
    struct Case {
        QPalette palette;
        bool active;
        QColor expected;
    };
    const QPalette light = lightPalette();
    const QPalette dark = darkPalette();
    for (const Case& c :
         {Case {light, false, light.color(QPalette::WindowText)},
          Case {light, true, interactiveControlAccentColor(light)},
          Case {dark, false, dark.color(QPalette::WindowText)}, Case {dark, true, detailAccentColor(dark)}}) {
        button.setPalette(c.palette);
        button.setActive(c.active);
        EXPECT_EQ(button.tintColor(), c.expected)
            << (c.active ? "on " : "off ") << c.palette.color(QPalette::Window).name().toStdString();
    }
    EXPECT_NE(interactiveControlAccentColor(dark), detailAccentColor(dark)) << "the table tells the accents apart";
}

TEST_F(SearchBarTest, RequestCountAndDivider)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(SearchBarMetricsView::countText(0, english), "0 requests");
    EXPECT_EQ(SearchBarMetricsView::countText(1, english), "1 request");
    EXPECT_EQ(SearchBarMetricsView::countText(1234, english), "1,234 requests");
    session->filteredFlowCountSubject().send(1);
    EXPECT_EQ(controller->view()->metricsView()->requestCount(), 1);
    EXPECT_FALSE(controller->view()->metricsView()->drawsDivider());
    field()->setText(QStringLiteral("a"));
    EXPECT_TRUE(controller->view()->metricsView()->drawsDivider());
    field()->clear();
    EXPECT_FALSE(controller->view()->metricsView()->drawsDivider());
}

// The press on the button that closes the open popover is not handed on
// to the button, which would open it again at once.
TEST_F(SearchBarTest, TheQuickFilterButtonClosesItsOpenPopover)
{
    QWidget* button = controller->view()->filterButton();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(controller->isQuickFiltersPopoverShown());
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(controller->isQuickFiltersPopoverShown());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(controller->isQuickFiltersPopoverShown()) << "and the next click opens it";
}

// Opened from a bar at the screen's right edge, the popover stays on the
// screen.
TEST_F(SearchBarTest, ThePopoverStaysOnTheScreen)
{
    const QRect room = window.screen()->availableGeometry();
    window.move(room.right() - window.width() / 2, room.top() + 20);
    QApplication::processEvents();
    controller->toggleQuickFiltersPopover();
    auto* popover = controller->quickFiltersPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(room.contains(popover->frameGeometry()))
        << popover->frameGeometry().x() << "," << popover->frameGeometry().width() << " in " << room.width();
}

TEST_F(SearchBarTest, TheQuickFilterPopoverEditsTheModelAndTheSessionFollows)
{
    controller->toggleQuickFiltersPopover();
    auto* popover = controller->quickFiltersPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(controller->isQuickFiltersPopoverShown());
    EXPECT_EQ(popover->shownCategory(), QuickFilterCategory::http);

    auto* requestContents = popover->httpPage()->sections()[0];
    auto* json = requestContents->checkBoxes()[3];
    auto* nonempty = requestContents->checkBoxes()[0];
    EXPECT_EQ(json->text(), "JSON");
    EXPECT_EQ(requestContents->negationButton(), nullptr);
    json->click();
    EXPECT_EQ(controller->quickFilters()->requestContents().selections(),
              std::set<QuickFilterRequestContent>({QuickFilterRequestContent::json}));
    scheduler.runPending(); // isOn follows, the change comes out
    scheduler.runPending();
    EXPECT_TRUE(controller->quickFilters()->isOn());
    EXPECT_NE(session->quickFilters(), nullptr);
    EXPECT_TRUE(controller->view()->filterButton()->isActive());

    nonempty->click();
    scheduler.runPending();
    EXPECT_TRUE(nonempty->isChecked());
    EXPECT_FALSE(json->isChecked()) << "Nonempty stays alone";

    auto* methods = popover->httpPage()->sections()[2];
    methods->checkBoxes()[0]->click();
    EXPECT_FALSE(methods->negationButton()->isEnabled()) << "until the section shows the selection";
    scheduler.runPending();
    methods->negationButton()->click();
    EXPECT_TRUE(controller->quickFilters()->methods().isNegated());
    methods->titleButton()->click();
    scheduler.runPending();
    EXPECT_TRUE(controller->quickFilters()->methods().selections().empty());
    EXPECT_FALSE(controller->quickFilters()->methods().isNegated()) << "no inversion without a selection";

    popover->categoryButton(QuickFilterCategory::gRPC)->click();
    EXPECT_EQ(controller->quickFilters()->activeCategory(), QuickFilterCategory::gRPC);
    EXPECT_EQ(popover->shownCategory(), QuickFilterCategory::gRPC);
    scheduler.runPending();

    // Turning them off keeps the options and removes the session's filter.
    popover->onOffSwitch()->click();
    scheduler.runPending();
    EXPECT_FALSE(controller->quickFilters()->isOn());
    EXPECT_EQ(session->quickFilters(), nullptr);
    EXPECT_FALSE(controller->quickFilters()->requestContents().selections().empty());

    controller->toggleQuickFiltersPopover();
    EXPECT_FALSE(controller->isQuickFiltersPopoverShown());
    controller->toggleQuickFiltersPopover();
    EXPECT_EQ(controller->quickFiltersPopover(), popover) << "the same popover every time";
}

// Each page sets the popover's height: the WebSocket and gRPC pages are
// much shorter than the HTTP page, and the popover shrinks and grows with
// the page a click on its segment shows; its width stays the HTTP page's.
TEST_F(SearchBarTest, ThePopoverTakesEachPagesHeight)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    controller->toggleQuickFiltersPopover();
    auto* popover = controller->quickFiltersPopover();
    ASSERT_NE(popover, nullptr);
    auto* pages = popover->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(pages, nullptr);
    const int httpHeight = popover->height();
    const int width = popover->width();
    for (QuickFilterCategory category :
         {QuickFilterCategory::webSocket, QuickFilterCategory::gRPC, QuickFilterCategory::http}) {
        QTest::mouseClick(popover->categoryButton(category), Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_EQ(popover->shownCategory(), category);
        const QSize page = pages->currentWidget()->sizeHint();
        EXPECT_EQ(pages->height(), page.height()) << int(category);
        EXPECT_EQ(popover->size(), popover->sizeHint()) << int(category);
        EXPECT_EQ(popover->width(), width) << int(category) << ": every page as wide as the HTTP page";
        EXPECT_EQ(pages->currentWidget()->width(), pages->width()) << int(category) << ": the page fits";
        if (category != QuickFilterCategory::http)
            EXPECT_LT(popover->height(), httpHeight - 100) << int(category);
    }
    EXPECT_EQ(popover->height(), httpHeight) << "back on the HTTP page";
}

// The chosen segment of the category control stands out from the others in
// either appearance: the style's own checked shade is barely darker than
// an unchosen segment on the dark palette.
TEST_F(SearchBarTest, TheChosenCategoryStandsOutInEitherAppearance)
{
    controller->toggleQuickFiltersPopover();
    auto* popover = controller->quickFiltersPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(popover->categoryButton(QuickFilterCategory::http)->isChecked());
    // The colour a segment is filled with, away from its label and border.
    const auto fill = [&](QuickFilterCategory category) {
        QWidget* segment = popover->categoryButton(category);
        return segment->grab().toImage().pixelColor(5, segment->height() / 2);
    };
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
    };
    for (const auto& [name, palette] : {std::pair("light", lightPalette()), std::pair("dark", darkPalette())}) {
        popover->setPalette(palette);
        const QColor chosen = fill(QuickFilterCategory::http);
        const QColor other = fill(QuickFilterCategory::webSocket);
        EXPECT_GE(distance(chosen, other), 80.0)
            << name << " " << chosen.name().toStdString() << " against " << other.name().toStdString();
        EXPECT_EQ(other, fill(QuickFilterCategory::gRPC)) << name;
    }
}

// While the popover holds the keyboard the window's shortcuts act as they
// do in the window (the application's shortcuts pass them on): another
// command's, and the one of the command that toggles the popover, which
// closes it.
TEST_F(SearchBarTest, TheWindowsShortcutsActWhileThePopoverHoldsTheKeyboard)
{
    auto* menu = window.menuBar()->addMenu(QStringLiteral("Session"));
    QAction* toggle = menu->addAction(QStringLiteral("Toggle Quick Filters"));
    toggle->setProperty(kMenuItemSelectorProperty, QStringLiteral("toggleQuickFiltersPanel:"));
    toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    QAction* other = menu->addAction(QStringLiteral("Focus Search Bar"));
    other->setProperty(kMenuItemSelectorProperty, QStringLiteral("focusSearchBar:"));
    other->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    QObject::connect(toggle, &QAction::triggered, controller, [this] { controller->toggleQuickFiltersPopover(); });
    int others = 0;
    QObject::connect(other, &QAction::triggered, [&others] { ++others; });
    ApplicationShortcuts shortcuts({}, {toggle, other});

    controller->toggleQuickFiltersPopover();
    auto* popover = controller->quickFiltersPopover();
    ASSERT_NE(popover, nullptr);
    // Keys reach the popover through its focused control.
    QWidget* focused = popover->onOffSwitch();
    QTest::keyClick(focused, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(others, 1) << "another command's shortcut";
    EXPECT_TRUE(controller->isQuickFiltersPopoverShown()) << "another command's shortcut";
    QTest::keyClick(focused, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(controller->isQuickFiltersPopoverShown()) << "not the shortcut";
    QTest::keyClick(focused, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(controller->isQuickFiltersPopoverShown());
}

TEST_F(SearchBarTest, AltClickOnTheFilterButtonTurnsTheQuickFiltersOnOrOff)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* button = controller->view()->filterButton();
    for (const bool on : {true, false}) {
        QTest::mouseClick(button, Qt::LeftButton, Qt::AltModifier);
        scheduler.runPending();
        EXPECT_EQ(controller->quickFilters()->isOn(), on);
        EXPECT_EQ(session->quickFilters() != nullptr, on);
        EXPECT_FALSE(controller->isQuickFiltersPopoverShown()) << "no popover for an Alt-click";
    }
}

TEST_F(SearchBarTest, TheBarTakesFourTenthsOfItsWindowAndAtLeast200)
{
    SearchBar& bar = *controller->view();
    for (const auto& [width, expected] : {std::pair {800, 320}, std::pair {999, 399}, std::pair {400, 200}}) {
        window.resize(width, 200);
        bar.updateMaximumWidth();
        EXPECT_EQ(bar.maximumWidth(), expected) << width;
    }
    SearchBar alone;
    alone.updateMaximumWidth();
    EXPECT_EQ(alone.maximumWidth(), 200) << "without a window";
}

TEST_F(SearchBarTest, FocusRequestsAndEscapeGoBetweenTheBarAndTheList)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QLineEdit elsewhere;
    window.setMenuWidget(&elsewhere);
    elsewhere.setFocus();
    QMainWindow otherWindow;
    auto& center = SessionWindowNotificationCenter::shared();
    center.post(QString::fromLatin1(SessionWindowNotification::focusSearchBarRequested), &otherWindow);
    EXPECT_FALSE(field()->hasFocus()) << "a request for another window";
    center.post(QString::fromLatin1(SessionWindowNotification::focusSearchBarRequested), &window);
    EXPECT_TRUE(field()->hasFocus());

    QStringList posted;
    const auto connection = QObject::connect(&center, &SessionWindowNotificationCenter::posted,
                                             [&](const QString& name, QObject* object) {
                                                 if (object == &window)
                                                     posted.append(name);
                                             });
    field()->setText(QStringLiteral("a"));
    key(Qt::Key_Escape);
    EXPECT_TRUE(posted.isEmpty()) << "not while the field holds text";
    field()->clear();
    key(Qt::Key_Escape);
    EXPECT_EQ(posted, QStringList {QString::fromLatin1(SessionWindowNotification::focusFlowListRequested)});
    QObject::disconnect(connection);
}

TEST_F(SearchBarTest, TheCompletionPanelHidesOnAClickElsewhereOrWhenTheWindowGoesInactive)
{
    auto& panel = controller->autocomplete();
    QPushButton elsewhere(QStringLiteral("Elsewhere"));
    window.setMenuWidget(&elsewhere);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    type(QStringLiteral("#"));
    ASSERT_TRUE(panel.isShown());
    QTest::mouseClick(field(), Qt::LeftButton);
    EXPECT_TRUE(panel.isShown()) << "a click in the field keeps it";
    QTest::mouseClick(&elsewhere, Qt::LeftButton);
    EXPECT_FALSE(panel.isShown());

    type(QStringLiteral("#"));
    ASSERT_TRUE(panel.isShown());
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&window, &deactivate);
    EXPECT_FALSE(panel.isShown());
}

TEST_F(SearchBarTest, ClickingTheHelpSuggestionOnlyInsertsIt)
{
    type(QStringLiteral("#hel"));
    auto& panel = controller->autocomplete();
    ASSERT_TRUE(panel.isShown());
    ASSERT_EQ(panel.contentView()->rows().size(), 1u);
    QLabel* row = nullptr;
    for (auto* label : panel.contentView()->findChildren<QLabel*>()) {
        if (label->text() == "#help")
            row = label;
    }
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton); // the row's title hands the press to its row
    EXPECT_EQ(field()->text(), "#help");
    EXPECT_EQ(SearchBarQuerySyntaxWindowController::shownController(), nullptr) << "a click is not Return";
}

TEST_F(SearchBarTest, ThePopoversLook)
{
    controller->toggleQuickFiltersPopover();
    auto* popover = controller->quickFiltersPopover();
    ASSERT_NE(popover, nullptr);
    const QFont title = popover->titleLabel()->font();
    EXPECT_EQ(title.pointSizeF(), 12);
    EXPECT_EQ(title.weight(), QFont::DemiBold);
    // Centred across the header, whatever the switch beside it.
    const QRect label = popover->titleLabel()->geometry();
    EXPECT_NEAR(label.center().x(), popover->contentsRect().center().x(), 2);

    // The pages of every category are as wide as the HTTP page.
    const int httpWidth = popover->httpPage()->sizeHint().width();
    for (const auto category : {QuickFilterCategory::webSocket, QuickFilterCategory::gRPC}) {
        popover->categoryButton(category)->click();
        auto* pages = popover->findChild<QStackedWidget*>();
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->currentWidget()->width(), httpWidth) << static_cast<int>(category);
    }
    popover->categoryButton(QuickFilterCategory::http)->click();

    auto* responses = popover->httpPage()->sections()[1];
    EXPECT_TRUE(responses->titleButton()->toolTip().isEmpty());
    QToolButton* hide = responses->negationButton();
    ASSERT_NE(hide, nullptr);
    EXPECT_EQ(hide->text(), "Hide");
    EXPECT_EQ(hide->toolTip(), "Hide requests with selected response contents");
    EXPECT_FALSE(hide->isCheckable()) << "the symbol's colour shows the state";
    const QColor secondary = hide->palette().color(QPalette::PlaceholderText);
    EXPECT_FALSE(hide->isEnabled());
    EXPECT_EQ(responses->negationSymbolColor(), secondary);
    responses->checkBoxes()[1]->click();
    scheduler.runPending();
    scheduler.runPending();
    ASSERT_TRUE(hide->isEnabled());
    hide->click();
    EXPECT_EQ(responses->negationSymbolColor(), filterIconColor(FilterIconColor::red, hide->palette()));
    hide->click();
    EXPECT_EQ(responses->negationSymbolColor(), secondary);
}

// The on/off switch says what it is, to the eye and to a screen reader, and
// a click on its word turns the quick filters on.
TEST_F(SearchBarTest, TheOnOffSwitchIsNamed)
{
    controller->toggleQuickFiltersPopover();
    auto* popover = controller->quickFiltersPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    QCheckBox* onOff = popover->onOffSwitch();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(onOff);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Quick Filters On");
    EXPECT_EQ(accessible->role(), QAccessible::CheckBox);

    // The word is shown whole, clear of the title.
    EXPECT_EQ(onOff->text(), "On");
    ASSERT_TRUE(onOff->isVisible());
    EXPECT_GE(onOff->width(), onOff->sizeHint().width());
    const QRect switchArea(onOff->mapTo(popover, QPoint()), onOff->size());
    EXPECT_TRUE(popover->contentsRect().contains(switchArea));
    EXPECT_FALSE(
        switchArea.intersects(QRect(popover->titleLabel()->mapTo(popover, QPoint()), popover->titleLabel()->size())));

    ASSERT_FALSE(controller->quickFilters()->isOn());
    QStyleOptionButton option;
    option.initFrom(onOff);
    option.text = onOff->text();
    const QRect word = onOff->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, onOff);
    QTest::mouseClick(onOff, Qt::LeftButton, {}, word.center());
    scheduler.runPending();
    EXPECT_TRUE(controller->quickFilters()->isOn());
}

// The client-closed check box is set from the model once, when the page
// is built.
TEST_F(SearchBarTest, TheExclusionCheckBoxIsSetOnlyWhenThePageIsBuilt)
{
    controller->quickFilters()->setRequestExclusions({QuickFilterRequestExclusion::clientClosed});
    scheduler.runPending();
    controller->toggleQuickFiltersPopover();
    QCheckBox* clientClosed = controller->quickFiltersPopover()->httpPage()->clientClosedCheckBox();
    EXPECT_EQ(clientClosed->text(), "Hide Client-Closed Requests");
    EXPECT_TRUE(clientClosed->isChecked());
    controller->quickFilters()->setRequestExclusions({});
    scheduler.runPending();
    EXPECT_TRUE(clientClosed->isChecked()) << "later changes of the model are not followed";
    clientClosed->click();
    clientClosed->click();
    EXPECT_TRUE(controller->quickFilters()->requestExclusions().contains(QuickFilterRequestExclusion::clientClosed));
}

TEST_F(SearchBarTest, LargeSessionsSearchBodiesOnAThreadOfTheirOwn)
{
    std::vector<TestFlow> flows;
    for (int i = 0; i < 3; ++i) {
        flows.push_back(makeTestFlow());
        auto response = flows.back().respond(i == 1 ? "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nneedle"
                                                    : "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nhay");
        flows.back().flow->request()->setCompleted(true);
        response->setCompleted(true);
        session->appendFlow(flows.back().flow);
    }
    std::vector<Session::FilteredFlows> published;
    auto sub = session->filteredFlowsPublisher().sink([&](const Session::FilteredFlows& f) { published.push_back(f); });
    controller->setBodySearchThreshold(1);
    controller->applyQuery(QStringLiteral("#response-body:needle"));
    EXPECT_TRUE(controller->isSearchingBodies());
    EXPECT_EQ(session->searchBarFilter(), nullptr) << "the list keeps its rows while the bodies are searched";
    EXPECT_TRUE(controller->view()->metricsView()->text().startsWith("Searching bodies"));
    for (int i = 0; i < 500 && !session->searchBarFilter(); ++i) {
        scheduler.runPending();
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(session->searchBarFilter(), nullptr);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back().first, (Session::FlowList {flows[1].flow}));
    EXPECT_FALSE(controller->view()->metricsView()->text().startsWith("Searching"));

    // A newer query cancels a search under way.
    controller->applyQuery(QStringLiteral("#response-body:hay"));
    controller->applyQuery(QStringLiteral("items"));
    EXPECT_FALSE(controller->isSearchingBodies());
}

// A query the parser cannot read (a term still being typed, a field that
// does not exist), typed into the shown search bar, lists no flow until it
// reads again.
TEST_F(SearchBarTest, ATypedQueryThatCannotBeParsedListsNoFlow)
{
    std::vector<TestFlow> flows;
    for (int i = 0; i < 2; ++i) {
        flows.push_back(makeTestFlow());
        auto response = flows.back().respond("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        flows.back().flow->request()->setCompleted(true);
        response->setCompleted(true);
        session->appendFlow(flows.back().flow);
    }
    std::vector<Session::FilteredFlows> published;
    auto sub = session->filteredFlowsPublisher().sink([&](const Session::FilteredFlows& f) { published.push_back(f); });
    struct Case {
        const char* typed;
        size_t listed;
    };
    for (const Case& c : {Case {"#status:abc", 0}, Case {"#status=2xx", 2}, Case {"items #nosuchfield:x", 0},
                          Case {"#status:", 0}, Case {"#status=404", 0}, Case {"#host:example", 2}}) {
        SCOPED_TRACE(c.typed);
        field()->clear(); // applied at once: every flow
        field()->setFocus();
        published.clear();
        QTest::keyClicks(field(), QString::fromUtf8(c.typed));
        QTest::keyClick(field(), Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] {
            scheduler.runPending();
            return !published.empty();
        }));
        EXPECT_EQ(published.back().first.size(), c.listed);
    }
}

// A long text copied from a body (a token, an encoded image) and pasted
// after "#response-body:": far too long for a regular expression, it is
// found as written, and the field says where it cut the paste.
TEST_F(SearchBarTest, ALongPastedTextIsFoundAsWrittenAndACutPasteIsTold)
{
    const QString prefix = QStringLiteral("#response-body:");
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=-_.");
    QString pasted;
    uint32_t seed = 2027;
    while (pasted.size() < 70'000) {
        seed = seed * 1103515245u + 12345u;
        pasted += alphabet.at(static_cast<qsizetype>((seed >> 16) % static_cast<uint32_t>(alphabet.size())));
    }
    const QString kept = pasted.left(kSearchFieldMaximumLength - prefix.size());
    // The same but for one character past the first 32 Ki: only a search
    // of the whole kept text tells them apart.
    QString almost = pasted.toLower();
    almost[40'000] = almost[40'000] == u'~' ? u'!' : u'~';
    std::vector<TestFlow> flows;
    for (const QString& body : {QStringLiteral("hay"), almost, pasted.toLower()}) {
        flows.push_back(makeTestFlow());
        const QByteArray bytes = body.toUtf8();
        auto response = flows.back().respond("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size())
                                             + "\r\n\r\n" + bytes.toStdString());
        flows.back().flow->request()->setCompleted(true);
        response->setCompleted(true);
        session->appendFlow(flows.back().flow);
    }
    std::vector<Session::FilteredFlows> published;
    auto sub = session->filteredFlowsPublisher().sink([&](const Session::FilteredFlows& f) { published.push_back(f); });

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field()->setFocus();
    QTest::keyClicks(field(), prefix);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(field(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field()->text(), prefix + kept);
    CutPasteNotice* notice = field()->cutPasteNotice();
    ASSERT_TRUE(spinUntil([&] { return notice->isVisible(); })) << "the cut paste was not told";
    EXPECT_EQ(notice->textLabel()->text(),
              "The pasted text was cut to its first 65,536 characters, as many as the search field holds.");
    EXPECT_EQ(notice->window(), &window);
    EXPECT_GE(notice->mapTo(&window, QPoint(0, 0)).y(), field()->mapTo(&window, QPoint(0, field()->height())).y())
        << "under the field";

    published.clear();
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] {
        scheduler.runPending();
        return !published.empty();
    }));
    EXPECT_EQ(published.back().first, (Session::FlowList {flows[2].flow}));
    EXPECT_TRUE(notice->isVisible()) << "the field still holds the cut text";

    // An edit of the text ends the notice.
    QTest::keyClick(field(), Qt::Key_Backspace);
    EXPECT_EQ(field()->text().size(), kSearchFieldMaximumLength - 1);
    EXPECT_FALSE(field()->cutPasteNotice()->watch().holdsCutText());
    EXPECT_FALSE(notice->isVisible());
}

namespace {

// The pixels of `image` within `area` that stand out from the area's first
// pixel (its background): how much is drawn there.
int inkIn(const QImage& image, const QRect& area)
{
    const QColor background = image.pixelColor(area.topLeft());
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ink += colorDistance(image.pixelColor(x, y), background) > 60 ? 1 : 0;
    }
    return ink;
}

} // namespace

// Dragged off by its title, the popover becomes a window of its own: it
// stays open beside the list while the user works in the window, keeps its
// top edge and centre when a category changes its height, and the button
// closes it; shown again, it hangs from the button as before.
TEST_F(SearchBarTest, ThePopoverDraggedOffBecomesAWindowOfItsOwn)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWidget* button = controller->view()->filterButton();
    QWindow* windowHandle = window.windowHandle();
    const QPoint inField = field()->mapTo(&window, field()->rect().center());

    // Attached, a click in the window closes it.
    QTest::mouseClick(button, Qt::LeftButton);
    auto* popover = controller->quickFiltersPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    QTest::mouseClick(windowHandle, Qt::LeftButton, {}, inField);
    EXPECT_TRUE(spinUntil([this] { return !controller->isQuickFiltersPopoverShown(); }))
        << "attached, it is closed by work in the window";

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(controller->isQuickFiltersPopoverShown());
    ASSERT_EQ(popover->windowType(), Qt::Popup);
    const QPoint topLeft = popover->mapToGlobal(QPoint(0, 0));
    QWidget* title = popover->titleLabel();
    const QPoint grip = title->rect().center();
    const QPoint moved(40, 120);
    QTest::mousePress(title, Qt::LeftButton, {}, grip);
    QTest::mouseMove(title, grip + QPoint(2, 3));
    EXPECT_EQ(popover->windowType(), Qt::Popup) << "a few pixels are no drag";
    QTest::mouseMove(title, grip + moved / 2);
    QTest::mouseMove(title, grip + moved - (popover->mapToGlobal(QPoint(0, 0)) - topLeft));
    QTest::mouseRelease(title, Qt::LeftButton, {}, grip + moved - (popover->mapToGlobal(QPoint(0, 0)) - topLeft));
    ASSERT_TRUE(spinUntil([popover] { return popover->isVisible() && popover->windowType() == Qt::Tool; }));
    EXPECT_EQ(popover->windowTitle(), "Quick Filters");
    EXPECT_EQ(popover->mapToGlobal(QPoint(0, 0)), topLeft + moved) << "where the drag left it";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));

    // Work in the window leaves it open, the completion panel too.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(windowHandle, Qt::LeftButton, {}, inField);
    type(QStringLiteral("#"));
    ASSERT_TRUE(controller->autocomplete().isShown());
    QApplication::processEvents();
    EXPECT_TRUE(controller->isQuickFiltersPopoverShown());
    field()->clear();

    // A category switch keeps the window's top edge and horizontal centre.
    const QRect before = popover->geometry();
    QTest::mouseClick(popover->categoryButton(QuickFilterCategory::webSocket), Qt::LeftButton);
    QApplication::processEvents();
    const QRect after = popover->geometry();
    EXPECT_EQ(after.top(), before.top());
    EXPECT_NEAR(after.center().x(), before.center().x(), 1);
    EXPECT_LT(after.height(), before.height() - 100) << "the WebSocket page is much lower";
    EXPECT_EQ(after.size(), popover->sizeHint());
    QTest::mouseClick(popover->categoryButton(QuickFilterCategory::http), Qt::LeftButton);

    // The button closes it; the next opening hangs it from the button again.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(controller->isQuickFiltersPopoverShown());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(controller->isQuickFiltersPopoverShown());
    EXPECT_EQ(controller->quickFiltersPopover(), popover);
    EXPECT_EQ(popover->windowType(), Qt::Popup);
    EXPECT_EQ(popover->mapToGlobal(QPoint(0, 0)).y(), button->mapToGlobal(QPoint(0, button->height())).y());
}

// The reset arrow after a section's title shows only while the pointer is
// over the title: it fades in when the pointer comes and out when it goes.
TEST_F(SearchBarTest, TheResetArrowShowsWhileThePointerIsOverItsTitle)
{
    window.resize(800, 40); // the popover's sections below the window, not under it
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(controller->view()->filterButton(), Qt::LeftButton);
    auto* popover = controller->quickFiltersPopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    QToolButton* title = popover->httpPage()->sections()[1]->titleButton();
    // Right of the title's words: where the arrow is drawn.
    const int words = title->fontMetrics().horizontalAdvance(QStringLiteral("Response Contents"));
    const QRect arrow(words + 8, 2, title->width() - words - 10, title->height() - 4);
    ASSERT_GT(arrow.width(), 6);
    const auto arrowInk = [&] { return inkIn(title->grab().toImage(), arrow); };
    QTest::mouseMove(popover->titleLabel());
    QApplication::processEvents();
    EXPECT_EQ(arrowInk(), 0) << "no arrow while the pointer is elsewhere";
    QTest::mouseMove(title);
    EXPECT_TRUE(spinUntil([&] { return arrowInk() > 10; })) << "the arrow over its title";
    QTest::mouseMove(popover->titleLabel());
    EXPECT_TRUE(spinUntil([&] { return arrowInk() == 0; })) << "and gone when it leaves";
}

// The funnel button draws a capsule behind the funnel while the pointer is
// over it, darker on a light palette and lighter on a dark one; with the
// quick filters on, the whole button turns grey while its window is in the
// background.
TEST_F(SearchBarTest, TheFilterButtonsHoverCapsuleAndItsGreyInTheBackground)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    SearchBarQuickFilterButton* button = controller->view()->filterButton();
    QWidget* bar = controller->view();
    // The button as the bar shows it, over the bar's field colour.
    const auto shown = [&] { return bar->grab(button->geometry()).toImage(); };
    // Inside the capsule, 4 pixels in from the edges, beside the funnel.
    const QPoint inCapsule(6, button->height() / 2);
    for (const auto& [name, palette] : {std::pair("light", lightPalette()), std::pair("dark", darkPalette())}) {
        SCOPED_TRACE(name);
        window.setPalette(palette);
        QTest::mouseMove(controller->view()->searchField());
        QApplication::processEvents();
        const QImage plain = shown();
        const QColor base = bar->palette().color(QPalette::Base);
        EXPECT_LE(colorDistance(plain.pixelColor(inCapsule), base), 2) << "no capsule while the pointer is away";

        QTest::mouseMove(button);
        QApplication::processEvents();
        const QImage hovered = shown();
        const QColor glass = requiredNamedViewColor(QStringLiteral("GlassButtonHighlight"), palette);
        const QColor expected = composited(*(name == std::string("light") ? darken(glass, 0.04) : lighten(glass, 0.08)),
                                           base);
        EXPECT_LE(colorDistance(hovered.pixelColor(inCapsule), expected), 3)
            << hovered.pixelColor(inCapsule).name().toStdString() << " for " << expected.name().toStdString();
        EXPECT_EQ(hovered.pixelColor(1, button->height() / 2), plain.pixelColor(1, button->height() / 2))
            << "inset from the edges";
        EXPECT_EQ(hovered.pixelColor(6, 6), plain.pixelColor(6, 6)) << "round, not a square";
    }
    window.setPalette(lightPalette());
    QTest::mouseMove(controller->view()->searchField());

    controller->quickFilters()->setOn(true);
    scheduler.runPending();
    ASSERT_TRUE(button->isActive());
    EXPECT_GE(mostSaturated(button->grab().toImage()), 100) << "the accent while the window is in front";
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(spinUntil([&] { return mostSaturated(button->grab().toImage()) <= 12; })) << "grey in the background";
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(spinUntil([&] { return mostSaturated(button->grab().toImage()) >= 100; }))
        << "the accent again in front";
}

// The funnel button is 42 by 36 and the bar holds it whole; the field sits
// in the middle of the bar's height. The funnel keeps its own size in the
// middle of the button, however large the button.
TEST_F(SearchBarTest, TheFilterButtonIs42By36AndItsFunnelKeepsItsOwnSize)
{
    SearchBarQuickFilterButton* button = controller->view()->filterButton();
    QWidget* bar = controller->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(button->sizeHint(), QSize(42, 36));
    EXPECT_EQ(button->size(), QSize(42, 36));
    EXPECT_TRUE(bar->rect().contains(button->geometry())) << "the bar holds the whole button";
    EXPECT_EQ(button->geometry().left(), 0) << "at the bar's leading edge";
    EXPECT_NEAR(field()->geometry().center().y(), bar->rect().center().y(), 1);

    field()->setFocus(); // no focus ring on the button
    controller->quickFilters()->setOn(true);
    scheduler.runPending();
    // The funnel: the accent's pixels.
    const QImage picture = button->grab().toImage();
    QRect funnel;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixelColor(x, y).hsvSaturation() >= 100 && picture.pixelColor(x, y).alpha() > 128)
                funnel |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(funnel.isEmpty());
    EXPECT_LE(funnel.width(), 13) << "not scaled with the button";
    EXPECT_GE(funnel.width(), 10);
    EXPECT_LE(funnel.height(), 11);
    EXPECT_GE(funnel.height(), 8);
    EXPECT_NEAR(QRectF(funnel).center().x(), QRectF(button->rect()).center().x(), 1.5);
    EXPECT_NEAR(QRectF(funnel).center().y(), QRectF(button->rect()).center().y(), 1.5);
}

// With the quick filters on and the window in the background, the grey
// covers the whole button, the capsule under the pointer too: nothing on
// it keeps a colour, and the funnel still stands out from its capsule.
TEST_F(SearchBarTest, InTheBackgroundTheWholeButtonIsGrey)
{
    SearchBarQuickFilterButton* button = controller->view()->filterButton();
    controller->quickFilters()->setOn(true);
    scheduler.runPending();
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    for (const auto& [name, palette] : {std::pair("light", lightPalette()), std::pair("dark", darkPalette())}) {
        SCOPED_TRACE(name);
        window.setPalette(palette);
        QTest::mouseMove(controller->view()->searchField());
        QApplication::processEvents();
        const QImage away = button->grab().toImage();
        QTest::mouseMove(button);
        QApplication::processEvents();
        ASSERT_TRUE(button->isMouseOver());
        ASSERT_TRUE(button->isMonochrome());
        const QImage over = button->grab().toImage();
        const QPoint inCapsule(6, button->height() / 2);
        EXPECT_NE(over.pixelColor(inCapsule), away.pixelColor(inCapsule)) << "the capsule is drawn";
        EXPECT_LE(mostSaturated(over), 12) << "no colour on the button";
        const QPoint inFunnel = button->funnelRect().center().toPoint() - QPoint(0, 2);
        EXPECT_GT(colorDistance(over.pixelColor(inFunnel), over.pixelColor(inCapsule)), 40)
            << "the funnel stands out from its capsule";
    }
    QTest::mouseMove(controller->view()->searchField());
}
