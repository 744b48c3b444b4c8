#include "body/ContentCodings.h"

#include "ffi/Boundary.h"
#include "text/StringOrder.h"
#include "text/Trim.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <limits>
#include <new>
#include <string>

namespace ostra {

namespace {

// Each stage owns one buffer of this size; a chain costs a few of them plus
// the codecs' own windows, whatever the size of the data.
constexpr size_t kCodingChunkBytes = 32 * 1024;

// Intermediate stages stop this far past the output limit: their output is
// still compressed and normally shorter than the final output, so reaching
// this bound means the final output would pass the limit too, and it bounds
// the work a bomb hidden inside a chain can cause.
constexpr size_t kIntermediateSlackBytes = 1024 * 1024;

// 8 MiB, the largest zstd window HTTP senders may use (RFC 9659) and what
// browsers accept; it bounds the decoder's own memory.
constexpr int kZstdWindowLogMax = 23;

} // namespace

std::vector<ContentCoding> parseContentEncoding(std::string_view contentEncoding)
{
    std::vector<ContentCoding> codings;
    while (!contentEncoding.empty()) {
        const size_t comma = contentEncoding.find(',');
        const std::string_view written = trimOws(contentEncoding.substr(0, comma));
        contentEncoding.remove_prefix(comma == std::string_view::npos ? contentEncoding.size() : comma + 1);
        if (written.empty())
            continue;
        const std::string name = asciiLower(written);
        if (name == "identity")
            continue;
        ContentCoding coding;
        if (name == "gzip" || name == "x-gzip")
            coding = ContentCoding::gzip;
        else if (name == "deflate")
            coding = ContentCoding::deflate;
        else if (name == "br")
            coding = ContentCoding::brotli;
        else if (name == "zstd")
            coding = ContentCoding::zstd;
        else
            throw EngineFailure("unsupported content encoding: " + std::string(written));
        codings.insert(codings.begin(), coding);
    }
    if (codings.size() > kMaxContentCodings)
        throw EngineFailure("too many content encodings: " + std::to_string(codings.size()));
    return codings;
}

// One coding undone: decodes what is pushed into its buffer and hands the
// pieces on, stopping after `cap` bytes of output.
class DecodeStage {
public:
    // Answers whether the receiver takes more.
    using Emit = FunctionRef<bool(std::span<const uint8_t>)>;

    DecodeStage(size_t cap, const char* name)
        : cap_(cap), name_(name), buffer_(std::make_unique<uint8_t[]>(kCodingChunkBytes))
    {
    }
    virtual ~DecodeStage() = default;

    void push(std::span<const uint8_t> in, Emit emit)
    {
        if (in.empty() || isDone())
            return;
        started_ = true;
        decode(in, emit);
    }

    // The input ended: hands on what was held back, then tells how the
    // stream ended.
    DecodingChain::End finish(Emit emit)
    {
        if (started_ && !isDone())
            flush(emit);
        if (capped_)
            return DecodingChain::End::capped;
        if (!started_ || done_ || streamComplete())
            return DecodingChain::End::complete;
        return DecodingChain::End::early;
    }

    // No more output can come, whatever follows.
    bool isDone() const { return done_ || capped_; }
    bool isCapped() const { return capped_; }

protected:
    // Decodes all of `in` unless the stream ends, the cap is reached or
    // `emit` takes no more.
    virtual void decode(std::span<const uint8_t> in, Emit emit) = 0;
    virtual void flush(Emit) {}
    // At the end of the input: whether the stream had said it was complete.
    virtual bool streamComplete() const = 0;

    // Output room for the next step: never more than one byte past the cap,
    // which tells a stream that ends exactly at the cap from one that goes
    // on without decoding (and maybe failing on) what lies beyond it.
    size_t room() const { return cap_ - produced_ >= kCodingChunkBytes ? kCodingChunkBytes : cap_ - produced_ + 1; }

    // Hands on `n` bytes of the buffer; false once nothing more should be
    // decoded.
    bool emitBuffer(size_t n, Emit emit)
    {
        if (produced_ + n > cap_) {
            n = cap_ - produced_;
            capped_ = true;
        }
        produced_ += n;
        const bool wanted = n == 0 || emit({buffer_.get(), n});
        return wanted && !capped_;
    }

    [[noreturn]] void fail(std::string_view detail) const
    {
        throw EngineFailure("invalid " + std::string(name_) + " data: " + std::string(detail));
    }

    uint8_t* buffer() const { return buffer_.get(); }

