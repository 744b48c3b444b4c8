// Settings > Appearance switched while windows are shown: every view of a
// session window follows at once, drawing as the same window opened in the
// new appearance does. A view that keeps colours it worked out before
// (a table's text colour, an image drawn for the old palette, a style
// sheet's palette) shows as a difference between the two.

#include "app/AppDelegate.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableView.h"
#include "flow_list/model/FlowList.h"
#include "find/TextFindableTableViewController.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "hex_view/HexSearchField.h"
#include "info_bar/InfoGrid.h"
#include "inspector_views/ActionBarSearchField.h"
#include "inspector_views/ContentLimitHUD.h"
#include "rules_window/RulesDetailViewController.h"
#include "search_bar/QuickFilterPopover.h"
#include "session_search/SessionSearchStateViews.h"
#include "session_search/model/SessionSearchManager.h"
#include "hosting/SessionWindowDefinitions.h"
#include "hosting/SessionWindowDispatcher.h"
#include "session_window/SessionContentTabViewController.h"
#include "session_window/SessionWindowController.h"
#include "session_window/WindowSplitViewController.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/core/CoreTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QRect>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vardun {
namespace {

class AppearanceSwitchTest : public testing::ApplicationTest {
protected:
    void TearDown() override
    {
        closeSessionWindows();
        applyAppearance(Appearances::system);
        settle();
        ApplicationTest::TearDown();
    }

    // A window of `session`, at one size, its list filled.
    SessionWindowController* openWindow(const std::shared_ptr<Session>& session)
    {
        SessionWindowController* controller = delegate->sessionWindowManager().openWindow(session, nullptr, false,
                                                                                          nullptr);
        settle();
        controller->window()->resize(1100, 700);
        EXPECT_TRUE(testing::spinUntil([&] { return testing::listOf(controller).flowList()->count() == 2; }));
        return controller;
    }

