#include "platform/MallocTuning.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gnu/libc-version.h>
#include <iterator>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <system_error>
#include <unistd.h>

namespace vardun::platform {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb=1";
constexpr const char* kOneArena = "glibc.malloc.arena_max=1";
// Free memory at the heap's top is kept up to 64 MiB: with huge pages each
// give-back and regrowth zeroes 2 MiB again, which a relay's per-request
// buffers cause over and over. Fixing the trim threshold also stops the
// mmap threshold from rising on its own, so it is set to where it would
// rise to (32 MiB): a 1 MB body comes from the heap, not a fresh mapping.
constexpr const char* kTrimThreshold = "glibc.malloc.trim_threshold=67108864";
constexpr const char* kMmapThreshold = "glibc.malloc.mmap_threshold=33554432";
// Each thread keeps up to 512 freed blocks of each small size (glibc's
// default is 7): an exchange allocates and frees dozens of small blocks,
// many exchanges at a time on a worker, and every block past the thread's
// cache takes the arena's lock. HTTP/2 keep-alive spent about a third less
// CPU a request with it.
constexpr const char* kThreadCache = "glibc.malloc.tcache_count=512";
// Set across the one exec: what GLIBC_TUNABLES was before ("-" for unset).
constexpr const char* kEarlierTunables = "VARDUN_EARLIER_GLIBC_TUNABLES";
// Set across the one exec: the process's name before it.
constexpr const char* kEarlierName = "VARDUN_EARLIER_PROCESS_NAME";

std::string readSmallFile(const char* path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "ld-linux-x86-64.so.2", "ld-2.36.so", "ld.so": the dynamic loader.
bool isDynamicLoader(std::string_view exe)
{
    const auto slash = exe.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? exe : exe.substr(slash + 1);
    return name.starts_with("ld-") || name.starts_with("ld.so") || name.starts_with("ld64.so");
}

} // namespace

bool canStartAgain(unsigned long atBase, std::string_view exe, const char* glibcVersion)
{
    if (atBase == 0 || isDynamicLoader(exe))
        return false;
    if (!glibcVersion)
        return false;
    unsigned major = 0, minor = 0;
    const char* p = glibcVersion;
    const auto number = [&p](unsigned& out) {
        if (*p < '0' || *p > '9')
            return false;
        for (out = 0; *p >= '0' && *p <= '9'; ++p)
            out = out * 10 + static_cast<unsigned>(*p - '0');
        return true;
    };
    if (!number(major) || *p++ != '.' || !number(minor))
        return false;
    return major > 2 || (major == 2 && minor >= 35);
}

std::optional<std::string> tunablesWithHugePages(const char* current, std::string_view thpEnabled, const char* optOut)
{
    if (optOut && std::strcmp(optOut, "0") == 0)
        return std::nullopt;
    // "always [madvise] never": malloc's advice counts unless "never" is chosen.
    if (thpEnabled.empty() || thpEnabled.find("[never]") != std::string_view::npos)
        return std::nullopt;
    const std::string_view given = current ? current : "";
    if (given.find("glibc.malloc.hugetlb") != std::string_view::npos)
        return std::nullopt;
    std::string tunables(given);
    const auto add = [&tunables](const char* tunable) {
        if (!tunables.empty())
            tunables += ':';
        tunables += tunable;
    };
    add(kHugePages);
    if (given.find("glibc.malloc.arena_max") == std::string_view::npos)
        add(kOneArena);
    if (given.find("glibc.malloc.trim_threshold") == std::string_view::npos
        && given.find("glibc.malloc.mmap_threshold") == std::string_view::npos) {
        add(kTrimThreshold);
        add(kMmapThreshold);
    }
    if (given.find("glibc.malloc.tcache_count") == std::string_view::npos)
        add(kThreadCache);
    return tunables;
}

void useHugePagesForMalloc(char** argv)
{
    if (const char* earlier = std::getenv(kEarlierTunables)) {
        // The second start: the tunable took effect before main().
        if (std::strcmp(earlier, "-") == 0)
            ::unsetenv(kTunables);
        else
            ::setenv(kTunables, earlier, 1);
        ::unsetenv(kEarlierTunables);
        // Started through a link, the process had the link's name.
        char name[16] = {};
        const char* earlierName = std::getenv(kEarlierName);
        if (earlierName && ::prctl(PR_GET_NAME, name) == 0 && std::strcmp(name, earlierName) != 0)
            ::prctl(PR_SET_NAME, earlierName);
        ::unsetenv(kEarlierName);
        return;
    }
    const char* current = std::getenv(kTunables);
    const auto tunables = tunablesWithHugePages(current, readSmallFile("/sys/kernel/mm/transparent_hugepage/enabled"),
                                                std::getenv("VARDUN_MALLOC_HUGE_PAGES"));
    if (!tunables || !argv || !argv[0])
        return;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !canStartAgain(::getauxval(AT_BASE), exe.native(), gnu_get_libc_version()))
        return;
    const std::string earlier = current ? current : "-";
    ::setenv(kEarlierTunables, earlier.c_str(), 1);
    ::setenv(kTunables, tunables->c_str(), 1);
    char name[16] = {};
    if (::prctl(PR_GET_NAME, name) == 0)
        ::setenv(kEarlierName, name, 1);
    // The program's own path, not /proc/self/exe: the kernel names a process
    // after the file it runs, and "exe" is what ps, top, ss and pgrep would
    // show. A program deleted or replaced since its start ("... (deleted)")
    // is not found there: it goes on as it is.
    ::execv(exe.c_str(), argv);
    // Not started again: go on with malloc as it is.
    if (current)
        ::setenv(kTunables, current, 1);
    else
        ::unsetenv(kTunables);
    ::unsetenv(kEarlierTunables);
    ::unsetenv(kEarlierName);
}

} // namespace vardun::platform