    bool done_ = false; // the stream ended; what follows is ignored

private:
    size_t cap_;
    size_t produced_ = 0;
    bool capped_ = false;
    bool started_ = false;
    const char* name_;
    std::unique_ptr<uint8_t[]> buffer_;
};

namespace {

class ZlibStage final : public DecodeStage {
public:
    enum class Wrapper { gzip, deflate };

    ZlibStage(size_t cap, Wrapper wrapper)
        : DecodeStage(cap, wrapper == Wrapper::gzip ? "gzip" : "deflate"), wrapper_(wrapper)
    {
    }

    ~ZlibStage() override
    {
        if (initialized_)
            inflateEnd(&z_);
    }

private:
    void decode(std::span<const uint8_t> in, Emit emit) override
    {
        if (!initialized_) {
            // Raw deflate or zlib-wrapped: the first two bytes tell.
            if (wrapper_ == Wrapper::deflate && pending_ == 0 && in.size() < 2) {
                first_[pending_++] = in[0];
                return;
            }
            const uint8_t cmf = pending_ ? first_[0] : in[0];
            const uint8_t flg = pending_ ? in[0] : (in.size() > 1 ? in[1] : 0);
            start(in.size() + pending_ >= 2 && hasZlibHeader(cmf, flg));
            if (pending_ && !run({first_, pending_}, emit))
                return;
        }
        run(in, emit);
    }

    void flush(Emit emit) override
    {
        // A single byte of deflate cannot tell raw from zlib: read as raw.
        if (!initialized_ && pending_) {
            start(false);
            run({first_, pending_}, emit);
        }
    }

    bool streamComplete() const override { return streamEnded_; }

    // "deflate" means zlib-wrapped data, but servers send raw deflate often
    // enough that browsers take both; a valid zlib header (deflate method,
    // window up to 32 KiB, check bits) tells them apart.
    static bool hasZlibHeader(unsigned cmf, unsigned flg)
    {
        return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
    }

    void start(bool zlibHeader)
    {
        int windowBits = 16 + MAX_WBITS; // gzip header and trailer only
        if (wrapper_ == Wrapper::deflate)
            windowBits = zlibHeader ? MAX_WBITS : -MAX_WBITS;
        const int rc = inflateInit2(&z_, windowBits);
        if (rc == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (rc != Z_OK)
            fail("decoder failed to start");
        initialized_ = true;
    }

    // False once nothing more should be decoded.
    bool run(std::span<const uint8_t> in, Emit emit)
    {
        while (!isDone()) {
            if (streamEnded_) {
                // Only gzip goes on, and only when another member follows;
                // anything else after the end is ignored.
                if (wrapper_ == Wrapper::deflate || (!in.empty() && in[0] != 0x1f)) {
                    done_ = true;
                    return false;
                }
                if (in.empty())
                    return true;
                inflateReset(&z_);
                streamEnded_ = false;
            }
            // zlib counts in 32-bit units.
            const size_t take = std::min<size_t>(in.size(), size_t {1} << 30);
            const size_t room = this->room();
            z_.next_in = const_cast<Bytef*>(in.data());
            z_.avail_in = static_cast<uInt>(take);
            z_.next_out = buffer();
            z_.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&z_, Z_NO_FLUSH);
            in = in.subspan(take - z_.avail_in);
            const size_t produced = room - z_.avail_out;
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
            if (!emitBuffer(produced, emit))
                return false;
            // Input used up and the output not full: wait for more.
            if (!streamEnded_ && in.empty() && produced < room)
                return true;
            if (!streamEnded_ && produced == 0 && rc == Z_BUF_ERROR)
                return true;
        }
        return false;
    }

    Wrapper wrapper_;
    z_stream z_ {};
    bool initialized_ = false;
    bool streamEnded_ = false;
    uint8_t first_[1] {};
    size_t pending_ = 0; // bytes of first_ held until the header can be told
};

class BrotliStage final : public DecodeStage {
public:
    explicit BrotliStage(size_t cap)
        : DecodeStage(cap, "br"), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr))
    {
        if (!state_)
            throw std::bad_alloc();
    }

    ~BrotliStage() override { BrotliDecoderDestroyInstance(state_); }

private:
    void decode(std::span<const uint8_t> in, Emit emit) override
    {
        size_t availIn = in.size();
        const uint8_t* nextIn = in.data();
        while (!isDone()) {
            const size_t room = this->room();
            size_t availOut = room;
            uint8_t* nextOut = buffer();
            const auto rc = BrotliDecoderDecompressStream(state_, &availIn, &nextIn, &availOut, &nextOut, nullptr);
            if (rc == BROTLI_DECODER_RESULT_ERROR)
                fail(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_)));
            if (!emitBuffer(room - availOut, emit))
                return;
            if (rc == BROTLI_DECODER_RESULT_SUCCESS)
                done_ = true; // bytes after the stream are ignored
            else if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
                return;
        }
    }

    bool streamComplete() const override { return false; } // done_ says it

    BrotliDecoderState* state_; // Owned.
};