    // Where the pictures of `a` and `b` differ, by the deepest widget of `a`
    // there (class and name): the pixels and the box around them.
    static std::map<std::string, std::pair<int, QRect>> differences(QWidget* a, QWidget* b)
    {
        const QImage first = a->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage second = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::map<std::string, std::pair<int, QRect>> found;
        if (first.size() != second.size()) {
            found["the window's size"] = {1, QRect()};
            return found;
        }
        for (int y = 0; y < first.height(); ++y) {
            for (int x = 0; x < first.width(); ++x) {
                if (first.pixel(x, y) == second.pixel(x, y))
                    continue;
                const QWidget* at = a->childAt(x, y);
                auto& [pixels, box] =
                    found[at ? std::string(at->metaObject()->className()) + " " + at->objectName().toStdString()
                             : std::string("the window")];
                ++pixels;
                box |= QRect(x, y, 1, 1);
            }
        }
        return found;
    }
};

TEST_F(AppearanceSwitchTest, ASessionWindowSwitchedDrawsAsOneOpenedInTheNewAppearance)
{
    makeDelegate();
    // The one-time tip over the request line stays out of the pictures.
    Keys::shownCopyURLHint().set(true);
    auto session = sessionManager->newSession();
    std::vector<std::shared_ptr<Flow>> flows;
    for (const char* path : {"/api/items?id=1", "/api/items?id=2"}) {
        testing::TestFlow exchange = testing::makeTestFlow(
            std::string("POST ") + path
            + " HTTP/1.1\r\nHost: example.test\r\n"
              "Content-Type: application/json\r\nContent-Length: 9\r\n\r\n"
              "{\"a\": 1}\n");
        exchange.respond("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 9\r\n\r\n{\"b\": 2}\n");
        flows.push_back(exchange.flow);
        session->appendFlow(exchange.flow);
    }
    session->evaluateFlows(flows, FlowAdditionAction::supplement);
    QWidget other;
    other.resize(100, 100);

    // What both windows show, set in each (the selection is the session's,
    // shared by both).
    using State = std::function<void(SessionWindowController*)>;
    const auto selectOne = [&](SessionWindowController* window) {
        session->selectedFlows().send(SharedFlowList {});
        settle();
        window->dispatcher().selectFlow(flows.front()->flowID());
    };
    const auto content = [](SessionContentTab tab) {
        return [tab](SessionWindowController* window) {
            window->splitViewController()->contentTabViewController()->selectContentTab(tab);
        };
    };
    const struct {
        const char* shown;
        State state;
    } states[] = {
        {"a request's headers and overview", selectOne},
        {"a header selected",
         [](SessionWindowController* window) {
             // The request's headers, the first table of the detail.
             auto* table = window->window()->findChild<TextFindableTableView*>();
             ASSERT_NE(table, nullptr);
             table->selectRow(0);
         }},
        {"two requests", [](SessionWindowController* window) { testing::listOf(window).tableView()->selectAll(); }},
        {"the gallery", content(SessionContentTab::gallery)},
        {"the overview", content(SessionContentTab::overview)},
    };

    for (const Appearances from : {Appearances::light, Appearances::dark}) {
        const Appearances to = from == Appearances::light ? Appearances::dark : Appearances::light;
        SCOPED_TRACE(to == Appearances::dark ? "light to dark" : "dark to light");
        applyAppearance(from);
        settle();
        SessionWindowController* switched = openWindow(session);
        selectOne(switched);
        settle();
        applyAppearance(to);
        settle();
        SessionWindowController* opened = openWindow(session);
        for (const auto& [shown, state] : states) {
            SCOPED_TRACE(shown);
            state(switched);
            state(opened);
            // Behind another window, so that neither draws a focus.
            testing::activate(other);
            settle();
            for (const auto& [widget, where] : differences(switched->window(), opened->window())) {
                const QRect& box = where.second;
                ADD_FAILURE() << widget << ": " << where.first << " pixels differ in " << box.x() << "," << box.y()
                              << " " << box.width() << "x" << box.height();
            }
        }
        closeSessionWindows();
    }
}

// The views that draw something in colours of their own appearance (an
// image drawn in its colours, a style sheet's colours): switched while
// shown, each draws as one made in the new appearance.
TEST_F(AppearanceSwitchTest, EachViewDrawingInColoursOfItsOwnFollowsASwitch)
{
    testing::ManualScheduler filters;
    SessionSearchManager searches;
    // A view, and the part of it that shows the colours.
    struct Made {
        QWidget* view;
        QWidget* shown;
    };
    const auto labelWithImage = [](QWidget* view) -> QWidget* {
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull())
                return label;
        }
        return view;
    };
    const struct {
        const char* name;
        std::function<Made()> make;
    } views[] = {
        {"the TLS badge",
         [] {
             auto* view = new ProtocolView;
             view->setValue(TransferProtocol {QStringLiteral("HTTP/1.1"), QStringLiteral("TLSv1.3")});
             return Made {view, view};
         }},
        {"the content-limit notice's scissors",
         [&] {
             auto* view = new ContentLimitHUD(nullptr, QStringLiteral("Showing first 1 MB"));
             return Made {view, labelWithImage(view)};
         }},
        {"the quick filters' WebSocket logo",
         [&] {
             auto* view = new QuickFilterController(QuickFilters::make(filters), filters);
             view->categoryButton(QuickFilterCategory::webSocket)->click();
             return Made {view, view};
         }},
        {"the hex view's search field",
         [] {
             auto* view = new HexSearchField;
             return Made {view, view};
         }},
        {"an inspector's filter field",
         [] {
             auto* view = new ActionBarSearchField;
             return Made {view, view};
         }},
        {"the session search's magnifier",
         [&] {
             auto* view = new SessionSearchStateViewController(searches);
             return Made {view, labelWithImage(view)};
         }},
        {"the rules window's placeholder",
         [&] {
             auto* view = new PlaceholderViewController;
             return Made {view, labelWithImage(view)};
         }},
        {"the rules window's issues bar",
         [] {
             auto* view = new RulesFindingsBar;
             return Made {view, view};
         }},
        {"the gallery's placeholder",
         [] {
             auto* view = new SessionGalleryPlaceholderView;
             return Made {view, view};
         }},
    };
    for (const auto& [name, make] : views) {
        SCOPED_TRACE(name);
        for (const Appearances from : {Appearances::light, Appearances::dark}) {
            const Appearances to = from == Appearances::light ? Appearances::dark : Appearances::light;
            SCOPED_TRACE(to == Appearances::dark ? "light to dark" : "dark to light");
            applyAppearance(from);
            QWidget window;
            const Made switched = make();
            switched.view->setParent(&window);
            switched.view->resize(360, 200);
            window.resize(360, 200);
            window.show();
            settle();
            applyAppearance(to);
            settle();
            QWidget other;
            const Made opened = make();
            opened.view->setParent(&other);
            opened.view->resize(360, 200);
            other.resize(360, 200);
            other.show();
            settle();
            // A field's text cursor is no colour of it.
            if (QWidget* focus = QApplication::focusWidget())
                focus->clearFocus();
            EXPECT_EQ(switched.shown->grab().toImage(), opened.shown->grab().toImage());
        }
    }
}

} // namespace
} // namespace vardun
