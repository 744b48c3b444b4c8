#include "body/ContentDecoder.h"

#include "ffi/Boundary.h"
#include "text/StringOrder.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>

namespace ostra {

namespace {

// Each stage owns one buffer of this size; a chain costs a few of them plus
// the codecs' own windows, whatever the size of the data.
constexpr size_t kChunkBytes = 32 * 1024;

// Intermediate stages stop this far past the output limit: their output is
// still compressed and normally shorter than the final output, so reaching
// this bound means the final output would pass the limit too, and it bounds
// the work a bomb hidden inside a chain can cause.
constexpr size_t kIntermediateSlackBytes = 1024 * 1024;

// 8 MiB, the largest zstd window HTTP senders may use (RFC 9659) and what
// browsers accept; it bounds the decoder's own memory.
constexpr int kZstdWindowLogMax = 23;

enum class Status { Running, Complete, Early, Capped };

class Source {
public:
    virtual ~Source() = default;
    // The next piece of data, valid until the next call; empty at the end.
    virtual std::span<const uint8_t> pull() = 0;
};

class MemorySource final : public Source {
public:
    explicit MemorySource(std::string_view data) : rest_(data) {}

    std::span<const uint8_t> pull() override
    {
        // zlib counts its input in 32-bit units.
        const size_t n = std::min<size_t>(rest_.size(), size_t {1} << 30);
        std::span<const uint8_t> piece(reinterpret_cast<const uint8_t*>(rest_.data()), n);
        rest_.remove_prefix(n);
        return piece;
    }

private:
    std::string_view rest_;
};

// One coding undone: pulls encoded pieces from upstream, hands out decoded
// pieces from its own buffer, and stops after `cap` bytes of output.
class Stage : public Source {
public:
    Stage(Source& upstream, size_t cap, const char* name)
        : upstream_(upstream), cap_(cap), name_(name), buffer_(std::make_unique<uint8_t[]>(kChunkBytes))
    {
    }

    std::span<const uint8_t> pull() final
    {
        if (status_ != Status::Running)
            return {};
        if (produced_ == cap_) {
            // One byte more tells a stream that ends exactly at the cap from
            // one that goes on.
            uint8_t probe = 0;
            if (decode(&probe, 1) == 1)
                status_ = Status::Capped;
            return {};
        }
        const size_t n = decode(buffer_.get(), std::min(kChunkBytes, cap_ - produced_));
        produced_ += n;
        return {buffer_.get(), n};
    }

    Status status() const { return status_; }

protected:
    // Writes up to `room` (> 0) bytes to `out` and answers how many; answers
    // fewer only once it has set `status_` to the way the stream ended.
    virtual size_t decode(uint8_t* out, size_t room) = 0;

    // Makes `in_` non-empty unless the input is exhausted.
    bool refill()
    {
        if (in_.empty())
            in_ = upstream_.pull();
        return !in_.empty();
    }

    // Makes at least `n` bytes (or all that is left) readable at `in_`,
    // copying when they straddle upstream pieces.
    void gather(size_t n)
    {
        if (!refill() || in_.size() >= n)
            return;
        carry_.assign(in_.begin(), in_.end());
        in_ = {};
        while (carry_.size() < n && refill()) {
            carry_.insert(carry_.end(), in_.begin(), in_.end());
            in_ = {};
        }
        in_ = carry_;
    }

    [[noreturn]] void fail(std::string_view detail) const
    {
        throw EngineFailure("invalid " + std::string(name_) + " data: " + std::string(detail));
    }

    std::span<const uint8_t> in_;
    Status status_ = Status::Running;

private:
    Source& upstream_;
    size_t cap_;
    size_t produced_ = 0;
    const char* name_;
    std::unique_ptr<uint8_t[]> buffer_;
    std::vector<uint8_t> carry_;
};

class ZlibStage final : public Stage {
public:
    enum class Wrapper { Gzip, Deflate };

    ZlibStage(Source& upstream, size_t cap, Wrapper wrapper)
        : Stage(upstream, cap, wrapper == Wrapper::Gzip ? "gzip" : "deflate"), wrapper_(wrapper)
    {
    }

