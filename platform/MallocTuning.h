#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vardun::platform {

// glibc's malloc takes transparent huge pages when asked at start-up
// (GLIBC_TUNABLES=glibc.malloc.hugetlb=1), for its main heap only: the
// other arenas (one per thread, up to 8 per core) still grow 4 KiB at a
// time, each step an mprotect() and a page fault. A recording proxy grows
// its heap with every flow it keeps, on the workers, so every thread is
// kept in the main heap as well (glibc.malloc.arena_max=1; each thread's
// cache of small blocks still spares most calls the arena's lock). Up to
// 64 MiB of free memory stays at the heap's top (glibc.malloc.trim_threshold;
// malloc_trim still gives it back) and blocks up to 32 MiB come from the
// heap (glibc.malloc.mmap_threshold), unless the user set either; each
// thread caches up to 512 freed small blocks of a size
// (glibc.malloc.tcache_count), unless the user set it.
//
// Call first thing in main(): the program is started again once with the
// tunables set (nothing has run yet), through its own path so that it keeps
// its name (the process is named after the file it runs: through
// /proc/self/exe it would be "exe"), and the second start puts
// GLIBC_TUNABLES back as it was, so that programs we launch do not inherit
// it. VARDUN_MALLOC_HUGE_PAGES=0 leaves malloc alone; a GLIBC_TUNABLES that
// already says glibc.malloc.hugetlb is kept as given, and so is a system
// without transparent huge pages; an arena count of the user's own stands.
// Nothing is started again when it could not work (see canStartAgain()).
void useHugePagesForMalloc(char** argv);

// Whether starting the program's file again runs this program again with
// the tunables in effect: not when the program was started through the dynamic
// loader itself (`ld.so PROGRAM`: no interpreter base, `atBase` 0, and the
// executable is the loader, which would take the program's first argument
// for the program), and not before glibc 2.35, which has no huge-page
// tunable. `exe` is where /proc/self/exe leads, `glibcVersion` the running
// glibc's ("2.36").
bool canStartAgain(unsigned long atBase, std::string_view exe, const char* glibcVersion);

// The GLIBC_TUNABLES to start with, or nothing when it is to stay as it is:
// `current` is its value (null when unset), `thpEnabled` the text of
// /sys/kernel/mm/transparent_hugepage/enabled, `optOut` the value of
// VARDUN_MALLOC_HUGE_PAGES (null when unset).
std::optional<std::string> tunablesWithHugePages(const char* current, std::string_view thpEnabled, const char* optOut);

} // namespace vardun::platform