class ZstdStage final : public DecodeStage {
public:
    explicit ZstdStage(size_t cap) : DecodeStage(cap, "zstd"), context_(ZSTD_createDCtx())
    {
        if (!context_)
            throw std::bad_alloc();
        ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kZstdWindowLogMax);
    }

    ~ZstdStage() override { ZSTD_freeDCtx(context_); }

private:
    void decode(std::span<const uint8_t> in, Emit emit) override
    {
        ZSTD_inBuffer input {in.data(), in.size(), 0};
        while (!isDone()) {
            const size_t room = this->room();
            ZSTD_outBuffer output {buffer(), room, 0};
            const size_t rc = ZSTD_decompressStream(context_, &output, &input);
            if (ZSTD_isError(rc))
                fail(ZSTD_getErrorName(rc));
            // 0: a frame ended and all of it was flushed. Further frames
            // (concatenated) are decoded as they come.
            frameDone_ = rc == 0;
            if (!emitBuffer(output.pos, emit))
                return;
            // Everything taken and flushed: wait for more.
            if (input.pos == input.size && output.pos < room)
                return;
        }
    }

    bool streamComplete() const override { return frameDone_; }

    ZSTD_DCtx* context_; // Owned.
    bool frameDone_ = false;
};

} // namespace

DecodingChain::DecodingChain(const std::vector<ContentCoding>& codings, size_t outputLimit)
{
    const size_t intermediateCap = outputLimit > std::numeric_limits<size_t>::max() - kIntermediateSlackBytes
                                       ? std::numeric_limits<size_t>::max()
                                       : outputLimit + kIntermediateSlackBytes;
    stages_.reserve(codings.size());
    for (size_t i = 0; i < codings.size(); ++i) {
        const size_t cap = i + 1 == codings.size() ? outputLimit : intermediateCap;
        switch (codings[i]) {
        case ContentCoding::gzip:
            stages_.push_back(std::make_unique<ZlibStage>(cap, ZlibStage::Wrapper::gzip));
            break;
        case ContentCoding::deflate:
            stages_.push_back(std::make_unique<ZlibStage>(cap, ZlibStage::Wrapper::deflate));
            break;
        case ContentCoding::brotli:
            stages_.push_back(std::make_unique<BrotliStage>(cap));
            break;
        case ContentCoding::zstd:
            stages_.push_back(std::make_unique<ZstdStage>(cap));
            break;
        }
    }
}

DecodingChain::~DecodingChain() = default;

bool DecodingChain::isDone() const
{
    return std::any_of(stages_.begin(), stages_.end(), [](const auto& stage) { return stage->isDone(); });
}

bool DecodingChain::isCapped() const
{
    return std::any_of(stages_.begin(), stages_.end(), [](const auto& stage) { return stage->isCapped(); });
}

void DecodingChain::push(std::span<const uint8_t> encoded, Sink sink)
{
    if (!isDone())
        pushInto(0, encoded, sink);
}

bool DecodingChain::pushInto(size_t index, std::span<const uint8_t> bytes, Sink sink)
{
    if (index == stages_.size()) {
        sink(bytes);
        return true;
    }
    DecodeStage& stage = *stages_[index];
    stage.push(bytes, [&](std::span<const uint8_t> piece) { return pushInto(index + 1, piece, sink); });
    return !stage.isDone();
}

DecodingChain::End DecodingChain::finish(Sink sink)
{
    std::vector<End> ends(stages_.size(), End::complete);
    for (size_t i = 0; i < stages_.size(); ++i)
        ends[i] = stages_[i]->finish([&](std::span<const uint8_t> piece) { return pushInto(i + 1, piece, sink); });
    // A stage that ended for good took no more input: how the stages before
    // it ended does not matter.
    bool early = false;
    bool capped = false;
    for (size_t i = stages_.size(); i-- > 0;) {
        capped = capped || ends[i] == End::capped;
        early = early || ends[i] == End::early;
        if (stages_[i]->isDone())
            break;
    }
    if (capped)
        return End::capped;
    return early ? End::early : End::complete;
}

} // namespace ostra
