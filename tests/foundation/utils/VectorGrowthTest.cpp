#include "foundation/utils/VectorGrowth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vardun {
namespace {

using Entry = std::shared_ptr<int>;
using Growth = VectorGrowth<Entry>;

// The vector holds the same entries as the reference, in its order, and
// every entry is held exactly twice (vector and reference): none lost,
// none duplicated or leaked by a move between storages.
void expectSame(const std::vector<Entry>& vector, const std::vector<Entry>& reference, const char* when)
{
    ASSERT_EQ(vector.size(), reference.size()) << when;
    ASSERT_TRUE(vector == reference) << when;
    const auto heldOtherwise = std::find_if(vector.begin(), vector.end(),
                                            [](const Entry& e) { return e.use_count() != 2; });
    ASSERT_EQ(heldOtherwise, vector.end()) << when << " at " << (heldOtherwise - vector.begin());
}

// Filled until a growth is due (three quarters of a large capacity).
void fillUntilDue(std::vector<Entry>& vector, std::vector<Entry>& reference, const Growth& growth, int& next)
{
    while (!growth.needsStep(vector)) {
        vector.push_back(std::make_shared<int>(next++));
        reference.push_back(vector.back());
    }
}

TEST(VectorGrowthTest, SmallVectorsGrowAsUsual)
{
    std::vector<Entry> vector(Growth::grownAheadFrom / 2, nullptr);
    Growth growth;
    EXPECT_FALSE(growth.needsStep(vector));
    EXPECT_FALSE(growth.step(vector, Growth::Clock::now()));
    EXPECT_FALSE(growth.isGrowing());
}

// Whatever the owner does between the slices of a growth, the vector reads
// as a plain one would, and ends with twice the room it started with
// unless it was replaced or emptied meanwhile.
TEST(VectorGrowthTest, ChangesBetweenSlicesReadTheSameAsAPlainVector)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<Entry>&, std::vector<Entry>&, Growth&, int step, int& next)> change;
        bool doubles; // the growth began is the one that ends
    };
    const auto append = [](std::vector<Entry>& v, std::vector<Entry>& r, Growth& g, int count, int& next) {
        g.reserveFor(v, static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            v.push_back(std::make_shared<int>(next++));
            r.push_back(v.back());
        }
    };
    const std::vector<Case> cases {
        {"nothing", [](auto&, auto&, auto&, int, int&) {}, true},
        {"appends", [&](auto& v, auto& r, auto& g, int, int& next) { append(v, r, g, 300, next); }, true},
        {"the oldest trimmed",
         [](auto& v, auto& r, auto&, int step, int&) {
             if (step % 3 != 0)
                 return;
             v.erase(v.begin(), v.begin() + 1000);
             r.erase(r.begin(), r.begin() + 1000);
         },
         true},
        {"scattered removals and appends",
         [&](auto& v, auto& r, auto& g, int step, int& next) {
             std::erase_if(v, [&](const Entry& e) { return *e % 97 == step % 97; });
             std::erase_if(r, [&](const Entry& e) { return *e % 97 == step % 97; });
             append(v, r, g, 500, next);
         },
         true},
        {"appends past the room before it is ready",
         [&](auto& v, auto& r, auto& g, int step, int& next) {
             if (step == 1)
                 append(v, r, g, static_cast<int>(v.capacity() - v.size()) + 1, next);
         },
         true},
        {"emptied",
         [](auto& v, auto& r, auto& g, int step, int&) {
             if (step != 2)
                 return;
             v = {};
             r.clear();
             g.reset();
         },
         false},
        {"replaced by a smaller vector",
         [](auto& v, auto& r, auto&, int step, int&) {
             if (step != 2)
                 return;
             r.resize(r.size() / 2);
             v = std::vector<Entry>(r);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> vector, reference;
        Growth growth;
        int next = 0;
        fillUntilDue(vector, reference, growth, next);
        const size_t capacity = vector.capacity();
        // Slices of a few thousand entries each: a deadline already passed
        // still lets every step make progress.
        int step = 0;
        while (growth.step(vector, Growth::Clock::now())) {
            ASSERT_LT(++step, 10'000) << "never done";
            c.change(vector, reference, growth, step, next);
            expectSame(vector, reference, "between slices");
        }
        expectSame(vector, reference, "after");
        EXPECT_FALSE(growth.isGrowing());
        if (c.doubles) {
            EXPECT_GE(vector.capacity(), 2 * capacity);
        }
        // More appends land where they should.
        append(vector, reference, growth, 1000, next);
        expectSame(vector, reference, "appended after");
    }
}

// Plain values over several growths in a row, deliveries of 2,000 with
// one slice between them, as a list's ids or serials grow.
TEST(VectorGrowthTest, ValuesSurviveSuccessiveGrowths)
{
    std::vector<uint64_t> vector;
    VectorGrowth<uint64_t> growth;
    for (uint64_t i = 0; i < 600'000; ++i) {
        growth.reserveFor(vector, 1);
        const size_t capacity = vector.capacity();
        vector.push_back(i * 3);
        // A large vector never grows on its own: the storage readied takes
        // the entries, however far it got.
        if (capacity >= VectorGrowth<uint64_t>::grownAheadFrom) {
            ASSERT_EQ(vector.capacity(), capacity) << i;
        }
        if (i % 2000 == 0 && growth.needsStep(vector))
            growth.step(vector, VectorGrowth<uint64_t>::Clock::now());
    }
    ASSERT_EQ(vector.size(), 600'000U);
    for (uint64_t i = 0; i < vector.size(); ++i)
        ASSERT_EQ(vector[i], i * 3) << i;
}

// Deliveries of a steady size with the owner's steps between them: with the
// delivery's room kept ahead (and a lower threshold than the default), the
// vector never grows inside a delivery once past the first few.
TEST(VectorGrowthTest, TheRoomKeptAheadTakesEachDeliveryWithoutGrowingInIt)
{
    for (const size_t delivery : {300u, 2'000u, 5'000u}) {
        SCOPED_TRACE(::testing::Message() << "deliveries of " << delivery);
        VectorGrowth<uint64_t> growth(4'096);
        growth.setHeadroom(delivery * 2);
        std::vector<uint64_t> vector;
        int grewInside = 0;
        while (vector.size() < 300'000) {
            const uint64_t* storage = vector.data();
            for (size_t i = 0; i < delivery; ++i) {
                growth.reserveFor(vector, 1);
                vector.push_back(vector.size());
            }
            // The first deliveries fill a vector below the threshold.
            if (vector.data() != storage && vector.size() > delivery + 4'096)
                ++grewInside;
            while (growth.step(vector, VectorGrowth<uint64_t>::Clock::now())) {
            }
        }
        EXPECT_EQ(grewInside, 0);
        for (size_t i = 0; i < vector.size(); i += 997)
            ASSERT_EQ(vector[i], i);
    }
}

// Thresholds and headrooms at their ends: a threshold of 0 (an empty
// vector's storage) and any headroom end their steps; a headroom no vector
// could hold is refused as the vector's own reserve refuses it.
TEST(VectorGrowthTest, DegenerateSettingsEndTheirStepsOrAreRefused)
{
    for (const auto& [from, headroom] : {std::pair<size_t, size_t> {0, 0}, {0, 1}, {1, 0}, {1, 1'000}}) {
        SCOPED_TRACE(::testing::Message() << "threshold " << from << ", headroom " << headroom);
        VectorGrowth<uint64_t> growth(from);
        growth.setHeadroom(headroom);
        std::vector<uint64_t> vector;
        for (uint64_t i = 0; i < 100; ++i) {
            int steps = 0;
            while (growth.step(vector, VectorGrowth<uint64_t>::Clock::now()))
                ASSERT_LT(++steps, 64) << "steps without end at " << i;
            growth.reserveFor(vector, 1);
            vector.push_back(i);
        }
        for (uint64_t i = 0; i < vector.size(); ++i)
            ASSERT_EQ(vector[i], i);
    }

    VectorGrowth<char> growth(1);
    std::vector<char> vector {'a'};
    growth.setHeadroom(std::numeric_limits<size_t>::max());
    EXPECT_THROW(growth.step(vector, VectorGrowth<char>::Clock::now()), std::length_error);
    EXPECT_FALSE(growth.isGrowing());
    EXPECT_EQ(vector, std::vector<char> {'a'});
}

} // namespace
} // namespace vardun
