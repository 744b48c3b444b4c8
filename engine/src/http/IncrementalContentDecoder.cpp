#include "http/IncrementalContentDecoder.h"

#include "body/ContentDecoder.h"
#include "ffi/Boundary.h"
#include "text/StringOrder.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <limits>
#include <new>
#include <string>

namespace ostra::http {

namespace {

constexpr size_t kChunkBytes = 32 * 1024;
// Intermediate output is still coded, so it stays below the final output;
// a stage this far past the limit means the final output would pass it.
constexpr size_t kIntermediateSlackBytes = 1024 * 1024;
// The largest zstd window senders may use (RFC 9659), as ContentDecoder.
constexpr int kZstdWindowLogMax = 23;

using Emit = std::function<void(std::span<const uint8_t>)>;

} // namespace

// One coding undone. push() hands decoded pieces to `emit` and throws
// EngineFailure on corrupt data.
class IncrementalContentDecoder::Stage {
public:
    Stage(size_t cap, const char* name) : cap_(cap), name_(name), buffer_(std::make_unique<uint8_t[]>(kChunkBytes)) {}
    virtual ~Stage() = default;

    virtual void push(std::span<const uint8_t> in, const Emit& emit) = 0;

    // No more output can come, whatever follows.
    bool isDone() const { return done_ || capped_; }
    bool isCapped() const { return capped_; }

protected:
    // Hands on `n` bytes of the buffer; false once the cap is reached.
    bool emitBuffer(size_t n, const Emit& emit)
    {
        if (n == 0)
            return !capped_;
        if (produced_ + n > cap_) {
            n = cap_ - produced_;
            capped_ = true;
        }
        produced_ += n;
        if (n)
            emit({buffer_.get(), n});
        return !capped_;
    }

    [[noreturn]] void fail(std::string_view detail) const
    {
        throw EngineFailure("invalid " + std::string(name_) + " data: " + std::string(detail));
    }

    uint8_t* buffer() const { return buffer_.get(); }

    bool done_ = false;

private:
    size_t cap_;
    size_t produced_ = 0;
    bool capped_ = false;
    const char* name_;
    std::unique_ptr<uint8_t[]> buffer_;
};

namespace {

class ZlibStage final : public IncrementalContentDecoder::Stage {
public:
    enum class Wrapper { Gzip, Deflate };

    ZlibStage(size_t cap, Wrapper wrapper) : Stage(cap, wrapper == Wrapper::Gzip ? "gzip" : "deflate"), wrapper_(wrapper) {}

    ~ZlibStage() override
    {
        if (initialized_)
            inflateEnd(&z_);
    }

    void push(std::span<const uint8_t> in, const Emit& emit) override
    {
        if (!initialized_) {
            // Raw deflate or zlib-wrapped: the first two bytes tell.
            header_.insert(header_.end(), in.begin(), in.end());
            if (wrapper_ == Wrapper::Deflate && header_.size() < 2)
                return;
            if (header_.empty())
                return;
            start();
            std::vector<uint8_t> first;
            first.swap(header_);
            run(first, emit);
            return;
        }
        run(in, emit);
    }

private:
    void start()
    {
        int windowBits = 16 + MAX_WBITS;
        if (wrapper_ == Wrapper::Deflate) {
            const unsigned cmf = header_[0];
            const unsigned flg = header_[1];
            const bool zlib = (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
            windowBits = zlib ? MAX_WBITS : -MAX_WBITS;
        }
        const int rc = inflateInit2(&z_, windowBits);
        if (rc == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (rc != Z_OK)
            fail("decoder failed to start");
        initialized_ = true;
    }

    void run(std::span<const uint8_t> in, const Emit& emit)
    {
        while (!isDone()) {
            if (streamEnded_) {
                // Only another gzip member goes on; anything else is ignored.
                if (in.empty())
                    return;
                if (wrapper_ == Wrapper::Deflate || in[0] != 0x1f) {
                    done_ = true;
                    return;
                }
                inflateReset(&z_);
                streamEnded_ = false;
            }
            // zlib counts in 32-bit units.
            const size_t take = std::min<size_t>(in.size(), size_t {1} << 30);
            z_.next_in = const_cast<Bytef*>(in.data());
            z_.avail_in = static_cast<uInt>(take);
            z_.next_out = buffer();
            z_.avail_out = static_cast<uInt>(kChunkBytes);
            const int rc = inflate(&z_, Z_NO_FLUSH);
            in = in.subspan(take - z_.avail_in);
            const size_t produced = kChunkBytes - z_.avail_out;
            switch (rc) {
            case Z_OK:
            case Z_BUF_ERROR:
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
            if (!emitBuffer(produced, emit))
                return;
            // Input used up and the output buffer not full: wait for more.
            if (!streamEnded_ && in.empty() && produced < kChunkBytes)
                return;
            if (!streamEnded_ && produced == 0 && rc == Z_BUF_ERROR)
                return;
        }
    }

    Wrapper wrapper_;
    z_stream z_ {};
    bool initialized_ = false;
    bool streamEnded_ = false;
    std::vector<uint8_t> header_;
};

class BrotliStage final : public IncrementalContentDecoder::Stage {
public:
    explicit BrotliStage(size_t cap) : Stage(cap, "br"), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr))
    {
        if (!state_)
            throw std::bad_alloc();
    }

    ~BrotliStage() override { BrotliDecoderDestroyInstance(state_); }

    void push(std::span<const uint8_t> in, const Emit& emit) override
    {
        size_t availIn = in.size();
        const uint8_t* nextIn = in.data();
        while (!isDone()) {
            size_t availOut = kChunkBytes;
            uint8_t* nextOut = buffer();
            const auto rc = BrotliDecoderDecompressStream(state_, &availIn, &nextIn, &availOut, &nextOut, nullptr);
            if (rc == BROTLI_DECODER_RESULT_ERROR)
                fail(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_)));
            if (!emitBuffer(kChunkBytes - availOut, emit))
                return;
            if (rc == BROTLI_DECODER_RESULT_SUCCESS)
                done_ = true; // bytes after the stream are ignored
            else if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
                return;
        }
    }

private:
    BrotliDecoderState* state_; // Owned.
};

class ZstdStage final : public IncrementalContentDecoder::Stage {
public:
    explicit ZstdStage(size_t cap) : Stage(cap, "zstd"), context_(ZSTD_createDCtx())
    {
        if (!context_)
            throw std::bad_alloc();
        ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kZstdWindowLogMax);
    }

