// The hex view on a 1 GiB body, on the offscreen platform: opening it,
// scrolling to the end and page by page, and the find bar's search for a
// rare byte string near the end, with the longest hold-up of the event loop
// during the search (the gap between ticks of a 5 ms timer). The body is a
// file of pseudo-random bytes mapped read-only, as memory the view wraps the
// way it wraps the engine's buffer; it is dropped from the page cache first,
// so the resident file pages show what the view read.
#include "foundation/widgets/SystemBeep.h"
#include "hex_view/HexController.h"
#include "hex_view/HexInspector.h"
#include "hex_view/HexKeys.h"
#include "hex_view/HexLayoutRepresenter.h"
#include "hex_view/HexView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using vardun::HexController;
using vardun::HexRange;

class BenchInspector final : public vardun::HexInspector {
protected:
    std::shared_ptr<vardun::HexViewConfiguration> makeHexViewConfiguration() override
    {
        auto configuration = std::make_shared<vardun::HexViewConfiguration>();
        configuration->lineNumberFormatKey = &vardun::HexKeys::hexLineNumberFormat();
        configuration->lineNumberMinimumDigitCount = 4;
        configuration->horizontalContainerInset = 8;
        configuration->dividerMinimumWidth = 10;
        return configuration;
    }
};

struct Memory {
    long rss = 0;  // kB
    long anon = 0; // kB
    long file = 0; // kB
};

Memory memory()
{
    Memory m;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        long value = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %ld", &value) == 1)
            m.rss = value;
        else if (std::sscanf(line.c_str(), "RssAnon: %ld", &value) == 1)
            m.anon = value;
        else if (std::sscanf(line.c_str(), "RssFile: %ld", &value) == 1)
            m.file = value;
    }
    return m;
}

void printMemory(const char* when, const Memory& m)
{
    std::printf("%-28s RSS %7.1f MB (anonymous %7.1f MB, file %7.1f MB)\n", when, m.rss / 1024.0, m.anon / 1024.0,
                m.file / 1024.0);
}

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Runs the event loop until `done`, measuring the longest gap between ticks
// of a 5 ms timer.
struct Waited {
    double totalMs;
    double longestStallMs;
};

Waited waitWithTicker(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    ticker.start();
    while (!done())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    return {double(now) / 1e6, double(longest) / 1e6};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 length = argc > 1 ? std::stoll(argv[1]) : qint64(1) << 30;
    const QByteArray needle("\xDE\xAD\xBE\xEF-vardun-needle", 20);
    const qint64 needleAt = length - (qint64(1) << 20) - 3;

    const std::string path =
        (std::filesystem::temp_directory_path() / ("vardun-hex-bench-" + std::to_string(getpid()))).string();
    {
        std::ofstream out(path, std::ios::binary);
        std::vector<quint64> block(1 << 20);
        quint64 state = 0x9E3779B97F4A7C15ull;
        for (qint64 written = 0; written < length;) {
            for (quint64& word : block) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                word = state;
            }
            const qint64 count = std::min<qint64>(length - written, qint64(block.size() * sizeof(quint64)));
            out.write(reinterpret_cast<const char*>(block.data()), count);
            written += count;
        }
        out.seekp(needleAt);
        out.write(needle.constData(), needle.size());
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    void* mapped = ::mmap(nullptr, size_t(length), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    std::filesystem::remove(path);
    if (mapped == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    auto owner = std::shared_ptr<void>(mapped, [length](void* p) { ::munmap(p, size_t(length)); });

    BenchInspector inspector;
    vardun::setSystemBeepForTesting([] {}); // a search that finds nothing stays silent
    inspector.resize(1000, 700);
    inspector.show();
    QApplication::processEvents();
    vardun::HexView* view = inspector.hexView();
    HexController* controller = view->dataController();
    QScrollBar* bar = view->layoutRep()->layoutView()->verticalScrollBar();

    std::printf("body %.1f MiB, needle at %lld\n", double(length) / (1 << 20), static_cast<long long>(needleAt));
    const Memory beforeOpen = memory();
    printMemory("before opening", beforeOpen);

    QElapsedTimer timer;
    timer.start();
    view->setData(vardun::HexMemorySlice::wrapping(owner, static_cast<const char*>(mapped), length));
    view->repaint();
    const double openMs = milliseconds(timer);
    const Memory afterOpen = memory();
    std::printf("open (set the data, lay out, paint)    %8.2f ms; %lld lines of %lld bytes\n", openMs,
                static_cast<long long>(controller->lineCount()), static_cast<long long>(controller->bytesPerLine()));
    printMemory("after opening", afterOpen);

    timer.restart();
    bar->setValue(bar->maximum());
    view->repaint();
    const double toEndMs = milliseconds(timer);
    std::printf("scroll to the end (drag, paint)        %8.2f ms; top line %lld of %lld\n", toEndMs,
                static_cast<long long>(controller->topLine()), static_cast<long long>(controller->maximumTopLine()));

    // Page by page from the middle, each page painted.
    controller->setTopLine(controller->maximumTopLine() / 2);
    const int pages = 2000;
    double longestPage = 0;
    QElapsedTimer all;
    all.start();
    for (int page = 0; page < pages; ++page) {
        timer.restart();
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        view->repaint();
        longestPage = std::max(longestPage, milliseconds(timer));
    }
    std::printf("page down, %d pages                  %8.3f ms a page (longest %.2f ms)\n", pages,
                milliseconds(all) / pages, longestPage);
    printMemory("after scrolling", memory());

    struct SearchCase {
        const char* name;
        QByteArray needle;
        HexRange caret;
        bool forwards;
    };
    const SearchCase searches[] = {
        {"find next, cold pages", needle, {0, 0}, true},
        {"find next, warm pages", needle, {0, 0}, true},
        {"find previous from the end", needle, {length, 0}, false},
        {"absent, next (whole body)", QByteArray("\x01\x02\x03\x04-absent-\x05", 16), {0, 0}, true},
        {"absent, previous (whole body)", QByteArray("\x01\x02\x03\x04-absent-\x05", 16), {length, 0}, false},
    };
    int failures = 0;
    for (const SearchCase& search : searches) {
        controller->setSelectedRanges({search.caret});
        search.forwards ? inspector.findNext(search.needle) : inspector.findPrevious(search.needle);
        const Waited waited = waitWithTicker([&] { return !inspector.isSearching(); });
        const HexRange found = controller->selectedRanges().front();
        std::printf("%-34s %8.1f ms; longest event-loop stall %5.1f ms; selection at %lld\n", search.name,
                    waited.totalMs, waited.longestStallMs, static_cast<long long>(found.location));
        const bool present = search.needle == needle;
        if (present && found.location != needleAt)
            ++failures;
    }
    const Memory afterSearches = memory();
    printMemory("after the searches", afterSearches);
    std::printf("anonymous memory since before opening: %+.1f MB\n", (afterSearches.anon - beforeOpen.anon) / 1024.0);
    view->setData({});
    return failures == 0 ? 0 : 1;
}
