#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "hosting/SessionWindowDefinitions.h"
#include "session_search/SessionSearchControls.h"
#include "session_search/SessionSearchParameters.h"
#include "session_search/SessionSearchResultView.h"
#include "session_search/SessionSearchStateViews.h"
#include "session_search/SessionSearchWindowController.h"
#include "tests/session_search/model/SessionSearchTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/ui_common/TitlebarWashSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace vardun {
namespace {

using H = std::vector<ostra::http::HeaderField>;

std::shared_ptr<Flow> textFlow(const std::string& url, const std::string& body)
{
    return testing::recordedFlow({"POST", url, {{"Content-Type", "text/plain"}}, body, std::nullopt, "", {}});
}

class RecordingDelegate final : public SessionSearchWindowDelegate {
public:
    std::vector<std::shared_ptr<Flow>> all;
    std::vector<std::shared_ptr<Flow>> listed;
    std::vector<bool> asked;
    std::vector<std::pair<QUuid, SessionSearchActivationDestination>> revealed;

    std::vector<std::shared_ptr<Flow>> flowsForSessionSearch(bool filteredOnly) override
    {
        asked.push_back(filteredOnly);
        return filteredOnly ? listed : all;
    }
    void revealSessionSearchFlow(const SessionSearchSelection& selection,
                                 SessionSearchActivationDestination destination, QObject*) override
    {
        revealed.emplace_back(selection.flowID, destination);
    }
};

class SessionSearchWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < SessionSearchParameters::optionCount; ++i)
            SessionSearchParameters::key(static_cast<SessionSearchParameters::Option>(i)).reset();
        delegate.all = {textFlow("http://one.test/a", "a needle here"), textFlow("http://two.test/b", "nothing"),
                        textFlow("http://one.test/c", "needle needle")};
        delegate.listed = {delegate.all[2]};
        window = std::make_unique<SessionSearchWindowController>("Search in \"Session 1\"", &delegate);
        setSystemBeepForTesting([this] { ++beeps; });
    }
    void TearDown() override { setSystemBeepForTesting({}); }

    void search(const QString& query)
    {
        window->searchField()->setText(query);
        QTest::keyClick(window->searchField(), Qt::Key_Return);
    }
    bool finished() { return !window->searchManager().state().isSearching(); }
    QString stateText() { return window->stateViewController()->textLabel()->text(); }
    bool cancelShown()
    {
        return existingItem(*window->toolbar(), SessionSearchWindowController::cancelButtonItem)->isVisible();
    }
    bool searchShown()
    {
        return existingItem(*window->toolbar(), SessionSearchWindowController::searchButtonItem)->isVisible();
    }

    RecordingDelegate delegate;
    std::unique_ptr<SessionSearchWindowController> window;
    int beeps = 0;
};

TEST_F(SessionSearchWindowTest, StartsWithTheDefaultsAndTheIdlePage)
{
    EXPECT_EQ(window->windowTitle(), "Search in \"Session 1\"");
    EXPECT_EQ(window->searchField()->placeholderText(), "Search in \"Session 1\"");
    using P = SessionSearchParameters;
    for (auto [option, on] : std::vector<std::pair<P::Option, bool>> {{P::filteredOnly, false},
                                                                      {P::inRequestURL, false},
                                                                      {P::inRequestHeader, true},
                                                                      {P::inRequestBody, true},
                                                                      {P::inResponseHeader, true},
                                                                      {P::inResponseBody, true},
                                                                      {P::inWebSocket, false}}) {
        EXPECT_EQ(window->scopeBar()->toggle(option)->isChecked(), on) << option;
    }
    EXPECT_EQ(window->selectedTab(), 1);
    EXPECT_EQ(stateText(), "Enter a search term to begin");
    EXPECT_FALSE(window->countBar()->isContentShown());
    EXPECT_TRUE(searchShown());
    EXPECT_FALSE(cancelShown());
}

TEST_F(SessionSearchWindowTest, TheFieldTakesTheFocusOnTheFirstShowingOnly)
{
    window->showWindow(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->focusWidget(), window->searchField());
    // The user moves on to the results, closes the window and opens it again.
    QWidget* outline = window->resultViewController()->outlineView();
    outline->setFocus(Qt::MouseFocusReason);
    window->hide();
    window->showWindow(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->focusWidget(), outline);
}