    ~ZstdStage() override { ZSTD_freeDCtx(context_); }

    void push(std::span<const uint8_t> in, const Emit& emit) override
    {
        ZSTD_inBuffer input {in.data(), in.size(), 0};
        while (!isDone()) {
            ZSTD_outBuffer output {buffer(), kChunkBytes, 0};
            const size_t rc = ZSTD_decompressStream(context_, &output, &input);
            if (ZSTD_isError(rc))
                fail(ZSTD_getErrorName(rc));
            if (!emitBuffer(output.pos, emit))
                return;
            // Everything taken and flushed: wait for more (frames may follow).
            if (input.pos == input.size && output.pos < kChunkBytes)
                return;
        }
    }

private:
    ZSTD_DCtx* context_; // Owned.
};

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

IncrementalContentDecoder::IncrementalContentDecoder(std::string_view contentEncoding, size_t outputLimit)
    : outputLimit_(outputLimit)
{
    // Refuses what the whole-body decoder refuses, with its message.
    (void)ContentDecoder(contentEncoding);
    const size_t intermediateCap = outputLimit > std::numeric_limits<size_t>::max() - kIntermediateSlackBytes
        ? std::numeric_limits<size_t>::max()
        : outputLimit + kIntermediateSlackBytes;
    std::vector<std::string> names;
    while (!contentEncoding.empty()) {
        const size_t comma = contentEncoding.find(',');
        const std::string_view written = trimmed(contentEncoding.substr(0, comma));
        contentEncoding.remove_prefix(comma == std::string_view::npos ? contentEncoding.size() : comma + 1);
        const std::string name = asciiLower(written);
        if (!name.empty() && name != "identity")
            names.insert(names.begin(), name); // undone right to left
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const size_t cap = i + 1 == names.size() ? outputLimit : intermediateCap;
        const std::string& name = names[i];
        if (name == "gzip" || name == "x-gzip")
            stages_.push_back(std::make_unique<ZlibStage>(cap, ZlibStage::Wrapper::Gzip));
        else if (name == "deflate")
            stages_.push_back(std::make_unique<ZlibStage>(cap, ZlibStage::Wrapper::Deflate));
        else if (name == "br")
            stages_.push_back(std::make_unique<BrotliStage>(cap));
        else
            stages_.push_back(std::make_unique<ZstdStage>(cap));
    }
}

IncrementalContentDecoder::~IncrementalContentDecoder() = default;

bool IncrementalContentDecoder::isDone() const
{
    if (failed_ || capped_)
        return true;
    return std::any_of(stages_.begin(), stages_.end(), [](const auto& stage) { return stage->isDone(); });
}

void IncrementalContentDecoder::push(std::span<const uint8_t> encoded, const Sink& sink)
{
    if (encoded.empty() || isDone())
        return;
    if (stages_.empty()) {
        const size_t n = std::min(encoded.size(), outputLimit_ - produced_);
        produced_ += n;
        capped_ = n < encoded.size();
        if (n)
            sink(encoded.first(n));
        return;
    }
    try {
        pushInto(0, encoded, sink);
    } catch (const EngineFailure&) {
        failed_ = true;
    }
    capped_ = std::any_of(stages_.begin(), stages_.end(), [](const auto& stage) { return stage->isCapped(); });
}

void IncrementalContentDecoder::pushInto(size_t index, std::span<const uint8_t> bytes, const Sink& sink)
{
    if (index == stages_.size()) {
        sink(bytes);
        return;
    }
    Stage& stage = *stages_[index];
    if (stage.isDone())
        return;
    stage.push(bytes, [&](std::span<const uint8_t> piece) { pushInto(index + 1, piece, sink); });
}

} // namespace ostra::http
