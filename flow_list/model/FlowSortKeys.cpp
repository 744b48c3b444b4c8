#include "flow_list/model/FlowSortKeys.h"

#include "flow_list/model/FlowListCellContents.h"

#include "core/flows/Flow.h"
#include "core/flows/RequestURL.h"
#include "core/handles/LiteralString.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace vardun {

void FlowSortKeys::reserve(size_t count, size_t textBytes)
{
    numbers_.reserve(count);
    if (kind_ == Kind::integer) {
        integers_.reserve(count);
    } else {
        textEnds_.reserve(count);
        textBytes_.reserve(textBytes);
    }
}

void FlowSortKeys::appendBlank()
{
    if (kind_ == Kind::integer)
        appendInteger(0, std::numeric_limits<int64_t>::min());
    else
        appendText(0, [](std::string&) {});
}

void FlowSortKeys::appendEntry(const FlowSortKeys& other, size_t i)
{
    if (kind_ == Kind::integer)
        appendInteger(other.number(i), other.integer(i));
    else
        appendText(other.number(i), [&](std::string& bytes) { bytes.append(other.text(i)); });
}

void FlowSortKeys::appendAll(const FlowSortKeys& other)
{
    numbers_.insert(numbers_.end(), other.numbers_.begin(), other.numbers_.end());
    if (kind_ == Kind::integer) {
        integers_.insert(integers_.end(), other.integers_.begin(), other.integers_.end());
        return;
    }
    const uint64_t offset = textBytes_.size();
    textBytes_.append(other.textBytes_);
    textEnds_.reserve(textEnds_.size() + other.textEnds_.size());
    for (const uint64_t end : other.textEnds_)
        textEnds_.push_back(offset + end);
}

void FlowSortKeys::shrinkToFit()
{
    numbers_.shrink_to_fit();
    integers_.shrink_to_fit();
    textBytes_.shrink_to_fit();
    textEnds_.shrink_to_fit();
}

size_t FlowSortKeys::heapBytes() const
{
    return numbers_.capacity() * sizeof(int64_t) + integers_.capacity() * sizeof(int64_t) + textBytes_.capacity()
           + textEnds_.capacity() * sizeof(uint64_t);
}

// MARK: - Reading

namespace {

using Case = FlowListColumn::Case;
using Text = std::optional<QString>;

} // namespace

FlowSortKeyReader::FlowSortKeyReader(const FlowListColumn& column)
{
    using Kind = FlowSortKeys::Kind;
    case_ = column.caseValue();
    const auto integer = [this](int64_t (*read)(const Flow&)) {
        kind_ = Kind::integer;
        integer_ = read;
    };
    // Missing texts are empty keys.
    const auto text = [this](Text (*read)(const Flow&, const FlowListCustomColumn*)) {
        kind_ = Kind::text;
        text_ = read;
    };
    switch (column.caseValue()) {
    case Case::number:
    case Case::icon:
        integer([](const Flow& f) -> int64_t { return f.number(); });
        break;
    case Case::statusCode:
        integer([](const Flow& f) -> int64_t { return f.response() ? f.response()->statusCode() : 0; });
        break;
    case Case::method:
        text([](const Flow& f, const FlowListCustomColumn*) -> Text { return f.request()->method(); });
        break;
    case Case::scheme:
        text([](const Flow& f, const FlowListCustomColumn*) { return f.url()->scheme(); });
        break;
    case Case::host:
        text([](const Flow& f, const FlowListCustomColumn*) { return f.url()->hostPort(); });
        break;
    case Case::path:
        text([](const Flow& f, const FlowListCustomColumn*) -> Text { return f.url()->pathAndQuery(); });
        break;
    case Case::url:
        // Text keys, made by read() from the engine message's URL bytes: a
        // first sort would otherwise make and keep every flow's URL text,
        // and the URL object is the main thread's. URLs without a scheme
        // first: a leading 0 or 1 byte decides before the text does, and
        // two keys that tie have the same text.
        kind_ = Kind::text;
        schemeFirst_ = true;
        break;
    case Case::protocol:
        integer([](const Flow& f) -> int64_t { return static_cast<int64_t>(f.protocolType()); });
        break;
    case Case::clientHTTPVersion:
        integer([](const Flow& f) -> int64_t { return static_cast<int64_t>(f.request()->httpVersion()); });
        break;
    case Case::remoteHTTPVersion:
        // No response sorts before every version.
        integer([](const Flow& f) -> int64_t {
            return f.response() ? static_cast<int64_t>(f.response()->httpVersion()) : -1;
        });
        break;
    case Case::clientAddress:
        text([](const Flow& f, const FlowListCustomColumn*) -> Text { return f.clientAddress(); });
        break;
    case Case::clientIP:
        text([](const Flow& f, const FlowListCustomColumn*) -> Text { return f.clientIP(); });
        break;
    case Case::remoteAddress:
        text([](const Flow& f, const FlowListCustomColumn*) { return f.remoteAddress(); });
        break;
    case Case::remoteIP:
        text([](const Flow& f, const FlowListCustomColumn*) { return f.remoteIP(); });
        break;
    case Case::client:
        text([](const Flow& f, const FlowListCustomColumn*) -> Text { return f.client(); });
        break;
    case Case::location:
        text([](const Flow& f, const FlowListCustomColumn*) -> Text {
            const auto location = f.remoteLocation();
            return location ? Text(location->country()) : std::nullopt;
        });
        break;
    case Case::status:
        integer([](const Flow& f) -> int64_t { return static_cast<int64_t>(f.status()); });
        break;
    case Case::requestStart:
        // Nanoseconds, not the displayed milliseconds: flows started in the
        // same millisecond keep their order in time.
        integer([](const Flow& f) -> int64_t { return static_cast<int64_t>(f.requestStartNanoseconds()); });
        break;
    case Case::duration:
        integer([](const Flow& f) -> int64_t { return f.duration().nanoseconds(); });
        break;
    case Case::totalSize:
        integer([](const Flow& f) -> int64_t { return f.totalPayloadSize(); });
        break;
    case Case::uploadSize:
        integer([](const Flow& f) -> int64_t { return f.uploadSize(); });
        break;
    case Case::downloadSize:
        integer([](const Flow& f) -> int64_t { return f.downloadSize(); });
        break;
    case Case::rulesModified:
        integer([](const Flow& f) -> int64_t { return f.isRulesModified() ? 0 : 1; });
        break;
    case Case::notes:
        // Code point order of the composed form is the byte order of its
        // UTF-8, so canonically equivalent notes tie.
        text([](const Flow& f, const FlowListCustomColumn*) -> Text {
            const auto notes = f.notes();
            return notes ? Text(notes->normalized(QString::NormalizationForm_C)) : std::nullopt;
        });
        break;
    case Case::custom:
        custom_ = column.customColumn();
        text([](const Flow& f, const FlowListCustomColumn* c) { return c->headerValue(f); });
        break;
    }
}

