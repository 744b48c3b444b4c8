#include "platform/MallocTuning.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(MallocTuningTest, AddsHugePagesOnlyWhenUsefulAndNotChosenOtherwise)
{
    constexpr const char* kMadvise = "always [madvise] never\n";
    const std::string cache = ":glibc.malloc.tcache_count=512";
    const std::string withoutCache = "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1"
                                     ":glibc.malloc.trim_threshold=67108864:glibc.malloc.mmap_threshold=33554432";
    const std::string ours = withoutCache + cache;
    const std::string thresholds = ":glibc.malloc.trim_threshold=67108864:glibc.malloc.mmap_threshold=33554432";
    struct Case {
        const char* current;
        const char* thp;
        const char* optOut;
        std::optional<std::string> expected;
    } cases[] = {
        {nullptr, kMadvise, nullptr, ours},
        {"", kMadvise, nullptr, ours},
        {nullptr, "[always] madvise never\n", nullptr, ours},
        // The user's own tunables are kept, ours appended; their arena
        // count and thread cache stand.
        {"glibc.malloc.tcache_count=16", kMadvise, nullptr, "glibc.malloc.tcache_count=16:" + withoutCache},
        {"glibc.malloc.arena_max=2", kMadvise, nullptr,
         "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1" + thresholds + cache},
        // Either threshold of the user's own leaves both to glibc.
        {"glibc.malloc.trim_threshold=1048576", kMadvise, nullptr,
         "glibc.malloc.trim_threshold=1048576:glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1" + cache},
        {"glibc.malloc.mmap_threshold=4096", kMadvise, nullptr,
         "glibc.malloc.mmap_threshold=4096:glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1" + cache},
        // The user's choice about huge pages stands, whatever it is.
        {"glibc.malloc.hugetlb=0", kMadvise, nullptr, std::nullopt},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", kMadvise, nullptr, std::nullopt},
        // No transparent huge pages: starting again would buy nothing.
        {nullptr, "always madvise [never]\n", nullptr, std::nullopt},
        {nullptr, "", nullptr, std::nullopt},
        {nullptr, kMadvise, "0", std::nullopt},
        {nullptr, kMadvise, "1", ours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current ? c.current : "(unset)") + " | " + c.thp + " | "
                     + (c.optOut ? c.optOut : "(unset)"));
        EXPECT_EQ(vardun::platform::tunablesWithHugePages(c.current, c.thp, c.optOut), c.expected);
    }
}

TEST(MallocTuningTest, StartsAgainOnlyAsTheProgramItselfAndWithGlibcThatHasTheTunable)
{
    constexpr unsigned long kLoaderBase = 0x7f0000000000;
    struct Case {
        unsigned long atBase;
        const char* exe;
        const char* glibc;
        bool expected;
    } cases[] = {
        {kLoaderBase, "/usr/bin/vardun", "2.36", true},
        {kLoaderBase, "/usr/bin/vardun", "2.35", true},
        {kLoaderBase, "/usr/bin/vardun", "2.40", true},
        {kLoaderBase, "/usr/bin/vardun", "3.0", true},
        // Before 2.35 there is no huge-page tunable: nothing to gain.
        {kLoaderBase, "/usr/bin/vardun", "2.34", false},
        {kLoaderBase, "/usr/bin/vardun", "2.31", false},
        {kLoaderBase, "/usr/bin/vardun", "1.99", false},
        {kLoaderBase, "/usr/bin/vardun", "", false},
        {kLoaderBase, "/usr/bin/vardun", "x.y", false},
        {kLoaderBase, "/usr/bin/vardun", nullptr, false},
        // Started as `ld.so vardun`: the loader is the executable and has
        // no interpreter base; starting it again would run the program's
        // first argument.
        {0, "/usr/bin/vardun", "2.36", false},
        {0, "/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", "2.36", false},
        {kLoaderBase, "/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", "2.36", false},
        {kLoaderBase, "/lib/ld-linux-aarch64.so.1", "2.36", false},
        {kLoaderBase, "/lib64/ld64.so.2", "2.36", false},
        {kLoaderBase, "/usr/lib/ld.so", "2.36", false},
        // A program whose name merely contains "ld" is not the loader.
        {kLoaderBase, "/opt/build/vardun_proxy_host", "2.36", true},
        {kLoaderBase, "/opt/world-ld/vardun", "2.36", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " | " + (c.glibc ? c.glibc : "(none)") + " | " + std::to_string(c.atBase));
        EXPECT_EQ(vardun::platform::canStartAgain(c.atBase, c.exe, c.glibc), c.expected);
    }
}

} // namespace
