#include "core/flows/RequestURL.h"
#include "session_search/SessionSearchResultView.h"
#include "tests/session_search/model/SessionSearchTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <chrono>

namespace vardun {
namespace {

// Results of flows with the given match counts, at the given URLs.
std::shared_ptr<const SessionSearchFlowMatchesList> resultsOf(const std::vector<std::pair<std::string, int>>& flows)
{
    auto out = std::make_shared<SessionSearchFlowMatchesList>();
    for (const auto& [url, count] : flows) {
        auto flow = testing::recordedFlow({"GET", url, {}, "", std::nullopt, "", {}});
        FlowScopeMatches entry {FlowSearchScope::responseBody, {}};
        for (int i = 0; i < count; ++i)
            entry.matches.push_back({QString("match %1").arg(i), 6, 7});
        out->push_back({flow->flowID(), flow->url(), {entry}, {}});
    }
    return out;
}

// Results of `flowsPerOrigin[o]` flows under each origin o, one match a
// flow; the origins' flows come interleaved, as a session's do.
std::shared_ptr<const SessionSearchFlowMatchesList> resultsUnder(const std::vector<size_t>& flowsPerOrigin)
{
    auto out = std::make_shared<SessionSearchFlowMatchesList>();
    const size_t rounds = *std::max_element(flowsPerOrigin.begin(), flowsPerOrigin.end());
    for (size_t round = 0; round < rounds; ++round) {
        for (size_t o = 0; o < flowsPerOrigin.size(); ++o) {
            if (round < flowsPerOrigin[o])
                out->push_back({QUuid::createUuid(),
                                nullptr,
                                {{FlowSearchScope::responseBody, {{QStringLiteral("m"), 0, 1}}}},
                                QStringLiteral("http://o%1.test").arg(o)});
        }
    }
    return out;
}

// The tree as the model's rows have it: each origin with its flows.
using ShownTree = std::vector<std::pair<QString, std::vector<QUuid>>>;

ShownTree shownTree(const SessionSearchResultModel& model)
{
    ShownTree out;
    for (int h = 0; h < model.rowCount(); ++h) {
        const QModelIndex host = model.index(h, 0);
        out.emplace_back(model.data(host).toString(), std::vector<QUuid> {});
        for (int p = 0; p < model.rowCount(host); ++p)
            out.back().second.push_back(model.item(model.index(p, 0, host))->id);
    }
    return out;
}

// The same tree taken whole from the results.
ShownTree wholeTree(const SessionSearchFlowMatchesList& results)
{
    ShownTree out;
    for (const auto& group : SessionSearchHostGroup::groups(results)) {
        out.emplace_back(group.host, std::vector<QUuid> {});
        for (const auto* flow : group.matchesList)
            out.back().second.push_back(flow->flow);
    }
    return out;
}

// Whether `part` is what `whole` shows before its end: the origins before
// its last whole, the last's first flows.
bool isLeadOf(const ShownTree& part, const ShownTree& whole)
{
    if (part.size() > whole.size())
        return false;
    for (size_t h = 0; h < part.size(); ++h) {
        const auto& [host, flows] = part[h];
        if (host != whole[h].first || flows.size() > whole[h].second.size()
            || !std::equal(flows.begin(), flows.end(), whole[h].second.begin()))
            return false;
        if (h + 1 < part.size() && flows.size() != whole[h].second.size())
            return false;
    }
    return true;
}

QStringList titles(QMenu* menu)
{
    QStringList out;
    if (!menu)
        return {"(none)"};
    for (QAction* action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

class SessionSearchResultViewTest : public ::testing::Test {
protected:
    SessionSearchResultViewTest()
    {
        // These cases read the tree right after applying it: a loaded machine
        // must not leave part of it for the next slice (the slicing cases
        // below use a model of their own).
        model.setSliceBudgetForTesting(std::chrono::hours(1));
    }

    SessionSearchResultViewController view;
    SessionSearchResultModel& model = view.model();

    QModelIndex host(int row) { return model.index(row, 0); }
    QModelIndex path(int hostRow, int row) { return model.index(row, 0, host(hostRow)); }
};

TEST_F(SessionSearchResultViewTest, TheTreeOfOriginsFlowsAndMatches)
{
    model.applyResults(resultsOf({{"http://a.test/x?q=1", 11}, {"http://b.test/", 3}, {"http://a.test/y", 10}}));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(host(0)).toString(), "http://a.test");
    EXPECT_EQ(model.rowCount(host(0)), 2);
    EXPECT_EQ(model.data(path(0, 0)).toString(), "/x?q=1");
    // Eleven matches: ten rows and a show-more row; ten: ten rows.
    EXPECT_EQ(model.rowCount(path(0, 0)), 11);
    EXPECT_EQ(model.data(model.index(10, 0, path(0, 0))).toString(), "Show 1 more match");
    EXPECT_EQ(model.rowCount(path(0, 1)), 10);
    EXPECT_EQ(model.data(model.index(2, 0, path(1, 0))).toString(), "match 2");

    // Only matches and show-more rows are selectable; the parents of rows
    // are where they were found.
    EXPECT_FALSE(model.flags(host(0)).testFlag(Qt::ItemIsSelectable));
    EXPECT_FALSE(model.flags(path(0, 0)).testFlag(Qt::ItemIsSelectable));
    EXPECT_TRUE(model.flags(model.index(3, 0, path(0, 0))).testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(model.parent(model.index(3, 0, path(0, 1))), path(0, 1));
    EXPECT_EQ(model.parent(path(0, 1)), host(0));
}

TEST_F(SessionSearchResultViewTest, SelectingShowMoreListsTheRestUntilTheNextResults)
{
    auto results = resultsOf({{"http://a.test/", 999}});
    const QUuid flow = results->front().flow;
    std::vector<std::shared_ptr<const SessionSearchFlowMatchesList>> letGo;
    model.setLetGo([&](std::shared_ptr<const SessionSearchFlowMatchesList> r) { letGo.push_back(std::move(r)); });
    model.applyResults(results);
    view.outlineView()->expandRecursively(host(0));
    const QModelIndex more = model.index(10, 0, path(0, 0));
    EXPECT_EQ(model.data(more).toString(), "Show 989 more matches");
    view.outlineView()->setCurrentIndex(more);
    EXPECT_EQ(model.rowCount(path(0, 0)), 999);
    EXPECT_TRUE(model.expandedFlowIDs().contains(flow));
    EXPECT_EQ(model.item(model.index(10, 0, path(0, 0)))->kind, SessionSearchOutlineItem::Kind::match);

    // Collapsed and opened again, it stays paged in.
    view.outlineView()->collapse(path(0, 0));
    view.outlineView()->expand(path(0, 0));
    EXPECT_EQ(model.rowCount(path(0, 0)), 999);

    model.applyResults(resultsOf({{"http://a.test/", 999}}));
    EXPECT_EQ(model.rowCount(path(0, 0)), 11);
    ASSERT_EQ(letGo.size(), 2u); // nothing at first, then the 999
    EXPECT_EQ(letGo[1], results);
    model.setLetGo({});
}

TEST_F(SessionSearchResultViewTest, ClicksDoubleClicksAndMenus)
{
    model.applyResults(resultsOf({{"http://a.test/p", 2}}));
    std::vector<std::pair<SessionSearchSelection, SessionSearchActivationDestination>> activated;
    view.setActivationHandler([&](const SessionSearchSelection& s, SessionSearchActivationDestination d, QObject*) {
        activated.emplace_back(s, d);
    });
    // A click toggles a host or flow row; a match row only selects.
    view.outlineViewClicked(host(0));
    EXPECT_TRUE(view.outlineView()->isExpanded(host(0)));
    view.outlineViewClicked(path(0, 0));
    EXPECT_TRUE(view.outlineView()->isExpanded(path(0, 0)));
    view.outlineViewClicked(host(0));
    EXPECT_FALSE(view.outlineView()->isExpanded(host(0)));

    // A double click activates a match, never a flow row.
    view.outlineViewDoubleClicked(path(0, 0));
    EXPECT_TRUE(activated.empty());
    view.outlineViewDoubleClicked(model.index(1, 0, path(0, 0)));
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0].second, SessionSearchActivationDestination::session);
    EXPECT_EQ(activated[0].first.match->context, "match 1");
    EXPECT_EQ(*activated[0].first.scope, FlowSearchScope::responseBody);

    EXPECT_EQ(titles(view.contextMenu(host(0))), (QStringList {"Expand", "Expand All"}));
    view.outlineView()->expand(host(0));
    EXPECT_EQ(titles(view.contextMenu(host(0))), (QStringList {"Collapse", "Collapse All"}));
    EXPECT_EQ(titles(view.contextMenu(path(0, 0))),
              (QStringList {"Collapse", "-", "Show in Session", "Open in New Window"}));
    QMenu* matchMenu = view.contextMenu(model.index(0, 0, path(0, 0)));
    EXPECT_EQ(titles(matchMenu), (QStringList {"Show in Session", "Open in New Window"}));
    // "Show in Session" on a flow row hands over the flow alone.
    QMenu* pathMenu = view.contextMenu(path(0, 0));
    pathMenu->actions().at(3)->trigger();
    ASSERT_EQ(activated.size(), 2u);
    EXPECT_EQ(activated[1].second, SessionSearchActivationDestination::newWindow);
    EXPECT_FALSE(activated[1].first.match);

    model.applyResults(resultsOf({{"http://a.test/p", 12}}));
    view.outlineView()->expandRecursively(host(0));
    EXPECT_EQ(view.contextMenu(model.index(10, 0, path(0, 0))), nullptr); // show-more: no menu
    // "Collapse All" closes the host and its flows.
    QMenu* hostMenu = view.contextMenu(host(0));
    hostMenu->actions().at(1)->trigger();
    EXPECT_FALSE(view.outlineView()->isExpanded(host(0)));
    EXPECT_FALSE(view.outlineView()->isExpanded(path(0, 0)));
}

// Large results come in slices over turns of the loop (here the smallest
// slices, 256 flows): every turn shows the start of the whole tree, the
// model's signals agree with its rows, and in the end all is there.
TEST_F(SessionSearchResultViewTest, ResultsAppliedInSlicesArriveWholeAndInOrder)
{
    const struct {
        const char* name;
        std::vector<size_t> flowsPerOrigin;
        bool sliced; // with the budget of the app
    } cases[] = {
        {"a host over several slices, small ones after it", {700, 1, 300, 5}, true},
        {"one host", {1000}, true},
        {"many small hosts", std::vector<size_t>(40, 3), true},
        {"small results in the call itself", {5, 7, 2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSearchResultModel sliced;
        QAbstractItemModelTester tester(&sliced, QAbstractItemModelTester::FailureReportingMode::Fatal);
        if (c.sliced)
            sliced.setSliceBudgetForTesting(std::chrono::nanoseconds(0));
        const auto results = resultsUnder(c.flowsPerOrigin);
        const ShownTree whole = wholeTree(*results);
        const QUuid lastFlow = whole.back().second.back();

        sliced.applyResults(results);
        EXPECT_EQ(sliced.isApplying(), c.sliced);
        EXPECT_EQ(sliced.hostGroups().size(), whole.size());
        int turns = 0;
        while (sliced.isApplying() && turns < 10'000) {
            const ShownTree part = shownTree(sliced);
            EXPECT_TRUE(isLeadOf(part, whole)) << "turn " << turns;
            EXPECT_NE(part, whole);
            // A flow whose row is still to come is not found by its id.
            EXPECT_FALSE(sliced.pathIndex(lastFlow).isValid());
            EXPECT_EQ(sliced.flowMatches(lastFlow), nullptr);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            ++turns;
        }
        EXPECT_FALSE(sliced.isApplying());
        if (c.sliced) {
            EXPECT_GT(turns, 2);
        }
        EXPECT_EQ(shownTree(sliced), whole);
        const QModelIndex last = sliced.pathIndex(lastFlow);
        ASSERT_TRUE(last.isValid());
        EXPECT_EQ(sliced.item(last)->id, lastFlow);
        ASSERT_NE(sliced.flowMatches(lastFlow), nullptr);
        EXPECT_EQ(sliced.flowMatches(lastFlow)->flow, lastFlow);
    }
}

// New results (a new search begins with none) in the middle of applying
// the old: what was left of the old never comes.
TEST_F(SessionSearchResultViewTest, NewResultsDropTheRestOfTheOldOnes)
{
    const struct {
        const char* name;
        std::vector<size_t> next; // empty: no results
    } cases[] = {
        {"a new search's first word, no results", {}},
        {"the next results", {3, 2}},
        {"the next large results", {900, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSearchResultModel sliced;
        QAbstractItemModelTester tester(&sliced, QAbstractItemModelTester::FailureReportingMode::Fatal);
        sliced.setSliceBudgetForTesting(std::chrono::nanoseconds(0));
        std::vector<std::shared_ptr<const SessionSearchFlowMatchesList>> letGo;
        sliced.setLetGo([&](std::shared_ptr<const SessionSearchFlowMatchesList> r) { letGo.push_back(r); });
        const auto old = resultsUnder({1000, 1000});
        sliced.applyResults(old);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ASSERT_TRUE(sliced.isApplying());

        const auto next = c.next.empty() ? nullptr : resultsUnder(c.next);
        sliced.applyResults(next);
        ASSERT_EQ(letGo.size(), 2u);
        EXPECT_EQ(letGo[1], old);
        ASSERT_TRUE(testing::spinUntil([&] { return !sliced.isApplying(); }));
        const ShownTree expected = next ? wholeTree(*next) : ShownTree {};
        EXPECT_EQ(shownTree(sliced), expected);
        // Turns enough for the old slices, were any left scheduled.
        QSignalSpy inserted(&sliced, &QAbstractItemModel::rowsInserted);
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        EXPECT_EQ(inserted.count(), 0);
        EXPECT_EQ(shownTree(sliced), expected);
        EXPECT_EQ(sliced.flowMatches(old->front().flow), nullptr);
        sliced.setLetGo({});
    }
}

// Clicks as the user makes them, on the outline's rows: the modifier
// comes from the keyboard's state, which the click itself sets.
TEST_F(SessionSearchResultViewTest, AltClicksReachAllBelowAndAltDoubleClicksOpenAWindow)
{
    model.applyResults(resultsOf({{"http://a.test/p", 2}, {"http://a.test/q", 3}}));
    std::vector<SessionSearchActivationDestination> destinations;
    view.setActivationHandler([&](const SessionSearchSelection&, SessionSearchActivationDestination d, QObject*) {
        destinations.push_back(d);
    });
    view.resize(400, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    BaseOutlineView* outline = view.outlineView();
    auto click = [&](const QModelIndex& index, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, modifiers, outline->visualRect(index).center());
    };
    auto expanded = [&] {
        return std::vector<bool> {outline->isExpanded(host(0)), outline->isExpanded(path(0, 0)),
                                  outline->isExpanded(path(0, 1))};
    };

    click(host(0), Qt::AltModifier);
    EXPECT_EQ(expanded(), (std::vector<bool> {true, true, true}));
    click(host(0), Qt::AltModifier);
    EXPECT_EQ(expanded(), (std::vector<bool> {false, false, false}));
    click(host(0), Qt::NoModifier);
    EXPECT_EQ(expanded(), (std::vector<bool> {true, false, false}));
    click(path(0, 1), Qt::AltModifier);
    EXPECT_EQ(expanded(), (std::vector<bool> {true, false, true}));
    click(host(0), Qt::NoModifier); // closes the host alone: its flows stay open below it
    click(host(0), Qt::NoModifier);
    EXPECT_EQ(expanded(), (std::vector<bool> {true, false, true}));

    const struct {
        Qt::KeyboardModifiers modifiers;
        SessionSearchActivationDestination destination;
    } doubleClicks[] = {
        {Qt::NoModifier, SessionSearchActivationDestination::session},
        {Qt::AltModifier, SessionSearchActivationDestination::newWindow},
    };
    // A double click's first click arrives on its own before it.
    auto doubleClick = [&](const QModelIndex& index, Qt::KeyboardModifiers modifiers) {
        click(index, modifiers);
        QTest::mouseDClick(outline->viewport(), Qt::LeftButton, modifiers, outline->visualRect(index).center());
    };
    for (const auto& [modifiers, destination] : doubleClicks) {
        destinations.clear();
        doubleClick(model.index(2, 0, path(0, 1)), modifiers);
        EXPECT_EQ(destinations, (std::vector<SessionSearchActivationDestination> {destination}));
        // A double click on a flow row opens nothing, Alt or not.
        destinations.clear();
        doubleClick(path(0, 1), modifiers);
        EXPECT_TRUE(destinations.empty());
        outline->expand(path(0, 1));
    }
    // The application keeps the last event's modifiers: Alt is let go, so
    // that the next test's clicks are plain ones.
    QTest::keyRelease(outline, Qt::Key_Alt);
    EXPECT_EQ(QGuiApplication::keyboardModifiers(), Qt::NoModifier);
}

} // namespace
} // namespace vardun