    ~ZlibStage() override
    {
        if (initialized_)
            inflateEnd(&z_);
    }

private:
    size_t decode(uint8_t* out, size_t room) override
    {
        if (!initialized_ && !start())
            return 0;
        size_t produced = 0;
        while (produced < room) {
            if (streamEnded_) {
                // Only gzip goes on, and only when another member follows;
                // anything else after the end is ignored.
                if (wrapper_ == Wrapper::Deflate || !refill() || in_[0] != 0x1f) {
                    status_ = Status::Complete;
                    break;
                }
                inflateReset(&z_);
                streamEnded_ = false;
            }
            if (!refill()) {
                status_ = Status::Early;
                break;
            }
            z_.next_in = const_cast<Bytef*>(in_.data());
            z_.avail_in = static_cast<uInt>(in_.size());
            z_.next_out = out + produced;
            z_.avail_out = static_cast<uInt>(room - produced);
            const int rc = inflate(&z_, Z_NO_FLUSH);
            in_ = in_.subspan(in_.size() - z_.avail_in);
            produced = room - z_.avail_out;
            switch (rc) {
            case Z_OK:
            case Z_BUF_ERROR: // no progress possible: input or output ran out
                break;
            case Z_STREAM_END:
                streamEnded_ = true;
                break;
            case Z_NEED_DICT:
                fail("needs a preset dictionary");
            case Z_MEM_ERROR:
                throw std::bad_alloc();
            default:
                fail(z_.msg ? z_.msg : "corrupt stream");
            }
        }
        return produced;
    }

    bool start()
    {
        int windowBits = 16 + MAX_WBITS; // gzip header and trailer only
        if (wrapper_ == Wrapper::Deflate) {
            gather(2);
            windowBits = hasZlibHeader() ? MAX_WBITS : -MAX_WBITS;
        } else {
            refill();
        }
        if (in_.empty()) {
            status_ = Status::Complete;
            return false;
        }
        const int rc = inflateInit2(&z_, windowBits);
        if (rc == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (rc != Z_OK)
            fail("decoder failed to start");
        initialized_ = true;
        return true;
    }

    // "deflate" means zlib-wrapped data, but servers send raw deflate often
    // enough that browsers take both; a valid zlib header (deflate method,
    // window up to 32 KiB, check bits) tells them apart.
    bool hasZlibHeader() const
    {
        if (in_.size() < 2)
            return false;
        const unsigned cmf = in_[0];
        const unsigned flg = in_[1];
        return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
    }

    Wrapper wrapper_;
    z_stream z_ {};
    bool initialized_ = false;
    bool streamEnded_ = false;
};

class BrotliStage final : public Stage {
public:
    BrotliStage(Source& upstream, size_t cap)
        : Stage(upstream, cap, "br"), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr))
    {
        if (!state_)
            throw std::bad_alloc();
    }

    ~BrotliStage() override { BrotliDecoderDestroyInstance(state_); }

private:
    size_t decode(uint8_t* out, size_t room) override
    {
        if (!started_) {
            if (!refill()) {
                status_ = Status::Complete;
                return 0;
            }
            started_ = true;
        }
        size_t produced = 0;
        while (produced < room) {
            size_t availIn = in_.size();
            const uint8_t* nextIn = in_.data();
            size_t availOut = room - produced;
            uint8_t* nextOut = out + produced;
            const auto rc = BrotliDecoderDecompressStream(state_, &availIn, &nextIn, &availOut, &nextOut, nullptr);
            in_ = in_.subspan(in_.size() - availIn);
            produced = room - availOut;
            if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
                status_ = Status::Complete; // bytes after the stream are ignored
                break;
            }
            if (rc == BROTLI_DECODER_RESULT_ERROR)
                fail(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_)));
            if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && !refill()) {
                status_ = Status::Early;
                break;
            }
        }
        return produced;
    }

    BrotliDecoderState* state_; // Owned.
    bool started_ = false;
};

class ZstdStage final : public Stage {
public:
    ZstdStage(Source& upstream, size_t cap) : Stage(upstream, cap, "zstd"), context_(ZSTD_createDCtx())
    {
        if (!context_)
            throw std::bad_alloc();
        ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kZstdWindowLogMax);
    }

    ~ZstdStage() override { ZSTD_freeDCtx(context_); }

private:
    size_t decode(uint8_t* out, size_t room) override
    {
        if (!started_) {
            if (!refill()) {
                status_ = Status::Complete;
                return 0;
            }
            started_ = true;
        }
        ZSTD_outBuffer output {out, room, 0};
        while (output.pos < room) {
            ZSTD_inBuffer input {in_.data(), in_.size(), 0};
            const size_t rc = ZSTD_decompressStream(context_, &output, &input);
            if (ZSTD_isError(rc))
                fail(ZSTD_getErrorName(rc));
            in_ = in_.subspan(input.pos);
            // 0: a frame ended and all of it was flushed. Further frames
            // (concatenated) are decoded as they come.
            frameDone_ = rc == 0;
            if (in_.empty() && output.pos < room && !refill()) {
                status_ = frameDone_ ? Status::Complete : Status::Early;
                break;
            }
        }
        return output.pos;
    }

    ZSTD_DCtx* context_; // Owned.
    bool started_ = false;
    bool frameDone_ = false;
};

