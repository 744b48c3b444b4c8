#pragma once

// The bytes a hex view shows: a byte array built from memory slices. A slice
// wraps memory it shares with its owner (the engine's body buffer, a
// QByteArray, a mapped file) and never copies it; an array is a list of
// slices, so building one over a body of any size reads none of its bytes.
// Arrays and slices are values: copies share the memory, which stays alive
// until the last copy is gone (on any thread), so a copy may be searched on
// another thread while the view shows the original.

#include <QByteArray>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class EngineBytes;

// A run of bytes: `location` and `length`, both 0 or more.
struct HexRange {
    qint64 location = 0;
    qint64 length = 0;

    qint64 end() const { return location + length; }
    bool contains(qint64 index) const { return index >= location && index < end(); }
    bool operator==(const HexRange&) const = default;
};

class HexMemorySlice {
public:
    HexMemorySlice() = default;

    // Wraps `length` bytes at `data`, kept alive by `owner`; no copy.
    static HexMemorySlice wrapping(std::shared_ptr<const void> owner, const char* data, qint64 length);
    // Wraps the engine's buffer; no copy.
    static HexMemorySlice wrapping(const EngineBytes& bytes);
    // Holds the bytes of a byte buffer (QByteArray shares them: no copy
    // unless the buffer is later written to).
    static HexMemorySlice holding(QByteArray bytes);

    const char* data() const { return data_; }
    qint64 length() const { return length_; }
    bool isEmpty() const { return length_ == 0; }

    // The bytes of `range` (clamped to the slice), sharing the memory.
    HexMemorySlice subslice(HexRange range) const;

private:
    std::shared_ptr<const void> owner_;
    const char* data_ = nullptr;
    qint64 length_ = 0;
};

class HexByteArray {
public:
    HexByteArray() = default;
    // An array of one slice (none when it is empty).
    explicit HexByteArray(HexMemorySlice slice);

    qint64 length() const { return length_; }
    bool isEmpty() const { return length_ == 0; }
    size_t sliceCount() const { return pieces_.size(); }

    // Replaces the bytes of `range` (clamped to the array) with `slice`.
    // Insert: a range of length 0; delete: an empty slice.
    void insertSlice(const HexMemorySlice& slice, HexRange range);

    // Copies the bytes of `range`, clamped to the array, into `out`, which
    // holds at least that many bytes; answers how many were copied.
    qint64 copyBytes(char* out, HexRange range) const;
    // The bytes of `range`, copied; clamped to the array.
    QByteArray bytes(HexRange range) const;

    // Where `needle` occurs with its first byte inside `range`, the nearest
    // to the range's start (forwards) or end (backwards). A match may run past
    // the end of `range` (up to the end of the array): a range that ends at
    // the caret still finds a match that straddles the caret. Nothing for an
    // empty needle, no match, or when `cancelled` turned true; the search
    // looks at it between blocks of about 1 MiB.
    std::optional<qint64> indexOf(const QByteArray& needle, HexRange range, bool forwards,
                                  const std::atomic<bool>* cancelled = nullptr) const;

    // The array's bytes as one pointer for `range` (clamped): into the slice
    // when the range lies inside one, else copied into `scratch`.
    const char* contiguousBytes(HexRange range, QByteArray& scratch) const;

private:
    struct Piece {
        qint64 start; // Offset of the slice's first byte in the array.
        HexMemorySlice slice;
    };
    // The piece holding `offset` (offset < length).
    size_t pieceIndexAt(qint64 offset) const;
    void renumber();

    std::vector<Piece> pieces_;
    qint64 length_ = 0;
};

} // namespace vardun
