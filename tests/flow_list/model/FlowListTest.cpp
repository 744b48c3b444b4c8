#include "flow_list/model/FlowList.h"
#include "flow_list/model/FlowSortDescriptor.h"

#include "tests/core/CoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

namespace vardun::testing {
namespace {

class FlowListTest : public ::testing::Test {
protected:
    // Flows A, B, C, ... numbered 1, 2, 3, ...
    std::vector<std::shared_ptr<Flow>> makeFlows(int count)
    {
        std::vector<std::shared_ptr<Flow>> flows;
        for (int i = 0; i < count; ++i) {
            auto flow = makeTestFlow().flow;
            flow->setNumber(i + 1);
            flows.push_back(flow);
        }
        return flows;
    }
    static std::vector<qint64> numbers(const std::vector<std::shared_ptr<Flow>>& flows)
    {
        std::vector<qint64> out;
        for (const auto& f : flows)
            out.push_back(f->number());
        return out;
    }
};

TEST_F(FlowListTest, AppendKeepsArrivalOrder)
{
    FlowList list;
    const auto flows = makeFlows(3);
    list.append(flows);
    list.sort(std::nullopt);
    EXPECT_EQ(numbers(list.displayedFlows()), (std::vector<qint64> {1, 2, 3}));
    EXPECT_EQ(list.displayedFlowIDs(), (QList<QUuid> {flows[0]->flowID(), flows[1]->flowID(), flows[2]->flowID()}));
    EXPECT_EQ(numbers(list.flows({1, 3 - 1})), (std::vector<qint64> {2, 3}));
}

TEST_F(FlowListTest, RemovalExamples)
{
    const auto flows = makeFlows(3); // A, B, C
    const auto cab = [&] {
        FlowList list;
        list.append(flows);
        list.setOrder({2, 0, 1});
        return list;
    };
    {
        FlowList list = cab();
        EXPECT_EQ(list.removeRows({0, 2}), (QList<QUuid> {flows[2]->flowID(), flows[1]->flowID()}));
        EXPECT_EQ(numbers(list.allFlows()), (std::vector<qint64> {1}));
        EXPECT_EQ(list.orderedFlows(), (std::vector<int32_t> {0}));
    }
    {
        FlowList list = cab();
        EXPECT_EQ(list.removeRow(1), flows[0]->flowID());
        EXPECT_EQ(numbers(list.allFlows()), (std::vector<qint64> {2, 3}));
        EXPECT_EQ(list.orderedFlows(), (std::vector<int32_t> {1, 0}));
    }
    {
        FlowList list = cab();
        EXPECT_EQ(list.removeRows({0, 1, 2}).size(), 3);
        EXPECT_TRUE(list.isEmpty());
        EXPECT_TRUE(list.allFlows().empty());
    }
    {
        FlowList list = cab();
        EXPECT_TRUE(list.removeRows({}).isEmpty());
        EXPECT_EQ(list.count(), 3);
    }
    // Taken rows hand their flows over, the only references left here.
    {
        FlowList list = cab();
        auto taken = list.takeRows({0, 2});
        std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a->number() < b->number(); });
        EXPECT_EQ(numbers(taken), (std::vector<qint64> {2, 3}));
        EXPECT_EQ(taken[0].use_count(), 2); // here and in `flows`
        EXPECT_EQ(numbers(list.allFlows()), (std::vector<qint64> {1}));
        EXPECT_EQ(list.orderedFlows(), (std::vector<int32_t> {0}));
        EXPECT_EQ(list.ids(), (std::vector<QUuid> {flows[0]->flowID()}));
        EXPECT_EQ(numbers(list.takeRows({0})), (std::vector<qint64> {1}));
        EXPECT_TRUE(list.isEmpty());
        EXPECT_TRUE(list.takeRows({}).empty());
    }
}

