#include "platform/MallocTuning.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(MallocTuningTest, AddsHugePagesOnlyWhenUsefulAndNotChosenOtherwise)
{
    constexpr const char* kMadvise = "always [madvise] never\n";
    struct Case {
        const char* current;
        const char* thp;
        const char* optOut;
        std::optional<std::string> expected;
    } cases[] = {
        {nullptr, kMadvise, nullptr, "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1"},
        {"", kMadvise, nullptr, "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1"},
        {nullptr, "[always] madvise never\n", nullptr, "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1"},
        // The user's own tunables are kept, ours appended; their arena
        // count stands.
        {"glibc.malloc.tcache_count=16", kMadvise, nullptr,
         "glibc.malloc.tcache_count=16:glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1"},
        {"glibc.malloc.arena_max=2", kMadvise, nullptr, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        // The user's choice about huge pages stands, whatever it is.
        {"glibc.malloc.hugetlb=0", kMadvise, nullptr, std::nullopt},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", kMadvise, nullptr, std::nullopt},
        // No transparent huge pages: starting again would buy nothing.
        {nullptr, "always madvise [never]\n", nullptr, std::nullopt},
        {nullptr, "", nullptr, std::nullopt},
        {nullptr, kMadvise, "0", std::nullopt},
        {nullptr, kMadvise, "1", "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current ? c.current : "(unset)") + " | " + c.thp + " | "
                     + (c.optOut ? c.optOut : "(unset)"));
        EXPECT_EQ(vardun::platform::tunablesWithHugePages(c.current, c.thp, c.optOut), c.expected);
    }
}

} // namespace