std::string_view trimmed(std::string_view s)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Appends without ever holding more than `limit` bytes of capacity (the
// caller never passes more than that in total; tiny limits may round up to a
// few dozen bytes). libstdc++ rounds a reserve below twice the old capacity
// up to twice it, so a step that must stop short of doubling goes through a
// fresh string.
void appendCapped(std::string& out, std::span<const uint8_t> piece, size_t limit)
{
    const size_t need = out.size() + piece.size();
    const size_t capacity = out.capacity();
    if (need > capacity) {
        const size_t doubled = capacity > std::numeric_limits<size_t>::max() / 2 ? std::numeric_limits<size_t>::max()
                                                                                 : capacity * 2;
        const size_t want = std::min(std::max(need, doubled), limit);
        if (want < doubled) {
            std::string bigger;
            bigger.reserve(want);
            bigger.append(out);
            out.swap(bigger);
        } else {
            out.reserve(want);
        }
    }
    out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
}

} // namespace

ContentDecoder::ContentDecoder(std::string_view contentEncoding)
{
    size_t count = 0;
    while (!contentEncoding.empty()) {
        const size_t comma = contentEncoding.find(',');
        const std::string_view written = trimmed(contentEncoding.substr(0, comma));
        contentEncoding.remove_prefix(comma == std::string_view::npos ? contentEncoding.size() : comma + 1);
        if (written.empty())
            continue;
        const std::string name = asciiLower(written);
        Coding coding;
        if (name == "identity")
            continue;
        if (name == "gzip" || name == "x-gzip")
            coding = Coding::Gzip;
        else if (name == "deflate")
            coding = Coding::Deflate;
        else if (name == "br")
            coding = Coding::Brotli;
        else if (name == "zstd")
            coding = Coding::Zstd;
        else
            throw EngineFailure("unsupported content encoding: " + std::string(written));
        codings_.insert(codings_.begin(), coding);
        ++count;
    }
    if (count > kMaxContentCodings)
        throw EngineFailure("too many content encodings: " + std::to_string(count));
}

DecodedContent ContentDecoder::decode(std::string_view encoded, size_t outputLimit) const
{
    DecodedContent result;
    MemorySource memory(encoded);
    std::vector<std::unique_ptr<Stage>> stages;
    Source* upstream = &memory;
    const size_t intermediateCap = outputLimit > std::numeric_limits<size_t>::max() - kIntermediateSlackBytes
        ? std::numeric_limits<size_t>::max()
        : outputLimit + kIntermediateSlackBytes;
    for (size_t i = 0; i < codings_.size(); ++i) {
        const size_t cap = i + 1 == codings_.size() ? outputLimit : intermediateCap;
        std::unique_ptr<Stage> stage;
        switch (codings_[i]) {
        case Coding::Gzip:
            stage = std::make_unique<ZlibStage>(*upstream, cap, ZlibStage::Wrapper::Gzip);
            break;
        case Coding::Deflate:
            stage = std::make_unique<ZlibStage>(*upstream, cap, ZlibStage::Wrapper::Deflate);
            break;
        case Coding::Brotli:
            stage = std::make_unique<BrotliStage>(*upstream, cap);
            break;
        case Coding::Zstd:
            stage = std::make_unique<ZstdStage>(*upstream, cap);
            break;
        }
        upstream = stage.get();
        stages.push_back(std::move(stage));
    }

    if (stages.empty()) {
        const size_t n = std::min(encoded.size(), outputLimit);
        result.bytes.assign(encoded.substr(0, n));
        result.truncated = n < encoded.size();
        return result;
    }

    for (auto piece = upstream->pull(); !piece.empty(); piece = upstream->pull())
        appendCapped(result.bytes, piece, outputLimit);
    for (const auto& stage : stages) {
        result.truncated = result.truncated || stage->status() == Status::Capped;
        result.incomplete = result.incomplete || stage->status() == Status::Early;
    }
    if (result.truncated)
        result.incomplete = false;
    return result;
}

DecodedContent decodeContent(std::string_view encoded, std::string_view contentEncoding, size_t outputLimit)
{
    return ContentDecoder(contentEncoding).decode(encoded, outputLimit);
}

} // namespace ostra