TEST_F(SessionSearchWindowTest, OptionsAreWrittenThroughAndReadByTheNextWindow)
{
    using P = SessionSearchParameters;
    window->scopeBar()->toggle(P::inWebSocket)->click();
    EXPECT_TRUE(window->searchParameters().value(P::inWebSocket));
    EXPECT_TRUE(SessionWindowKeys::sessionSearchInWebSocket().get());
    QMenu* menu = window->searchField()->makeSearchMenu();
    QAction* matchWord = menu->actions().at(1);
    EXPECT_EQ(matchWord->text(), "Match Word");
    matchWord->trigger();
    EXPECT_TRUE(window->searchParameters().value(P::matchWord));
    matchWord->trigger();
    EXPECT_FALSE(window->searchParameters().value(P::matchWord));

    SessionSearchWindowController second("Search in \"Session 2\"", &delegate);
    EXPECT_TRUE(second.searchParameters().value(P::inWebSocket));
    // Each window keeps its own options from then on.
    second.scopeBar()->toggle(P::inWebSocket)->click();
    EXPECT_TRUE(window->searchParameters().value(P::inWebSocket));
}

TEST_F(SessionSearchWindowTest, ASearchWithMatchesShowsThemAndTheirCount)
{
    search("needle");
    ASSERT_TRUE(testing::spinUntil([&] { return window->selectedTab() == 0; }));
    EXPECT_TRUE(window->countBar()->isContentShown());
    EXPECT_EQ(window->countBar()->countLabel()->text(), "3 matches found");
    auto& model = window->resultViewController()->model();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "http://one.test");
    EXPECT_EQ(delegate.asked, std::vector<bool> {false});
    EXPECT_EQ(window->searchField()->recentSearches().list().value(0), "needle");

    // A match opens through the session window.
    window->resultViewController()->outlineViewDoubleClicked(model.index(0, 0, model.index(1, 0, model.index(0, 0))));
    ASSERT_EQ(delegate.revealed.size(), 1u);
    EXPECT_EQ(delegate.revealed[0].first, delegate.all[2]->flowID());

    // Clear: no results, the idle page, the bar keeps its height.
    const int height = window->countBar()->height();
    window->countBar()->clearButton()->click();
    ASSERT_TRUE(testing::spinUntil([&] { return stateText() == "Enter a search term to begin"; }));
    EXPECT_EQ(window->selectedTab(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(window->countBar()->isContentShown());
    EXPECT_EQ(window->countBar()->height(), height);
}

TEST_F(SessionSearchWindowTest, StatesWithoutResults)
{
    using P = SessionSearchParameters;
    search("absent");
    ASSERT_TRUE(testing::spinUntil([&] { return stateText() == "No results found"; }));
    EXPECT_EQ(window->selectedTab(), 1);
    EXPECT_TRUE(window->stateViewController()->symbolView()->isVisibleTo(window->stateViewController()));

    // Plain text: "(open" is no pattern and simply not found. Return while
    // that search still runs would beep and start nothing, so the regular
    // expression is asked for only once it has ended.
    search("(open");
    ASSERT_TRUE(testing::spinUntil([&] { return finished(); }));
    EXPECT_EQ(window->searchManager().state().kind, SessionSearchState::Kind::completed);
    window->searchParameters().setValue(P::useRegularExpression, true);
    search("(open");
    EXPECT_EQ(beeps, 0);
    ASSERT_TRUE(
        testing::spinUntil([&] { return window->searchManager().state().kind == SessionSearchState::Kind::failed; }));
    ASSERT_TRUE(testing::spinUntil([&] { return stateText() == window->searchManager().state().message; }));

    for (int i = P::inRequestURL; i <= P::inWebSocket; ++i)
        window->scopeBar()->toggle(static_cast<P::Option>(i))->setChecked(false);
    search("needle");
    ASSERT_TRUE(testing::spinUntil([&] { return stateText() == "No search scope selected"; }));

    // An empty query starts nothing.
    const auto asked = delegate.asked.size();
    search("");
    EXPECT_EQ(delegate.asked.size(), asked);
    EXPECT_EQ(stateText(), "No search scope selected");
}

// A megabyte copied elsewhere, pasted with Ctrl+V and searched with Return:
// the field keeps as much as it holds and says so in the window, and that
// text (far too long for a pattern, and full of pattern syntax) is found as
// written, in any case, in the one body that holds all of it.
TEST_F(SessionSearchWindowTest, ALongPasteIsCutWithANoticeAndFoundAsWritten)
{
    QString pasted;
    for (int line = 0; pasted.size() < 1'000'000; ++line)
        pasted += QStringLiteral("{\"line\": %1, \"text\": \"caf\u00e9 (a+b)*[c]? \\\\d{2} $x ^y | z.\"}\n").arg(line);
    pasted.truncate(1'000'000);
    const QString kept = pasted.left(SessionSearchField::maximumTextLength);
    const std::string body = "before\n" + pasted.toUpper().toStdString() + "after";
    // The same but for one character past the first 32 Ki: only a search of
    // the whole kept text tells them apart.
    std::string almost = body;
    almost[almost.find(':', 40'000)] = '#';
    delegate.all = {textFlow("http://almost.test/", almost), textFlow("http://long.test/", body),
                    textFlow("http://one.test/a", "a needle here")};

    window->showWindow(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_EQ(QApplication::focusWidget(), window->searchField());
    EXPECT_FALSE(window->noticeBar()->isVisible());
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(window->searchField()->text(), kept);
    ASSERT_TRUE(testing::spinUntil([&] { return window->noticeBar()->isVisible(); }));
    EXPECT_EQ(window->noticeBar()->noticeLabel()->text(),
              "The pasted text was cut to its first 65,536 characters, as many as the search field holds.");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(testing::spinUntil([&] { return finished(); }));
    ASSERT_EQ(window->searchManager().state().kind, SessionSearchState::Kind::completed)
        << window->searchManager().state().message.toStdString();
    ASSERT_TRUE(testing::spinUntil([&] { return window->selectedTab() == 0; }));
    EXPECT_EQ(window->countBar()->countLabel()->text(), "1 match found");
    auto& model = window->resultViewController()->model();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "http://long.test");
    EXPECT_TRUE(window->noticeBar()->isVisible()) << "the field still holds the cut text";

    // An edit of the text ends the notice.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_FALSE(window->noticeBar()->isVisible());
}

// Recent searches are the short things a user typed: a pasted megabyte is
// searched but not remembered (it would go ten deep into the preferences);
// a remembered long query shows cut to the menu's width, its "&" as
// itself, and picking it gives back all of it.
TEST_F(SessionSearchWindowTest, RecentSearchesAreShortAndFitTheMenu)
{
    window->searchField()->recentSearches().clear();
    window->showWindow(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QWidget* field = window->searchField();
    ASSERT_EQ(QApplication::focusWidget(), field);
    const auto pasteAndSearch = [&](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(testing::spinUntil([&] { return finished(); }));
    };
    pasteAndSearch(QStringLiteral("needle ").repeated(150'000));
    EXPECT_TRUE(window->searchField()->recentSearches().list().isEmpty()) << "a paste is not remembered";
    pasteAndSearch(QStringLiteral("needle"));
    QString query = QStringLiteral("Tom & Jerry ").repeated(80) + QStringLiteral("end");
    ASSERT_LE(query.size(), RecentSearches::longestRemembered);
    pasteAndSearch(query);
    EXPECT_TRUE(window->searchField()->recentSearches().list() == (QStringList {query, QStringLiteral("needle")}));

    QToolButton* magnifier = nullptr;
    for (QToolButton* button : field->findChildren<QToolButton*>())
        if (button->defaultAction() && button->defaultAction()->toolTip() == "Search options and recent searches")
            magnifier = button;
    ASSERT_NE(magnifier, nullptr);
    QTest::mouseClick(magnifier, Qt::LeftButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    QAction* longest = nullptr;
    for (QAction* item : menu->actions())
        if (item->text().startsWith(QStringLiteral("Tom && Jerry")))
            longest = item;
    ASSERT_NE(longest, nullptr);
    QString shown = longest->text();
    shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(menu->fontMetrics().horizontalAdvance(shown), RecentSearches::menuTitleWidth);
    EXPECT_LT(menu->width(), RecentSearches::menuTitleWidth + 200) << "not a screen-wide menu";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(longest).center());
    EXPECT_EQ(window->searchField()->text(), query);
}

TEST_F(SessionSearchWindowTest, FilteredOnlySearchesTheListedFlows)
{
    window->scopeBar()->toggle(SessionSearchParameters::filteredOnly)->click();
    search("needle");
    ASSERT_TRUE(testing::spinUntil([&] { return window->selectedTab() == 0; }));
    EXPECT_EQ(delegate.asked, std::vector<bool> {true});
    EXPECT_EQ(window->countBar()->countLabel()->text(), "2 matches found");
}

TEST_F(SessionSearchWindowTest, ALongSearchShowsCancelWhichEndsIt)
{
    // The search is held after its first flow until the test lets it go.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool reached = false, released = false;
    };
    const auto gate = std::make_shared<Gate>();
    auto& [mutex, changed, reached, released] = *gate;
    window->searchManager().setAfterFlowForTesting([gate](size_t) {
        std::unique_lock lock(gate->mutex);
        gate->reached = true;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->released; });
    });
    // A check that fails below must not leave the search held: the window's
    // end waits for it, and the test would hang instead of failing.
    const auto release = qScopeGuard([gate] {
        {
            std::lock_guard lock(gate->mutex);
            gate->released = true;
        }
        gate->changed.notify_all();
    });
    search("needle");
    ASSERT_TRUE(testing::spinUntil([&] {
        std::lock_guard lock(gate->mutex);
        return gate->reached;
    })) << "the search reached its first flow";
    ASSERT_TRUE(testing::spinUntil([&] { return cancelShown(); })) << "Cancel shown while it runs";
    EXPECT_FALSE(searchShown());
    EXPECT_TRUE(stateText().startsWith("Searching… "));

    // Return while it runs beeps and starts nothing.
    search("other");
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(delegate.asked.size(), 1u);

    window->cancelButtonClicked();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(testing::spinUntil([&] { return stateText() == "Search cancelled"; }));
    EXPECT_TRUE(searchShown());
    EXPECT_FALSE(cancelShown());
    EXPECT_EQ(window->resultViewController()->model().rowCount(), 0);
}

TEST_F(SessionSearchWindowTest, MenuItemsAndNoDelegate)
{
    QAction find;
    find.setProperty(kMenuItemSelectorProperty, "performFindPanelAction:");
    find.setProperty(kMenuItemTagProperty, 1);
    EXPECT_TRUE(window->validateMenuItem(&find));
    find.setProperty(kMenuItemTagProperty, 2);
    EXPECT_FALSE(window->validateMenuItem(&find));
    QAction toolbar;
    toolbar.setProperty(kMenuItemSelectorProperty, "toggleToolbarShown:");
    EXPECT_FALSE(window->validateMenuItem(&toolbar));

    // The field dims while the window is not the main one.
    EXPECT_EQ(window->searchFieldOpacity(), 1.0);
    window->show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(window->searchFieldOpacity(), 0.5);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(window->searchFieldOpacity(), 1.0);

    // Without its session window a search covers no flows.
    window->clearDelegate();
    search("needle");
    ASSERT_TRUE(testing::spinUntil([&] { return stateText() == "No results found"; }));
}

TEST_F(SessionSearchWindowTest, TheToolbarAreaIsWashedInTheAccentOnlyWhileActiveInLight)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    testing::expectWashOnlyWhileActiveInLight(*window, 0);
}

// What the user sees of the scope bar, read from the window's pixels on
// the screen: each toggle's capsule in the colour of its stored state, when
// the window opens, after clicks, and as the window loses and regains the
// focus; in the light and the dark appearance.
TEST_F(SessionSearchWindowTest, TheShownScopeBarDrawsEachToggleInItsState)
{
    using P = SessionSearchParameters;
    const P::Option options[] = {P::filteredOnly,     P::inRequestURL,   P::inRequestHeader, P::inRequestBody,
                                 P::inResponseHeader, P::inResponseBody, P::inWebSocket};
    const auto restore = qScopeGuard([] { applyAppearance(Appearances::system); });
    QWidget other;
    other.resize(200, 100);
    for (Appearances appearance : {Appearances::light, Appearances::dark}) {
        SCOPED_TRACE(appearance == Appearances::light ? "light" : "dark");
        applyAppearance(appearance);
        QCoreApplication::processEvents();
        const QPalette palette = QApplication::palette();
        const QColor onActive = desaturatedAccentColor(appearanceOf(palette), false, palette);
        window = std::make_unique<SessionSearchWindowController>("Search in \"Session 1\"", &delegate);
        auto shownFill = [&](P::Option option) {
            QCoreApplication::processEvents();
            const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
            SessionSearchCapsuleToggle* toggle = window->scopeBar()->toggle(option);
            // Inside the capsule's rounded end, left of the centred text.
            const QPoint inside = toggle->mapTo(window.get(), QPoint(5, toggle->height() / 2));
            return QColor(shown.pixel(inside * shown.devicePixelRatio()));
        };
        auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
                   && std::abs(a.blue() - b.blue()) <= 3;
        };
        auto expectShown = [&](const char* when, bool active) {
            for (P::Option option : options) {
                const bool on = window->searchParameters().value(option);
                const QColor fill = shownFill(option);
                EXPECT_EQ(near(fill, onActive), on && active) << when << ": option " << option << (on ? " on" : " off")
                                                              << ", shown " << fill.name().toStdString();
            }
        };
        window->showWindow(nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        expectShown("opened", true);
        // The default-on "Request Body" off, "URL" on, by clicks.
        for (P::Option option : {P::inRequestBody, P::inRequestURL})
            QTest::mouseClick(window->scopeBar()->toggle(option), Qt::LeftButton);
        EXPECT_FALSE(window->searchParameters().value(P::inRequestBody));
        EXPECT_TRUE(window->searchParameters().value(P::inRequestURL));
        expectShown("after clicks", true);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        expectShown("another window in front", false);
        window->showWindow(nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        expectShown("in front again", true);
        other.hide();
        window.reset();
        for (P::Option option : options)
            SessionSearchParameters::key(option).reset();
    }
}

} // namespace
} // namespace vardun
