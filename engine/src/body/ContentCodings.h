#pragma once

// The content codings undone for both readers of coded bodies: the whole
// body at once (ContentDecoder) and a body as it arrives
// (IncrementalContentDecoder). One chain of push stages serves both; a
// whole body is pushed in one go and then finished.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostra {

enum class ContentCoding { gzip, deflate, brotli, zstd };

constexpr size_t kMaxContentCodings = 8;

// The codings a Content-Encoding value names, in the order they are undone
// (right to left); identity and empty elements left out, names
// case-insensitive. Throws EngineFailure "unsupported content encoding:
// <name>" or "too many content encodings: <n>".
std::vector<ContentCoding> parseContentEncoding(std::string_view contentEncoding);

// A callable borrowed for the length of a call: no allocation, unlike
// std::function, on a path taken for every 32 KiB of output.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
        FunctionRef(F&& f) // NOLINT: converts like std::function
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f))))
        , call_([](void* object, Args... args) -> R {
            return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        })
    {
    }

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

class DecodeStage;

// Codings undone one after the other as encoded bytes come. Output stops at
// `outputLimit` bytes and every intermediate stage a little past it, so a
// bomb costs bounded memory and work. Each stage keeps one 32 KiB buffer and
// its codec's window; decoded pieces are handed on at once.
class DecodingChain {
public:
    using Sink = FunctionRef<void(std::span<const uint8_t>)>;
    enum class End { complete, early, capped };

    DecodingChain(const std::vector<ContentCoding>& codings, size_t outputLimit);
    ~DecodingChain();
    DecodingChain(const DecodingChain&) = delete;
    DecodingChain& operator=(const DecodingChain&) = delete;

    // Decodes `encoded` and hands every decoded piece to `sink` before it
    // returns. Throws EngineFailure "invalid <coding> data: <detail>" on
    // corrupt data (what decoded before it in this call was handed on).
    void push(std::span<const uint8_t> encoded, Sink sink);
    // The encoded data ended: hands on what was held back and tells how the
    // streams ended. capped: output went past the limit; early: the data
    // stopped before a coding said it was complete.
    End finish(Sink sink);

    // Nothing more can come out: a stream ended for good or the limit was
    // reached.
    bool isDone() const;
    bool isCapped() const;

private:
    bool pushInto(size_t index, std::span<const uint8_t> bytes, Sink sink);

    std::vector<std::unique_ptr<DecodeStage>> stages_; // in the order they are undone
};

} // namespace ostra
