#include "sessions/BatchFlowTable.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vardun {
namespace {

std::vector<QUuid> randomIDs(size_t count)
{
    std::vector<QUuid> ids;
    for (size_t i = 0; i < count; ++i)
        ids.push_back(QUuid::createUuid());
    return ids;
}

// Counted up in the last bytes, as some tests and imports make them.
std::vector<QUuid> countedIDs(size_t count, uint32_t from)
{
    std::vector<QUuid> ids;
    for (uint32_t n = from; n < from + count; ++n)
        ids.emplace_back(0u, ushort(0), ushort(0), uchar(0), uchar(0), uchar(0), uchar(0), uchar(n >> 24),
                         uchar(n >> 16), uchar(n >> 8), uchar(n));
    return ids;
}

Flow* fakeFlow(size_t n)
{
    return reinterpret_cast<Flow*>((n + 1) * 16);
}

// Batches of changing sizes through one table: each finds exactly its own
// ids, none of the batch before, and the array grows for a large batch and
// is not kept that large for the small ones after it.
TEST(BatchFlowTableTest, EachBatchFindsItsOwnIDsOnly)
{
    struct Batch {
        size_t ids;
        bool counted;
    };
    const Batch batches[] = {{500, false},    {500, true},      {5'000, false}, {10, true},
                             {100'000, true}, {100'000, false}, {10, false},    {0, false}};
    BatchFlowTable table;
    std::vector<QUuid> previous;
    uint32_t nextCounted = 0;
    for (const auto& batch : batches) {
        SCOPED_TRACE(::testing::Message() << batch.ids << (batch.counted ? " counted ids" : " random ids"));
        const std::vector<QUuid> ids = batch.counted ? countedIDs(batch.ids, nextCounted) : randomIDs(batch.ids);
        nextCounted += static_cast<uint32_t>(batch.ids);
        table.startBatch(batch.ids);
        EXPECT_GE(table.capacity(), batch.ids * 2);
        const size_t needed = std::max<size_t>(16, batch.ids * 4);
        EXPECT_LE(table.storedEntries() * sizeof(BatchFlowTable::Entry),
                  std::max<size_t>(needed * 8 * sizeof(BatchFlowTable::Entry), 1u << 20))
            << "a burst's array is not kept";
        for (const auto& id : previous)
            ASSERT_EQ(table.find(id), nullptr);
        for (size_t i = 0; i < ids.size(); ++i) {
            BatchFlowTable::Entry& entry = table.insert(ids[i]);
            ASSERT_EQ(entry.flow, nullptr);
            ASSERT_FALSE(entry.touched);
            entry.flow = fakeFlow(i);
            entry.session = static_cast<uint32_t>(i);
        }
        EXPECT_EQ(table.size(), ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            BatchFlowTable::Entry* entry = table.find(ids[i]);
            ASSERT_NE(entry, nullptr);
            ASSERT_EQ(entry->flow, fakeFlow(i));
            ASSERT_EQ(entry->session, i);
            ASSERT_EQ(&table.insert(ids[i]), entry) << "an id named again keeps its entry";
        }
        EXPECT_EQ(table.size(), ids.size());
        previous = ids;
    }
}

} // namespace
} // namespace vardun
