#include "sessions/SteppedHash.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QUuid>

#include <deque>
#include <functional>
#include <vector>

namespace vardun {
namespace {

using Table = SteppedHash<int, int>;

// Filled until the next insertions would rehash it, with at least
// `minimum` entries (the growths before that done in steps to the end).
void fillUntilDue(Table& table, QHash<int, int>& expected, int& nextKey, int minimum = 0)
{
    for (;;) {
        while (!table.needsStep()) {
            table.insert(nextKey, nextKey * 10);
            expected.insert(nextKey, nextKey * 10);
            ++nextKey;
        }
        if (table.size() >= minimum)
            return;
        while (table.step(std::chrono::milliseconds(100))) {
        }
    }
}

// Every `stride`th key from `first`, and a few never inserted.
void expectSame(const Table& table, const QHash<int, int>& expected, int keysBelow, const char* when, int first = 0,
                int stride = 1)
{
    ASSERT_EQ(table.size(), expected.size()) << when;
    for (int key = first - 5; key < keysBelow; key += key < first ? 1 : stride) {
        ASSERT_EQ(table.contains(key), expected.contains(key)) << when << " key " << key;
        ASSERT_EQ(table.value(key, -1), expected.value(key, -1)) << when << " key " << key;
    }
}

TEST(SteppedHashTest, SmallTablesNeverAskForSteps)
{
    Table table;
    for (int key = 0; key < Table::grownInStepsFrom - 1; ++key)
        table.insert(key, key);
    EXPECT_FALSE(table.needsStep());
    EXPECT_FALSE(table.step(std::chrono::milliseconds(0)));
    EXPECT_FALSE(table.isGrowing());
    EXPECT_EQ(table.value(17), 17);
}

// Every change the owner makes between the slices of a growth, on entries
// already moved and on entries still waiting, is seen at once and survives
// the growth.
TEST(SteppedHashTest, ChangesBetweenSlicesReadTheSameAsAPlainHash)
{
    struct Case {
        const char* name;
        std::function<void(Table&, QHash<int, int>&, int step, int& nextKey)> change;
    };
    const std::vector<Case> cases {
        {"nothing", [](Table&, QHash<int, int>&, int, int&) {}},
        {"insertions",
         [](Table& t, QHash<int, int>& e, int, int& next) {
             for (int i = 0; i < 300; ++i, ++next) {
                 t.insert(next, -next);
                 e.insert(next, -next);
             }
         }},
        {"removals spread over the keys",
         [](Table& t, QHash<int, int>& e, int step, int&) {
             for (int key = step; key < 70'000; key += 97) {
                 EXPECT_EQ(t.remove(key), e.remove(key)) << key;
             }
         }},
        {"new values for old keys",
         [](Table& t, QHash<int, int>& e, int step, int&) {
             for (int key = step * 7; key < 70'000; key += 211) {
                 t.insert(key, key + step);
                 e.insert(key, key + step);
             }
         }},
        {"removed, then inserted again",
         [](Table& t, QHash<int, int>& e, int step, int&) {
             for (int key = step; key < 70'000; key += 499) {
                 t.remove(key);
                 e.remove(key);
                 t.insert(key, 1);
                 e.insert(key, 1);
             }
         }},
        {"removeIf",
         [](Table& t, QHash<int, int>& e, int step, int&) {
             const auto odd = [step](int key, int) { return key % 53 == step % 53; };
             t.removeIf(odd);
             e.removeIf([&](const auto& item) { return odd(item.key(), item.value()); });
         }},
    };
    for (const Case& c : cases) {
        Table table;
        QHash<int, int> expected;
        int nextKey = 0;
        fillUntilDue(table, expected, nextKey, 1 << 16);
        const qsizetype before = table.size();
        ASSERT_GE(before, Table::grownInStepsFrom) << c.name;
        ASSERT_TRUE(table.step(std::chrono::milliseconds(0))) << c.name;
        ASSERT_TRUE(table.isGrowing()) << c.name;
        int steps = 0;
        bool more = true;
        while (more) {
            c.change(table, expected, steps, nextKey);
            expectSame(table, expected, nextKey, c.name, steps % 31, 31);
            more = table.step(std::chrono::milliseconds(0));
            ++steps;
        }
        EXPECT_GT(steps, 10) << c.name << ": a slice moves about a thousand entries, not all";
        EXPECT_FALSE(table.isGrowing()) << c.name;
        expectSame(table, expected, nextKey, c.name);
        // Twice the room: a quarter more entries fit before the next growth.
        for (int i = 0; i < before / 4; ++i, ++nextKey)
            table.insert(nextKey, 0);
        EXPECT_FALSE(table.needsStep()) << c.name;
    }
}

TEST(SteppedHashTest, ClearEndsAGrowth)
{
    Table table;
    QHash<int, int> expected;
    int nextKey = 0;
    fillUntilDue(table, expected, nextKey);
    table.step(std::chrono::milliseconds(0));
    table.step(std::chrono::milliseconds(0));
    table.clear();
    EXPECT_FALSE(table.isGrowing());
    EXPECT_EQ(table.size(), 0);
    EXPECT_FALSE(table.contains(3));
    EXPECT_FALSE(table.step(std::chrono::milliseconds(0)));
    table.insert(3, 4);
    EXPECT_EQ(table.value(3), 4);
}

// An owner that never steps (or steps too slowly) still gets a table that
// holds everything: past the point of stepping it grows at once.
TEST(SteppedHashTest, GrowsAtOnceWhenNeverStepped)
{
    Table table;
    QHash<int, int> expected;
    for (int key = 0; key < 600'000; ++key) {
        table.insert(key * 7, key);
        expected.insert(key * 7, key);
        if (key % 3 == 0) {
            table.remove(key * 7 - 14);
            expected.remove(key * 7 - 14);
        }
    }
    EXPECT_TRUE(table.needsStep());
    expectSame(table, expected, 600'000 * 7, "never stepped", 0, 13);
    // And a growth begun but left half done.
    table.step(std::chrono::milliseconds(0));
    for (int i = 0; i < 50; ++i)
        table.step(std::chrono::milliseconds(0));
    ASSERT_TRUE(table.isGrowing());
    for (int key = 600'000; key < 1'000'000; ++key) {
        table.insert(key * 7, key);
        expected.insert(key * 7, key);
    }
    expectSame(table, expected, 1'000'000 * 7, "growth left half done", 0, 13);
}

// The session's keys: random ids, looked up after every slice of a growth
// and once it is over, with ids never inserted missing.
TEST(SteppedHashTest, FindsEveryIdAfterEverySlice)
{
    SteppedHash<QUuid, const int*> table;
    std::vector<QUuid> ids;
    static const int marker = 0;
    // A growth of a table of the former threshold, the smaller ones done.
    while (!table.needsStep() || ids.size() < (1u << 16)) {
        while (table.step(std::chrono::milliseconds(100))) {
        }
        ids.push_back(QUuid::createUuid());
        table.insert(ids.back(), &marker);
    }
    const auto expectAll = [&](const char* when) {
        ASSERT_EQ(table.size(), static_cast<qsizetype>(ids.size())) << when;
        for (size_t i = 0; i < ids.size(); i += 17)
            ASSERT_EQ(table.value(ids[i]), &marker) << when << " id " << i;
        for (int i = 0; i < 50; ++i)
            ASSERT_FALSE(table.contains(QUuid::createUuid())) << when;
    };
    int slices = 0;
    while (table.step(std::chrono::milliseconds(0))) {
        expectAll("during the growth");
        ++slices;
    }
    EXPECT_GT(slices, 10);
    expectAll("after the growth");
}

// Keys read through the values (the session's flows by id): found after
// every slice of a growth, after one done at once, after removals, and a
// newer value under a known key replaces the older one.
struct Record {
    QUuid id;
};
struct IdOfRecord {
    const QUuid& operator()(const Record* record) const { return record->id; }
};

TEST(SteppedHashTest, KeysReadThroughTheValuesAreFoundThroughEveryGrowth)
{
    SteppedHash<QUuid, const Record*, IdOfRecord> table;
    std::deque<Record> records;
    const auto add = [&] {
        records.push_back({QUuid::createUuid()});
        table.insert(records.back().id, &records.back());
    };
    const auto expectAll = [&](const char* when, size_t removedBelow = 0) {
        ASSERT_EQ(table.size(), static_cast<qsizetype>(records.size() - removedBelow)) << when;
        for (size_t i = 0; i < records.size(); i += 7)
            ASSERT_EQ(table.value(records[i].id), i < removedBelow ? nullptr : &records[i]) << when << " " << i;
        for (int i = 0; i < 50; ++i)
            ASSERT_FALSE(table.contains(QUuid::createUuid())) << when;
    };
    while (!table.needsStep() || records.size() < (1u << 14)) {
        while (table.step(std::chrono::milliseconds(100))) {
        }
        add();
    }
    int slices = 0;
    while (table.step(std::chrono::milliseconds(0))) {
        expectAll("during a stepped growth");
        ++slices;
    }
    EXPECT_GT(slices, 1);
    expectAll("after a stepped growth");

    // Never stepped: past 15/16 the insertion grows the table at once.
    const size_t before = table.capacity();
    while (table.capacity() == before)
        add();
    expectAll("after a growth at once");

    for (size_t i = 0; i < 1000; ++i)
        ASSERT_TRUE(table.remove(records[i].id));
    expectAll("after removals", 1000);

    const Record newer {records.back().id};
    table.insert(newer.id, &newer);
    EXPECT_EQ(table.value(newer.id), &newer);
    table.removeIf([&](const QUuid& id, const Record* record) { return id == newer.id && record == &newer; });
    EXPECT_FALSE(table.contains(newer.id));
}

// Deliveries of 2,000 ids with one slice of no time between them, as a busy
// loop steps the table, and some much larger bursts; every id must be found
// after each, and the table must never run out of room.
TEST(SteppedHashTest, BurstsAndRemovalsDuringAGrowthKeepRoomForEveryEntry)
{
    struct Case {
        const char* name;
        int before;      // ids inserted first, the table stepped to its end
        int removed;     // of those, removed again
        int slicesFirst; // slices of no time before the burst
        int burst;       // ids inserted, 2,000 a delivery
        bool stepped;    // a slice of no time after each delivery of the burst
    };
    const Case cases[] = {
        // The burst comes while the entries move: with those still waiting
        // the larger array would be over full.
        // 36 slices ready the larger array, 100 more move a fifth of the entries.
        {"burst while moving", 0, 0, 36 + 100, 200000, false},
        // Removals leave the old array's slots reused: it fills past what
        // the larger array was sized for while that array is readied.
        {"removed then refilled while readying", 600000, 530000, 1, 400000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table table;
        QHash<int, int> expected;
        int nextKey = 0;
        const auto add = [&](int count) {
            for (int i = 0; i < count; ++i, ++nextKey) {
                table.insert(nextKey, nextKey * 10);
                expected.insert(nextKey, nextKey * 10);
            }
        };
        for (int done = 0; done < c.before; done += 2000) {
            add(std::min(2000, c.before - done));
            while (table.step(std::chrono::seconds(10))) {
            }
        }
        if (c.removed > 0) {
            table.removeIf([&](int key, int) { return key < c.removed; });
            for (int key = 0; key < c.removed; ++key)
                expected.remove(key);
        }
        // A delivery at a time until a growth is due, then its first slices.
        while (!table.needsStep())
            add(2000);
        for (int i = 0; i < c.slicesFirst; ++i)
            table.step(std::chrono::milliseconds(0));
        for (int done = 0; done < c.burst; done += 2000) {
            add(2000);
            if (c.stepped)
                table.step(std::chrono::milliseconds(0));
        }
        while (table.step(std::chrono::milliseconds(0))) {
        }
        expectSame(table, expected, nextKey + 5, "after the burst", c.removed, 97);
    }
}

// Deliveries of a steady size with the loop's turns between them: with the
// delivery's room kept ahead, the table grows during the turns only, never
// at once inside a delivery, from a few thousand ids to half a million.
TEST(SteppedHashTest, TheRoomKeptAheadTakesEachDeliveryWithoutGrowingAtOnce)
{
    for (const int delivery : {300, 2'000, 5'000, 20'000}) {
        SCOPED_TRACE(::testing::Message() << "deliveries of " << delivery);
        Table table;
        int next = 0;
        int grownAtOnce = 0;
        while (next < 500'000) {
            table.setHeadroom(static_cast<size_t>(delivery) * 2);
            const size_t before = table.capacity();
            const bool small = table.size() < Table::grownInStepsFrom;
            for (int i = 0; i < delivery; ++i, ++next)
                table.insert(next, next);
            // The first delivery fills a table that had no turns to grow in;
            // small tables grow at once by design.
            if (table.capacity() != before && next > delivery && !small)
                ++grownAtOnce;
            while (table.step(std::chrono::milliseconds(0))) {
            }
        }
        EXPECT_EQ(grownAtOnce, 0);
        EXPECT_EQ(table.size(), next);
        EXPECT_EQ(table.value(next - 1, -1), next - 1);
        EXPECT_EQ(table.value(delivery / 2, -1), delivery / 2);
    }
}

} // namespace
} // namespace vardun