TEST_F(FlowListTest, RemovingManyRowsKeepsTheSurvivorsOrders)
{
    const auto flows = makeFlows(8);
    FlowList list;
    list.append(flows);
    list.setOrder({7, 3, 5, 0, 6, 1, 4, 2});
    list.removeRows({1, 2, 6}); // flows 4, 6, 5
    EXPECT_EQ(numbers(list.allFlows()), (std::vector<qint64> {1, 2, 3, 7, 8}));
    EXPECT_EQ(numbers(list.displayedFlows()), (std::vector<qint64> {8, 1, 7, 2, 3}));
    list.sort(std::nullopt);
    EXPECT_EQ(numbers(list.displayedFlows()), (std::vector<qint64> {1, 2, 3, 7, 8}));
}

TEST_F(FlowListTest, RowsForIDs)
{
    const auto flows = makeFlows(4);
    FlowList list;
    list.append(flows);
    list.setOrder({3, 2, 1, 0});
    EXPECT_EQ(list.rows({flows[0]->flowID(), flows[3]->flowID()}), (RowSet {0, 3}));
    EXPECT_TRUE(list.rows({}).empty());
    EXPECT_TRUE(list.rows({QUuid::createUuid()}).empty());
    EXPECT_EQ(numbers(list.flows(makeRowSet({3, 1}))), (std::vector<qint64> {3, 1}));
}

// A flow keeps its list index through a new order: rows noted before it are
// found after it, by the walk for a few indexes and by the inverse of the
// order for many.
TEST_F(FlowListTest, ListIndexesNameFlowsAcrossANewOrder)
{
    const int count = 200;
    FlowList list;
    list.append(makeFlows(count));
    std::vector<int32_t> reversed(count);
    for (int32_t i = 0; i < count; ++i)
        reversed[static_cast<size_t>(i)] = count - 1 - i;
    list.setOrder(reversed);

    struct Case {
        const char* name;
        RowSet rows; // before the new order
    };
    RowSet many(100);
    std::iota(many.begin(), many.end(), 50);
    const Case cases[] = {{"none", {}}, {"one", {3}}, {"two apart", {0, 199}}, {"many", many}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.setOrder(reversed);
        std::vector<qint64> before;
        for (int row : c.rows)
            before.push_back(list.at(row)->number());
        const std::vector<int32_t> indexes = list.listIndexes(c.rows);
        list.sort(std::nullopt);
        const std::vector<int> rows = list.rowsOfListIndexes(indexes);
        ASSERT_EQ(rows.size(), c.rows.size());
        std::vector<qint64> after;
        for (int row : rows)
            after.push_back(list.at(row)->number());
        EXPECT_EQ(after, before);
    }
    // An index outside the list has no row; the others are still found.
    EXPECT_EQ(list.rowsOfListIndexes({count, 5}), (std::vector<int> {-1, 5}));
    EXPECT_EQ(list.rowsOfListIndexes({5, count, -1, 7, 9}), (std::vector<int> {5, -1, -1, 7, 9}));
}

TEST_F(FlowListTest, SortByNoneAfterRemovalIsArrivalOrder)
{
    auto flows = makeFlows(4);
    std::swap(flows[0], flows[3]); // admitted late: arrival order is not number order
    FlowList list;
    list.append(flows);
    list.sort(FlowSortDescriptor(FlowListColumn::Case::number, true));
    EXPECT_EQ(numbers(list.displayedFlows()), (std::vector<qint64> {1, 2, 3, 4}));
    list.removeRow(1);
    list.sort(std::nullopt);
    EXPECT_EQ(numbers(list.displayedFlows()), (std::vector<qint64> {4, 3, 1}));
}