bool FlowSortKeyReader::read(const Flow& flow, FlowSortKeys& keys) const
{
    if (schemeFirst_) {
        // Without a request or URL: an empty key, before every URL.
        const Request::URLBytes url = flow.request() ? flow.request()->urlBytes() : Request::URLBytes {};
        keys.appendText(flow.number(), [&](std::string& out) {
            out.push_back(url.hasScheme ? '\1' : '\0');
            RequestURL::appendStringBytes(url.text, out);
        });
        return true;
    }
    if (kind_ == FlowSortKeys::Kind::integer) {
        keys.appendInteger(flow.number(), integer_(flow));
    } else {
        keys.appendText(flow.number(), [&](std::string& out) {
            if (const Text text = text_(flow, custom_.get()))
                appendLiteralBytes(*text, out);
        });
    }
    return isColumnValueSettled(flow, case_);
}

void FlowSortKeyReader::prefetch(const std::shared_ptr<Flow>* flows, size_t count) const
{
    prefetchLevels(flows, count);
}

void FlowSortKeyReader::prefetch(const Flow* const* flows, size_t count) const
{
    prefetchLevels(flows, count);
}

template <class FlowPointer>
void FlowSortKeyReader::prefetchLevels(const FlowPointer* flows, size_t count) const
{
    for (size_t i = 0; i < count; ++i)
        __builtin_prefetch(&*flows[i]);
    for (size_t i = 0; i < count; ++i) {
        __builtin_prefetch(flows[i]->request().get());
        if (!schemeFirst_)
            __builtin_prefetch(flows[i]->response().get());
    }
    if (schemeFirst_) {
        for (size_t i = 0; i < count; ++i) {
            if (const auto& request = flows[i]->request())
                request->prefetchHeaderFields();
        }
        // Where the URL's text lies is read from the message, then the URL's
        // own block: asked for here, in a loop short enough for many of
        // those misses to overlap, rather than one after another in read().
        for (size_t i = 0; i < count; ++i) {
            if (const auto& request = flows[i]->request()) {
                const std::string_view text = request->urlBytes().text;
                if (!text.empty()) {
                    __builtin_prefetch(text.data());
                    __builtin_prefetch(text.data() + text.size() - 1);
                }
            }
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const Flow& flow = *flows[i];
        if (!flow.request())
            continue;
        // What the key's reading makes on first use anyway: the bodies
        // (whether the flow is complete).
        if (!flow.isTunneled()) {
            __builtin_prefetch(&flow.request()->body());
            if (flow.response())
                __builtin_prefetch(&flow.response()->body());
        }
    }
}

// MARK: - Ordering

namespace {

// Reports the work done now and then, and says when to stop.
class Steps {
public:
    Steps(const FlowSortControl& control, double total) : control_(control), total_(std::max(total, 1.0)) {}

    bool cancelled() const { return control_.cancelled && control_.cancelled->load(std::memory_order_relaxed); }
    void add(double work)
    {
        done_ += work;
        if (control_.progress && done_ - reported_ >= total_ / 100) {
            reported_ = done_;
            control_.progress(std::min(done_ / total_, 1.0));
        }
    }

private:
    const FlowSortControl& control_;
    double total_;
    double done_ = 0;
    double reported_ = 0;
};

// Ties of key and number keep index order in both directions: that is the
// order a stable sort leaves them in.
template <bool Ascending>
bool numberBefore(int64_t a, int64_t b)
{
    return Ascending ? a < b : b < a;
}

struct IntegerEntry {
    int64_t key;
    int64_t number;
    int32_t index;
};

template <bool Ascending>
struct IntegerBefore {
    bool operator()(const IntegerEntry& a, const IntegerEntry& b) const
    {
        if (a.key != b.key)
            return numberBefore<Ascending>(a.key, b.key);
        if (a.number != b.number)
            return numberBefore<Ascending>(a.number, b.number);
        return a.index < b.index;
    }
};

// Sorted runs, then merged pairwise: the same total order as one sort, with
// a place to stop and to report between steps.
template <bool Ascending>
bool orderIntegers(const FlowSortKeys& keys, std::vector<int32_t>& order, const FlowSortControl& control)
{
    const size_t n = keys.size();
    std::vector<IntegerEntry> entries(n);
    for (size_t i = 0; i < n; ++i)
        entries[i] = {keys.integer(i), keys.number(i), static_cast<int32_t>(i)};

    const size_t run = std::max<size_t>(1 << 16, (n + 15) / 16);
    const double levels = std::log2(static_cast<double>(std::min(run, n)) + 1);
    const double passes = std::ceil(std::log2(static_cast<double>((n + run - 1) / run)));
    Steps steps(control, static_cast<double>(n) * (levels + std::max(passes, 0.0)));
    const IntegerBefore<Ascending> before;
    for (size_t begin = 0; begin < n; begin += run) {
        if (steps.cancelled())
            return false;
        const size_t end = std::min(begin + run, n);
        std::sort(entries.begin() + static_cast<ptrdiff_t>(begin), entries.begin() + static_cast<ptrdiff_t>(end),
                  before);
        steps.add(static_cast<double>(end - begin) * levels);
    }
    if (run < n) {
        std::vector<IntegerEntry> merged(n);
        for (size_t width = run; width < n; width *= 2) {
            for (size_t begin = 0; begin < n; begin += 2 * width) {
                if (steps.cancelled())
                    return false;
                const auto first = entries.begin() + static_cast<ptrdiff_t>(begin);
                const auto middle = entries.begin() + static_cast<ptrdiff_t>(std::min(begin + width, n));
                const auto last = entries.begin() + static_cast<ptrdiff_t>(std::min(begin + 2 * width, n));
                std::merge(first, middle, middle, last, merged.begin() + static_cast<ptrdiff_t>(begin), before);
                steps.add(static_cast<double>(last - first));
            }
            entries.swap(merged);
        }
    }
    order.resize(n);
    for (size_t r = 0; r < n; ++r)
        order[r] = entries[r].index;
    return true;
}

// Texts are sorted eight bytes at a time: each entry carries the eight
// bytes of its key at the depth being sorted (big-endian, so integer order
// is byte order) and how many bytes remain, 9 meaning more. Runs equal in
// both go one level deeper; runs whose keys ended are equal keys. Only the
// entries still tied touch their key's bytes again, so a level is a sort of
// 16-byte entries in one array rather than comparisons that chase pointers.
struct TextEntry {
    uint64_t chunk;
    uint32_t index;
    uint32_t tail;
};

constexpr uint32_t kMore = 9;

void loadChunk(TextEntry& entry, const FlowSortKeys& keys, size_t depth)
{
    const std::string_view key = keys.text(entry.index);
    const size_t remaining = key.size() > depth ? key.size() - depth : 0;
    unsigned char bytes[8] = {};
    std::memcpy(bytes, key.data() + std::min(depth, key.size()), std::min<size_t>(remaining, 8));
    uint64_t chunk;
    std::memcpy(&chunk, bytes, 8);
    if constexpr (std::endian::native == std::endian::little)
        chunk = __builtin_bswap64(chunk);
    entry.chunk = chunk;
    entry.tail = static_cast<uint32_t>(std::min<size_t>(remaining, kMore));
}

template <bool Ascending>
bool chunkBefore(const TextEntry& a, const TextEntry& b)
{
    if (a.chunk != b.chunk)
        return Ascending ? a.chunk < b.chunk : b.chunk < a.chunk;
    return Ascending ? a.tail < b.tail : b.tail < a.tail;
}

bool sameChunk(const TextEntry& a, const TextEntry& b)
{
    return a.chunk == b.chunk && a.tail == b.tail;
}

template <bool Ascending>
class TextOrdering {
public:
    TextOrdering(const FlowSortKeys& keys, const FlowSortControl& control)
        : keys_(keys), steps_(control, static_cast<double>(keys.size()))
    {
    }

    bool run(std::vector<int32_t>& order)
    {
        const size_t n = keys_.size();
        entries_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            entries_[i].index = static_cast<uint32_t>(i);
            loadChunk(entries_[i], keys_, 0);
        }
        pending_.push_back({0, n, 0});
        while (!pending_.empty()) {
            if (steps_.cancelled())
                return false;
            const Segment segment = pending_.back();
            pending_.pop_back();
            sortSegment(segment);
        }
        order.resize(n);
        for (size_t r = 0; r < n; ++r)
            order[r] = static_cast<int32_t>(entries_[r].index);
        return true;
    }

private:
    // Entries [begin, end) whose keys agree on their first `depth` bytes.
    struct Segment {
        size_t begin;
        size_t end;
        size_t depth;
    };

    static constexpr size_t kSmall = 16;

    TextEntry* at(size_t offset) { return entries_.data() + offset; }

    void sortSegment(const Segment& segment)
    {
        TextEntry* first = at(segment.begin);
        TextEntry* last = at(segment.end);
        if (last - first <= static_cast<ptrdiff_t>(kSmall)) {
            std::sort(first, last,
                      [&](const TextEntry& a, const TextEntry& b) { return fullBefore(a, b, segment.depth); });
            steps_.add(static_cast<double>(last - first));
            return;
        }
        // Long shared prefixes (a scheme, a host) cost a scan, not a sort.
        if (std::all_of(first + 1, last, [&](const TextEntry& e) { return sameChunk(e, *first); })) {
            settleRun(segment);
            return;
        }
        std::sort(first, last, chunkBefore<Ascending>);
        for (size_t runStart = segment.begin; runStart != segment.end;) {
            const TextEntry& head = entries_[runStart];
            const TextEntry* runEnd = std::find_if_not(at(runStart + 1), last,
                                                       [&](const TextEntry& e) { return sameChunk(e, head); });
            const auto end = static_cast<size_t>(runEnd - entries_.data());
            settleRun({runStart, end, segment.depth});
            runStart = end;
        }
    }

    // Entries equal in their bytes up to depth + 8.
    void settleRun(const Segment& run)
    {
        TextEntry* first = at(run.begin);
        TextEntry* last = at(run.end);
        if (last - first == 1) {
            steps_.add(1);
            return;
        }
        if (first->tail != kMore) {
            // The keys ended together: equal keys, ordered by number.
            std::sort(first, last, [&](const TextEntry& a, const TextEntry& b) { return tieBefore(a, b); });
            steps_.add(static_cast<double>(last - first));
            return;
        }
        for (TextEntry* entry = first; entry != last; ++entry)
            loadChunk(*entry, keys_, run.depth + 8);
        pending_.push_back({run.begin, run.end, run.depth + 8});
    }

    bool tieBefore(const TextEntry& a, const TextEntry& b) const
    {
        const int64_t x = keys_.number(a.index), y = keys_.number(b.index);
        if (x != y)
            return numberBefore<Ascending>(x, y);
        return a.index < b.index;
    }

    bool fullBefore(const TextEntry& a, const TextEntry& b, size_t depth) const
    {
        const std::string_view x = keys_.text(a.index), y = keys_.text(b.index);
        const int c = compareLiteralBytes(x.substr(std::min(depth, x.size())), y.substr(std::min(depth, y.size())));
        if (c != 0)
            return Ascending ? c < 0 : c > 0;
        return tieBefore(a, b);
    }

    const FlowSortKeys& keys_;
    Steps steps_;
    std::vector<TextEntry> entries_;
    std::vector<Segment> pending_;
};

} // namespace

std::optional<std::vector<int32_t>> orderFlowSortKeys(const FlowSortKeys& keys, bool ascending,
                                                      const FlowSortControl& control)
{
    std::vector<int32_t> order;
    bool finished;
    if (keys.kind() == FlowSortKeys::Kind::integer) {
        finished = ascending ? orderIntegers<true>(keys, order, control) : orderIntegers<false>(keys, order, control);
    } else if (ascending) {
        finished = TextOrdering<true>(keys, control).run(order);
    } else {
        finished = TextOrdering<false>(keys, control).run(order);
    }
    if (!finished)
        return std::nullopt;
    if (control.progress)
        control.progress(1.0);
    return order;
}

} // namespace vardun
