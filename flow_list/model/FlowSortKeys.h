#pragma once

// The sort keys of a list of flows for one column, read once per flow into
// arrays parallel to the flows, and the order computed from them. Reading
// touches flows, so it runs on the main thread, but for the columns whose
// keys come from what never changes in a flow once listed (see
// FlowSortKeyReader::readsOnAnyThread()); ordering reads only the arrays and
// may run on any thread.

#include "flow_list/model/FlowListColumn.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardun {

class Flow;

// Entry i: the key and the number of flow i. Every column's key is one of
// two kinds: a signed integer (numbers, codes, enumerations by declaration
// position, times and durations in nanoseconds, sizes) or a text held as
// its UTF-8 bytes, compared in the engine's string order.
class FlowSortKeys {
public:
    enum class Kind { integer, text };

    explicit FlowSortKeys(Kind kind) : kind_(kind) {}

    Kind kind() const { return kind_; }
    size_t size() const { return numbers_.size(); }
    void reserve(size_t count, size_t textBytes = 0);

    int64_t number(size_t i) const { return numbers_[i]; }
    int64_t integer(size_t i) const { return integers_[i]; }
    std::string_view text(size_t i) const
    {
        const size_t begin = i == 0 ? 0 : textEnds_[i - 1];
        return std::string_view(textBytes_).substr(begin, textEnds_[i] - begin);
    }

    void appendInteger(int64_t number, int64_t key)
    {
        numbers_.push_back(number);
        integers_.push_back(key);
    }
    // `write` appends the key's bytes to the string it is given.
    template <class Write>
    void appendText(int64_t number, Write&& write)
    {
        numbers_.push_back(number);
        write(textBytes_);
        textEnds_.push_back(textBytes_.size());
    }
    // An entry that sorts as the smallest key with number 0.
    void appendBlank();
    // Entry i of `other` (of the same kind) as the next entry.
    void appendEntry(const FlowSortKeys& other, size_t i);
    // Every entry of `other` (of the same kind), in its order.
    void appendAll(const FlowSortKeys& other);

    size_t textByteCount() const { return textBytes_.size(); }
    // Gives back what growing left unused: kept keys live as long as the sort.
    void shrinkToFit();
    // The heap the arrays hold (capacity, not size).
    size_t heapBytes() const;

private:
    Kind kind_;
    std::vector<int64_t> numbers_;
    std::vector<int64_t> integers_;
    std::string textBytes_;
    std::vector<uint64_t> textEnds_; // key i ends here; it starts where key i - 1 ends
};

// How one column's key is read from a flow. The column is looked at once,
// here; reading a flow then dispatches on nothing.
class FlowSortKeyReader {
public:
    explicit FlowSortKeyReader(const FlowListColumn& column);

    FlowSortKeys::Kind kind() const { return kind_; }
    // Whether read() may run on any thread for this column: the Full URL,
    // whose key is the engine's text of the request's URL, fixed once the
    // flow is made (the flow's number is given before it is listed). Any
    // other column reads what the main thread changes.
    bool readsOnAnyThread() const { return schemeFirst_; }
    // Appends the flow's key and number to `keys`. Returns whether the key
    // is settled: nothing can change it any more (the Full URL's at once;
    // others once the flow is complete, but notes never are: the user edits
    // them; a location is once the lookup found one). Main thread, but see
    // readsOnAnyThread().
    bool read(const Flow& flow, FlowSortKeys& keys) const;
    // Asks the memory for what reading these flows' keys will touch, level
    // by level (the flow, its messages, their bodies and the URL), so that
    // a level's misses overlap instead of following one another flow after
    // flow: a million flows lie over gigabytes. Reads nothing else; the
    // keys are read by read(). On the thread that calls read().
    void prefetch(const std::shared_ptr<Flow>* flows, size_t count) const;
    void prefetch(const Flow* const* flows, size_t count) const;

private:
    FlowSortKeys::Kind kind_ = FlowSortKeys::Kind::integer;
    int64_t (*integer_)(const Flow&) = nullptr;
    std::optional<QString> (*text_)(const Flow&, const FlowListCustomColumn*) = nullptr;
    bool schemeFirst_ = false; // the Full URL key

    template <class FlowPointer>
    void prefetchLevels(const FlowPointer* flows, size_t count) const;
    FlowListColumn::Case case_ = FlowListColumn::Case::number;
    std::shared_ptr<FlowListCustomColumn> custom_;
};

// Lets a long ordering stop early and tell how far it is. Both are looked
// at between steps, from the thread that orders.
struct FlowSortControl {
    const std::atomic<bool>* cancelled = nullptr;
    // The fraction of the ordering done, 0 to 1; called now and then.
    std::function<void(double)> progress;
};

// The display order of the entries: element r is the index of the entry
// shown in row r. Ascending: by key, equal keys by number; descending: the
// exact mirror; entries equal in both keep their index order, as a stable
// sort leaves them. None when cancelled.
std::optional<std::vector<int32_t>> orderFlowSortKeys(const FlowSortKeys& keys, bool ascending,
                                                      const FlowSortControl& control = {});

} // namespace vardun