// Serials and ids stay with their flows through every removal, serials are
// never given twice (not even to a flow listed again), and only membership
// changes move the revision.
TEST_F(FlowListTest, SerialsFollowTheirFlows)
{
    const auto idsOf = [](const FlowList& list) {
        std::vector<QUuid> ids;
        for (const auto& flow : list.allFlows())
            ids.push_back(flow->flowID());
        return ids;
    };
    const auto flows = makeFlows(6);
    FlowList list;
    list.append({flows.begin(), flows.begin() + 5});
    EXPECT_EQ(list.serials(), (std::vector<uint64_t> {1, 2, 3, 4, 5}));
    uint64_t revision = list.revision();
    list.setOrder({4, 3, 2, 1, 0});
    list.sort(std::nullopt);
    EXPECT_EQ(list.revision(), revision);

    list.setOrder({4, 3, 2, 1, 0});
    list.removeRow(0); // flow 5
    EXPECT_EQ(list.serials(), (std::vector<uint64_t> {1, 2, 3, 4}));
    EXPECT_EQ(list.ids(), idsOf(list));
    EXPECT_NE(list.revision(), revision);
    revision = list.revision();
    list.removeRows({0, 2}); // flows 4 and 2
    EXPECT_EQ(list.serials(), (std::vector<uint64_t> {1, 3}));
    EXPECT_EQ(list.ids(), idsOf(list));
    EXPECT_NE(list.revision(), revision);
    list.append({flows[5], flows[1]});
    EXPECT_EQ(list.serials(), (std::vector<uint64_t> {1, 3, 6, 7}));
    EXPECT_EQ(list.ids(), idsOf(list));
    list.removeAll();
    EXPECT_TRUE(list.serials().empty());
    EXPECT_TRUE(list.ids().empty());
    list.append({flows[0]});
    EXPECT_EQ(list.serials(), (std::vector<uint64_t> {8}));
    EXPECT_EQ(list.ids(), idsOf(list));
}

TEST_F(FlowListTest, TakeAllEmptiesTheListAndHandsItsReferencesOver)
{
    FlowList list;
    const auto flows = makeFlows(3);
    list.append(flows);
    list.setOrder({2, 1, 0});
    const auto revision = list.revision();
    const auto taken = list.takeAll();
    EXPECT_EQ(numbers(taken), (std::vector<qint64> {1, 2, 3})) << "in arrival order";
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(list.allFlows().empty());
    EXPECT_TRUE(list.orderedFlows().empty());
    EXPECT_TRUE(list.ids().empty());
    EXPECT_TRUE(list.serials().empty());
    EXPECT_NE(list.revision(), revision);
    EXPECT_EQ(flows[0].use_count(), 2) << "ours and the list's, handed over";
    list.append({flows[2]});
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.serials(), (std::vector<uint64_t> {4}));
}

// A borrowed list counts no reference per flow: the list keeps each flow it
// lets go of that a held borrow names, whichever way it lets go, and only
// those; the borrow's owner frees them.
TEST_F(FlowListTest, BorrowedFlowsLiveAsLongAsTheirOwnerWhateverTheListLetsGo)
{
    using Removal = std::function<std::vector<std::shared_ptr<Flow>>(std::unique_ptr<FlowList>&)>;
    // Flows 1-6 shown as 6, 2, 4, 1, 5, 3; rows 1 and 3 (flows 2 and 1)
    // borrowed; flow 7 appended after the borrow.
    const std::vector<std::pair<const char*, Removal>> removals = {
        {"removeRow",
         [](auto& list) {
             for (const int row : {6, 3, 1, 0})
                 list->removeRow(row);
             return std::vector<std::shared_ptr<Flow>> {};
         }},
        {"removeRows",
         [](auto& list) {
             list->removeRows({0, 1, 3, 6});
             return std::vector<std::shared_ptr<Flow>> {};
         }},
        {"takeRows",
         [](auto& list) {
             return list->takeRows({0, 1, 3, 6});
         }},
        {"removeAll",
         [](auto& list) {
             list->removeAll();
             return std::vector<std::shared_ptr<Flow>> {};
         }},
        {"takeAll", [](auto& list) { return list->takeAll(); }},
        {"the list's end",
         [](auto& list) {
             list.reset();
             return std::vector<std::shared_ptr<Flow>> {};
         }},
    };
    for (const auto& [name, remove] : removals) {
        SCOPED_TRACE(name);
        auto flows = makeFlows(7);
        auto list = std::make_unique<FlowList>();
        list->append({flows.begin(), flows.begin() + 6});
        list->setOrder({5, 1, 3, 0, 4, 2});
        FlowList::BorrowedFlows borrowed = list->borrowFlows({1, 3});
        EXPECT_EQ(borrowed.flows, (std::vector<Flow*> {flows[1].get(), flows[0].get()}));
        list->append({flows[6]});
        std::vector<std::weak_ptr<Flow>> watched(flows.begin(), flows.end());
        flows.clear();

        auto taken = remove(list);
        EXPECT_EQ(std::ranges::count(taken, nullptr), 0);
        for (const auto& flow : taken)
            EXPECT_TRUE(flow->number() != 1 && flow->number() != 2) << flow->number();
        taken.clear();
        EXPECT_FALSE(watched[0].expired());
        EXPECT_FALSE(watched[1].expired());
        EXPECT_TRUE(watched[5].expired()) << "not borrowed";
        EXPECT_TRUE(watched[6].expired()) << "appended after the borrow";
        borrowed.owner.reset();
        EXPECT_TRUE(watched[0].expired());
        EXPECT_TRUE(watched[1].expired());
    }
}

