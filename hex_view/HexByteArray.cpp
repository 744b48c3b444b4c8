#include "hex_view/HexByteArray.h"

#include "core/handles/EngineBytes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vardun {

namespace {

// Start positions looked at between two checks of the cancel flag: about a
// millisecond of memmem on this machine's memory.
constexpr qint64 kSearchBlock = qint64(1) << 20;

HexRange clamped(HexRange range, qint64 length)
{
    const qint64 location = std::clamp<qint64>(range.location, 0, length);
    const qint64 end = std::clamp<qint64>(range.end(), location, length);
    return {location, end - location};
}

std::optional<qint64> findForward(const char* haystack, qint64 length, const QByteArray& needle)
{
    const void* hit = ::memmem(haystack, size_t(length), needle.constData(), size_t(needle.size()));
    if (!hit)
        return std::nullopt;
    return static_cast<const char*>(hit) - haystack;
}

// Horspool run from the end: at each alignment the window's first byte
// decides the shift, the distance to that byte's first occurrence in the
// needle after its own first byte.
std::optional<qint64> findBackward(const char* haystack, qint64 length, const QByteArray& needle)
{
    const qint64 n = needle.size();
    if (n > length)
        return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(needle.constData());
    const auto* h = reinterpret_cast<const unsigned char*>(haystack);
    if (n == 1) {
        const void* hit = ::memrchr(haystack, p[0], size_t(length));
        if (!hit)
            return std::nullopt;
        return static_cast<const char*>(hit) - haystack;
    }
    std::array<qint64, 256> shift;
    shift.fill(n);
    for (qint64 j = n - 1; j >= 1; --j)
        shift[p[j]] = j;
    for (qint64 pos = length - n; pos >= 0; pos -= shift[h[pos]]) {
        if (h[pos] == p[0] && std::memcmp(h + pos + 1, p + 1, size_t(n - 1)) == 0)
            return pos;
    }
    return std::nullopt;
}

} // namespace

HexMemorySlice HexMemorySlice::wrapping(std::shared_ptr<const void> owner, const char* data, qint64 length)
{
    HexMemorySlice slice;
    if (!data || length <= 0)
        return slice;
    slice.owner_ = std::move(owner);
    slice.data_ = data;
    slice.length_ = length;
    return slice;
}

HexMemorySlice HexMemorySlice::wrapping(const EngineBytes& bytes)
{
    auto held = std::make_shared<const EngineBytes>(bytes);
    return wrapping(held, held->data(), held->size());
}

HexMemorySlice HexMemorySlice::holding(QByteArray bytes)
{
    auto held = std::make_shared<const QByteArray>(std::move(bytes));
    return wrapping(held, held->constData(), held->size());
}

HexMemorySlice HexMemorySlice::subslice(HexRange range) const
{
    const HexRange inside = clamped(range, length_);
    return wrapping(owner_, data_ + inside.location, inside.length);
}

HexByteArray::HexByteArray(HexMemorySlice slice)
{
    if (!slice.isEmpty()) {
        length_ = slice.length();
        pieces_.push_back({0, std::move(slice)});
    }
}

size_t HexByteArray::pieceIndexAt(qint64 offset) const
{
    auto after = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                  [](qint64 value, const Piece& piece) { return value < piece.start; });
    return size_t(after - pieces_.begin()) - 1;
}

void HexByteArray::renumber()
{
    qint64 start = 0;
    for (Piece& piece : pieces_) {
        piece.start = start;
        start += piece.slice.length();
    }
    length_ = start;
}

void HexByteArray::insertSlice(const HexMemorySlice& slice, HexRange range)
{
    const HexRange replaced = clamped(range, length_);
    std::vector<Piece> pieces;
    pieces.reserve(pieces_.size() + 2);
    bool inserted = false;
    auto insertOnce = [&] {
        if (!inserted && !slice.isEmpty())
            pieces.push_back({0, slice});
        inserted = true;
    };
    for (const Piece& piece : pieces_) {
        const qint64 start = piece.start;
        const qint64 end = start + piece.slice.length();
        if (end <= replaced.location) {
            pieces.push_back(piece);
            continue;
        }
        if (start < replaced.location)
            pieces.push_back({0, piece.slice.subslice({0, replaced.location - start})});
        insertOnce();
        if (end > replaced.end()) {
            const qint64 from = std::max(start, replaced.end());
            pieces.push_back({0, piece.slice.subslice({from - start, end - from})});
        }
    }
    insertOnce();
    pieces_ = std::move(pieces);
    renumber();
}

qint64 HexByteArray::copyBytes(char* out, HexRange range) const
{
    const HexRange wanted = clamped(range, length_);
    if (wanted.length == 0)
        return 0;
    qint64 copied = 0;
    for (size_t i = pieceIndexAt(wanted.location); i < pieces_.size() && copied < wanted.length; ++i) {
        const Piece& piece = pieces_[i];
        const qint64 from = wanted.location + copied - piece.start;
        const qint64 count = std::min(piece.slice.length() - from, wanted.length - copied);
        std::memcpy(out + copied, piece.slice.data() + from, size_t(count));
        copied += count;
    }
    return copied;
}

QByteArray HexByteArray::bytes(HexRange range) const
{
    const HexRange wanted = clamped(range, length_);
    QByteArray out(wanted.length, Qt::Uninitialized);
    copyBytes(out.data(), wanted);
    return out;
}

const char* HexByteArray::contiguousBytes(HexRange range, QByteArray& scratch) const
{
    const HexRange wanted = clamped(range, length_);
    if (wanted.length > 0) {
        const Piece& piece = pieces_[pieceIndexAt(wanted.location)];
        if (wanted.end() <= piece.start + piece.slice.length())
            return piece.slice.data() + (wanted.location - piece.start);
    }
    scratch.resize(wanted.length);
    copyBytes(scratch.data(), wanted);
    return scratch.constData();
}

std::optional<qint64> HexByteArray::indexOf(const QByteArray& needle, HexRange range, bool forwards,
                                            const std::atomic<bool>* cancelled) const
{
    const qint64 n = needle.size();
    if (n == 0 || n > length_)
        return std::nullopt;
    // The starts that leave room for the whole needle before the array's end.
    const HexRange starts = clamped(range, length_ - n + 1);
    if (starts.length == 0)
        return std::nullopt;
    QByteArray scratch;
    auto search = [&](qint64 from, qint64 to) -> std::optional<qint64> {
        const HexRange window {from, to - from + n - 1};
        const char* bytes = contiguousBytes(window, scratch);
        const auto hit = forwards ? findForward(bytes, window.length, needle)
                                  : findBackward(bytes, window.length, needle);
        if (!hit)
            return std::nullopt;
        return from + *hit;
    };
    auto isCancelled = [cancelled] { return cancelled && cancelled->load(std::memory_order_relaxed); };
    if (forwards) {
        for (qint64 from = starts.location; from < starts.end(); from += kSearchBlock) {
            if (isCancelled())
                return std::nullopt;
            if (auto hit = search(from, std::min(starts.end(), from + kSearchBlock)))
                return hit;
        }
    } else {
        for (qint64 to = starts.end(); to > starts.location; to -= kSearchBlock) {
            if (isCancelled())
                return std::nullopt;
            if (auto hit = search(std::max(starts.location, to - kSearchBlock), to))
                return hit;
        }
    }
    return std::nullopt;
}

} // namespace vardun