TEST_F(FlowListTest, AFlowTwoBorrowsNameLivesUntilBothAreGone)
{
    auto flows = makeFlows(3);
    FlowList list;
    list.append(flows);
    FlowList::BorrowedFlows first = list.borrowFlows({0, 1});
    FlowList::BorrowedFlows second = list.borrowFlows({1, 2});
    const std::vector<std::weak_ptr<Flow>> watched(flows.begin(), flows.end());
    flows.clear();
    list.removeAll();
    first.owner.reset();
    EXPECT_TRUE(watched[0].expired());
    EXPECT_FALSE(watched[1].expired());
    EXPECT_FALSE(watched[2].expired());
    second.owner.reset();
    EXPECT_TRUE(watched[1].expired());
    EXPECT_TRUE(watched[2].expired());
    // Borrows let go of before a removal keep nothing.
    auto more = makeFlows(1);
    list.append(more);
    list.borrowFlows({0});
    const std::weak_ptr<Flow> unheld = more[0];
    more.clear();
    list.removeAll();
    EXPECT_TRUE(unheld.expired());
}

// A removal while the whole list is borrowed (a sort reading every flow's
// key) leaves the hold the last references of many flows: they end a slice
// a turn of the loop, none in the turn that lets the hold go.
TEST_F(FlowListTest, ManyFlowsAHoldKeptEndASliceATurn)
{
    auto flows = makeFlows(5000);
    FlowList list;
    list.append(flows);
    std::vector<int32_t> indexes(flows.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    FlowList::BorrowedFlows borrowed = list.borrowListFlows(indexes);
    EXPECT_EQ(borrowed.flows.back(), flows.back().get());
    const std::vector<std::weak_ptr<Flow>> watched(flows.begin(), flows.end());
    flows.clear();
    list.removeAll();
    borrowed.owner.reset();
    EXPECT_TRUE(std::ranges::none_of(watched, [](const auto& flow) { return flow.expired(); }));
    EXPECT_TRUE(spinUntil([&] { return std::ranges::all_of(watched, [](const auto& f) { return f.expired(); }); }));
}

// Large lists grow their arrays ahead of need, a slice a turn: whatever
// changes the list between the slices, its arrays stay parallel and read
// as the plain list would, and the growth ends.
TEST_F(FlowListTest, ArraysGrownAheadStayParallelThroughChangesBetweenSlices)
{
    const auto pool = makeFlows(16);
    struct Reference {
        std::vector<std::shared_ptr<Flow>> flows;
        std::vector<uint64_t> serials;
        std::vector<uint64_t> displayed; // serials, row by row
        uint64_t nextSerial = 1;
    };
    const auto append = [&](FlowList& list, Reference& ref, size_t count, bool move) {
        std::vector<std::shared_ptr<Flow>> batch;
        for (size_t i = 0; i < count; ++i)
            batch.push_back(pool[(ref.flows.size() + i) % pool.size()]);
        for (const auto& flow : batch) {
            ref.flows.push_back(flow);
            ref.serials.push_back(ref.nextSerial);
            ref.displayed.push_back(ref.nextSerial++);
        }
        if (move)
            list.append(std::move(batch));
        else
            list.append(batch);
    };
    const auto expectSame = [](const FlowList& list, const Reference& ref, const char* when) {
        ASSERT_EQ(static_cast<size_t>(list.count()), ref.flows.size()) << when;
        ASSERT_EQ(list.serials(), ref.serials) << when;
        ASSERT_EQ(list.ids().size(), ref.flows.size()) << when;
        ASSERT_EQ(list.orderedFlows().size(), ref.flows.size()) << when;
        ASSERT_TRUE(list.allFlows() == ref.flows) << when;
        std::vector<QUuid> ids;
        ids.reserve(ref.flows.size());
        for (const auto& flow : ref.flows)
            ids.push_back(flow->flowID());
        ASSERT_TRUE(list.ids() == ids) << when;
        std::vector<uint64_t> displayed;
        displayed.reserve(ref.displayed.size());
        for (const int32_t index : list.orderedFlows())
            displayed.push_back(list.serials()[static_cast<size_t>(index)]);
        ASSERT_TRUE(displayed == ref.displayed) << when;
    };
    // Every 7th row from `offset` of the display, gone from the list.
    const auto removeSome = [](FlowList& list, Reference& ref, int offset) {
        RowSet rows;
        for (int row = offset % 7; row < list.count(); row += 7)
            rows.push_back(row);
        std::vector<uint64_t> gone;
        for (const int row : rows)
            gone.push_back(ref.displayed[static_cast<size_t>(row)]);
        std::sort(gone.begin(), gone.end());
        const auto isGone = [&](uint64_t serial) { return std::binary_search(gone.begin(), gone.end(), serial); };
        size_t kept = 0;
        for (size_t i = 0; i < ref.flows.size(); ++i) {
            if (isGone(ref.serials[i]))
                continue;
            ref.flows[kept] = ref.flows[i];
            ref.serials[kept++] = ref.serials[i];
        }
        ref.flows.resize(kept);
        ref.serials.resize(kept);
        std::erase_if(ref.displayed, isGone);
        list.removeRows(rows);
    };
    struct Case {
        const char* name;
        std::function<void(FlowList&, Reference&, int step)> change;
    };
    const std::vector<Case> cases {
        {"nothing", [](FlowList&, Reference&, int) {}},
        {"appends", [&](FlowList& l, Reference& r, int step) { append(l, r, 2000, step % 2 == 0); }},
        {"rows removed here and there, and appends",
         [&](FlowList& l, Reference& r, int step) {
             if (step % 5 == 1)
                 removeSome(l, r, step);
             append(l, r, 1500, true);
         }},
        {"reversed, then arrival order",
         [&](FlowList& l, Reference& r, int step) {
             if (step % 2 == 1) {
                 std::vector<int32_t> order(l.orderedFlows().rbegin(), l.orderedFlows().rend());
                 l.setOrder(std::move(order));
                 std::reverse(r.displayed.begin(), r.displayed.end());
             } else {
                 l.sort(std::nullopt);
                 r.displayed = r.serials;
             }
             append(l, r, 1000, false);
         }},
        {"emptied, then filled again",
         [&](FlowList& l, Reference& r, int step) {
             if (step == 3) {
                 l.removeAll();
                 EXPECT_FALSE(l.needsGrowthStep()) << "no growth is finished for an emptied list";
                 r.flows.clear();
                 r.serials.clear();
                 r.displayed.clear();
             }
             append(l, r, 3000, true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlowList list;
        Reference ref;
        while (!list.needsGrowthStep())
            append(list, ref, 1000, true);
        int step = 0;
        // A deadline already passed: one slice of a few thousand entries
        // each time, many turns between them.
        while (list.growStep(std::chrono::steady_clock::now()) && step < 40) {
            c.change(list, ref, ++step);
            expectSame(list, ref, "between slices");
        }
        while (list.growStep(std::chrono::steady_clock::now()))
            ASSERT_LT(++step, 10'000) << "never done";
        expectSame(list, ref, "grown");
        append(list, ref, 5000, false);
        expectSame(list, ref, "appended after");
    }
}

} // namespace
} // namespace vardun::testing
