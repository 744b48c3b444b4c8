#include "body/ContentDecoder.h"
#include "ffi/Boundary.h"
#include "http/IncrementalContentDecoder.h"
#include "support/Gzip.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

using ostra::decodeContent;
using ostra::DecodedContent;

std::string deflateWith(std::string_view data, int windowBits)
{
    z_stream z {};
    if (deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(z.total_out);
    return out;
}

using ostra::test::gzip;
std::string zlibDeflate(std::string_view data)
{
    return deflateWith(data, MAX_WBITS);
}
std::string rawDeflate(std::string_view data)
{
    return deflateWith(data, -MAX_WBITS);
}

std::string brotli(std::string_view data)
{
    size_t size = BrotliEncoderMaxCompressedSize(data.size());
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli");
    out.resize(size);
    return out;
}

std::string zstd(std::string_view data)
{
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(size))
        throw std::runtime_error("zstd");
    out.resize(size);
    return out;
}

std::string identity(std::string_view data)
{
    return std::string(data);
}

// About 200 KB of text that compresses well but not trivially, so every
// coding needs several of the decoder's internal chunks.
const std::string& sample()
{
    static const std::string text = [] {
        std::string s;
        uint32_t x = 12345;
        while (s.size() < 200'000) {
            x = x * 1103515245 + 12345;
            s += "line " + std::to_string(x % 997) + ": h\xc3\xa9llo, w\xc3\xb6rld " + std::to_string(x >> 20) + "\n";
        }
        return s;
    }();
    return text;
}

std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ostra::EngineFailure& e) {
        return e.message();
    }
    return "(no error)";
}

struct CodingCase {
    const char* header;
    std::function<std::string(std::string_view)> encode;
};

const std::vector<CodingCase>& singleCodings()
{
    static const std::vector<CodingCase> cases = {
        {"gzip", gzip},          {"x-gzip", gzip}, {"deflate", zlibDeflate},
        {"deflate", rawDeflate}, {"br", brotli},   {"zstd", zstd},
    };
    return cases;
}

TEST(ContentDecoder, EveryCodingAndChainRoundTrips)
{
    std::vector<CodingCase> cases = singleCodings();
    const std::vector<CodingCase> more = {
        {"identity", identity},
        {"", identity},
        {" GZip ", gzip},
        {"gzip, br", [](std::string_view d) { return brotli(gzip(d)); }},
        {"deflate,identity,  zstd", [](std::string_view d) { return zstd(rawDeflate(d)); }},
        {"br, , gzip, deflate", [](std::string_view d) { return zlibDeflate(gzip(brotli(d))); }},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    for (const auto& c : cases) {
        const std::string encoded = c.encode(sample());
        const DecodedContent decoded = decodeContent(encoded, c.header, 10 * 1024 * 1024);
        EXPECT_TRUE(decoded.bytes == sample()) << c.header << ": " << decoded.bytes.size() << " bytes";
        EXPECT_FALSE(decoded.truncated) << c.header;
        EXPECT_FALSE(decoded.incomplete) << c.header;
    }
}

TEST(ContentDecoder, ConcatenatedMembersAndFramesAreAllDecodedTrailingJunkIgnored)
{
    struct Case {
        const char* header;
        std::string encoded;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"gzip", gzip("first,") + gzip("second,") + gzip("third"), "first,second,third"},
        {"zstd", zstd("one,") + zstd("two"), "one,two"},
        // Servers pad responses; browsers ignore what follows a finished stream.
        {"gzip", gzip("padded") + std::string(16, '\0'), "padded"},
        {"deflate", zlibDeflate("tail") + "junk", "tail"},
        {"br", brotli("tail") + "junk", "tail"},
        // Empty bodies (HEAD, 204, 304) carry the header without data.
        {"gzip", "", ""},
        {"br, zstd", "", ""},
    };
    for (const auto& c : cases) {
        const DecodedContent decoded = decodeContent(c.encoded, c.header, 1024);
        EXPECT_EQ(decoded.bytes, c.expected) << c.header;
        EXPECT_FALSE(decoded.incomplete || decoded.truncated) << c.header;
    }
}

TEST(ContentDecoder, UnknownCodingsAndOverlongChainsAreRefusedByName)
{
    EXPECT_EQ(errorOf([] { decodeContent("x", "gzip, foo", 100); }), "unsupported content encoding: foo");
    EXPECT_EQ(errorOf([] { decodeContent("x", "compress", 100); }), "unsupported content encoding: compress");
    EXPECT_EQ(errorOf([] { ostra::ContentDecoder("gzip;q=1"); }), "unsupported content encoding: gzip;q=1");
    std::string chain = "gzip";
    for (int i = 0; i < 8; ++i)
        chain += ", gzip";
    EXPECT_EQ(errorOf([&] { ostra::ContentDecoder decoder(chain); }), "too many content encodings: 9");
    EXPECT_TRUE(ostra::ContentDecoder(" identity, ").isIdentity());
    EXPECT_FALSE(ostra::ContentDecoder("br").isIdentity());
}

TEST(ContentDecoder, CorruptDataIsAnErrorNamingTheCoding)
{
    std::string badCrc = gzip(sample());
    badCrc[badCrc.size() - 6] ^= 0x55; // inside the CRC-32 of the trailer
    std::string flipped = zlibDeflate(sample());
    flipped[flipped.size() / 2] ^= 0xff;
    std::string badFrame = zstd(sample());
    badFrame[0] ^= 0xff; // magic number
    struct Case {
        const char* header;
        std::string encoded;
        const char* prefix;
    };
    const std::vector<Case> cases = {
        {"gzip", "this is not gzip at all", "invalid gzip data: "},
        {"gzip", badCrc, "invalid gzip data: "},
        {"deflate", flipped, "invalid deflate data: "},
        {"br", std::string("\xff\xff\xff\xff\xff\xff", 6), "invalid br data: "},
        {"zstd", badFrame, "invalid zstd data: "},
        // A corrupt inner coding of a chain is reported by its own name.
        {"gzip, br", brotli("\x1f\x8b not really gzip"), "invalid gzip data: "},
    };
    for (const auto& c : cases) {
        const std::string message = errorOf([&] { decodeContent(c.encoded, c.header, 10 * 1024 * 1024); });
        EXPECT_TRUE(message.starts_with(c.prefix)) << c.header << ": " << message;
        EXPECT_GT(message.size(), std::string_view(c.prefix).size()) << c.header;
    }
}

TEST(ContentDecoder, DataCutShortGivesWhatDecodedMarkedIncomplete)
{
    std::vector<CodingCase> cases = singleCodings();
    cases.push_back({"gzip, zstd", [](std::string_view d) { return zstd(gzip(d)); }});
    for (const auto& c : cases) {
        const std::string encoded = c.encode(sample());
        // zstd hands out whole blocks of 128 KiB only, so cut well past the first.
        const DecodedContent cut = decodeContent(encoded.substr(0, encoded.size() * 3 / 4), c.header, 1 << 24);
        EXPECT_TRUE(cut.incomplete) << c.header;
        EXPECT_FALSE(cut.truncated) << c.header;
        EXPECT_FALSE(cut.bytes.empty()) << c.header;
        EXPECT_LT(cut.bytes.size(), sample().size()) << c.header;
        EXPECT_TRUE(sample().starts_with(cut.bytes)) << c.header;
    }
    // Everything but the gzip trailer: all of the data, still incomplete.
    const std::string encoded = gzip(sample());
    const DecodedContent noTrailer = decodeContent(encoded.substr(0, encoded.size() - 8), "gzip", 1 << 24);
    EXPECT_TRUE(noTrailer.bytes == sample());
    EXPECT_TRUE(noTrailer.incomplete);
    // A single byte of a deflate stream cannot be told raw from zlib; it is
    // simply incomplete.
    EXPECT_TRUE(decodeContent("\x78", "deflate", 100).incomplete);
}

TEST(ContentDecoder, OutputStopsExactlyAtTheLimit)
{
    const std::string encoded = brotli(sample());
    struct Case {
        size_t limit;
        bool truncated;
    };
    const std::vector<Case> cases = {
        {0, true},
        {1, true},
        {1000, true},
        {32 * 1024, true}, // one internal chunk exactly
        {sample().size() - 1, true},
        {sample().size(), false}, // ends exactly at the limit: not truncated
        {sample().size() + 1, false},
    };
    for (const auto& c : cases) {
        const DecodedContent decoded = decodeContent(encoded, "br", c.limit);
        EXPECT_EQ(decoded.bytes.size(), std::min(c.limit, sample().size())) << c.limit;
        EXPECT_TRUE(sample().starts_with(decoded.bytes)) << c.limit;
        EXPECT_EQ(decoded.truncated, c.truncated) << c.limit;
        EXPECT_FALSE(decoded.incomplete) << c.limit;
    }
    const DecodedContent plain = decodeContent("abcdef", "identity", 4);
    EXPECT_EQ(plain.bytes, "abcd");
    EXPECT_TRUE(plain.truncated);
}

TEST(ContentDecoder, BombsStopAtTheLimitWithoutGrowingPastIt)
{
    const std::string zeros(10 * 1024 * 1024, '\0');
    const size_t limit = 1024 * 1024 + 17;
    struct Case {
        const char* header;
        std::string encoded;
    };
    const std::vector<Case> cases = {
        {"gzip", gzip(zeros)},
        {"deflate", rawDeflate(zeros)},
        {"br", brotli(zeros)},
        {"zstd", zstd(zeros)},
        // The bomb inside a chain: the inner stage must stream too.
        {"zstd, gzip", gzip(zstd(zeros))},
        {"br, deflate", zlibDeflate(brotli(zeros))},
    };
    for (const auto& c : cases) {
        const DecodedContent decoded = decodeContent(c.encoded, c.header, limit);
        EXPECT_EQ(decoded.bytes.size(), limit) << c.header;
        EXPECT_LE(decoded.bytes.capacity(), limit + 64) << c.header;
        EXPECT_TRUE(decoded.truncated) << c.header;
        EXPECT_FALSE(decoded.incomplete) << c.header;
        EXPECT_EQ(decoded.bytes.find_first_not_of('\0'), std::string::npos) << c.header;
    }
}

// ---- Both readers over the one chain of stages ------------------------------

struct Pushed {
    std::string bytes;
    bool failed = false;
    bool capped = false;
};

// The incremental reader fed `encoded` in pieces of `piece` bytes.
Pushed pushInPieces(std::string_view encoded, const char* header, size_t piece, size_t limit)
{
    ostra::http::IncrementalContentDecoder decoder(header, limit);
    Pushed out;
    for (size_t at = 0; at < encoded.size(); at += piece) {
        const std::string_view part = encoded.substr(at, piece);
        decoder.push({reinterpret_cast<const uint8_t*>(part.data()), part.size()},
                     [&](std::span<const uint8_t> bytes) { out.bytes.append(bytes.begin(), bytes.end()); });
    }
    out.failed = decoder.failed();
    out.capped = decoder.capped();
    return out;
}

std::vector<CodingCase> codingsAndAChain()
{
    std::vector<CodingCase> cases = singleCodings();
    cases.push_back({"gzip, br", [](std::string_view d) { return brotli(gzip(d)); }});
    return cases;
}

TEST(ContentDecodingChain, PiecesOfAnySizeDecodeAsTheWholeDoes)
{
    // Pieces around the stages' 32 KiB buffers, and single bytes (a deflate
    // header split between pushes).
    const std::vector<size_t> pieces = {1, 7, 32 * 1024 - 1, 32 * 1024, 32 * 1024 + 1, SIZE_MAX};
    for (const auto& c : codingsAndAChain()) {
        const std::string encoded = c.encode(sample());
        const std::string cut = encoded.substr(0, encoded.size() * 3 / 4);
        const DecodedContent wholeCut = decodeContent(cut, c.header, 1 << 24);
        ASSERT_TRUE(wholeCut.incomplete) << c.header;
        for (const size_t piece : pieces) {
            SCOPED_TRACE(std::string(c.header) + ", pieces of " + std::to_string(piece));
            const Pushed all = pushInPieces(encoded, c.header, piece, 1 << 24);
            EXPECT_TRUE(all.bytes == sample()) << all.bytes.size() << " bytes";
            EXPECT_FALSE(all.failed || all.capped);
            // Data cut short: at least what the whole-body reader gives (br
            // hands out more of a cut stream the smaller its input pieces).
            const Pushed partial = pushInPieces(cut, c.header, piece, 1 << 24);
            EXPECT_TRUE(sample().starts_with(partial.bytes));
            EXPECT_GE(partial.bytes.size(), wholeCut.bytes.size());
            if (piece >= cut.size()) {
                EXPECT_TRUE(partial.bytes == wholeCut.bytes) << partial.bytes.size() << " / " << wholeCut.bytes.size();
            }
            EXPECT_FALSE(partial.failed || partial.capped);
        }
    }
}

TEST(ContentDecodingChain, LimitsAroundTheBufferSizeCutBothReadersAlike)
{
    const size_t size = sample().size();
    const std::vector<size_t> limits = {0,         32 * 1024 - 1, 32 * 1024, 32 * 1024 + 1,
                                        64 * 1024, size - 1,      size,      size + 1};
    for (const auto& c : codingsAndAChain()) {
        const std::string encoded = c.encode(sample());
        for (const size_t limit : limits) {
            SCOPED_TRACE(std::string(c.header) + ", limit " + std::to_string(limit));
            const DecodedContent whole = decodeContent(encoded, c.header, limit);
            EXPECT_EQ(whole.bytes.size(), std::min(limit, size));
            EXPECT_EQ(whole.truncated, limit < size);
            EXPECT_FALSE(whole.incomplete);
            EXPECT_TRUE(sample().starts_with(whole.bytes));
            const Pushed pushed = pushInPieces(encoded, c.header, 1000, limit);
            EXPECT_TRUE(pushed.bytes == whole.bytes) << pushed.bytes.size();
            EXPECT_EQ(pushed.capped, limit < size);
            EXPECT_FALSE(pushed.failed);
        }
    }
}

TEST(ContentDecodingChain, CorruptDataStopsTheIncrementalReaderWhereTheWholeOneFails)
{
    std::string badCrc = gzip(sample());
    badCrc[badCrc.size() - 6] ^= 0x55;
    std::string flipped = zlibDeflate(sample());
    flipped[flipped.size() / 2] ^= 0xff;
    std::string badBlock = zstd(sample());
    badBlock[badBlock.size() / 2] ^= 0xff;
    struct Case {
        const char* header;
        std::string encoded;
    };
    const std::vector<Case> cases = {
        {"gzip", "this is not gzip at all"},
        {"gzip", badCrc},
        {"deflate", flipped},
        {"zstd", badBlock},
        {"br", std::string("\xff\xff\xff\xff\xff\xff", 6)},
        {"gzip, br", brotli("\x1f\x8b not really gzip")},
        // A good member, then one that is not.
        {"gzip", gzip("first") + "\x1f\x8b\x09\x00" + std::string(16, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_NE(errorOf([&] { decodeContent(c.encoded, c.header, 1 << 24); }), "(no error)");
        for (const size_t piece : {size_t {1}, size_t {4096}, SIZE_MAX}) {
            const Pushed pushed = pushInPieces(c.encoded, c.header, piece, 1 << 24);
            EXPECT_TRUE(pushed.failed) << piece;
        }
    }
}

} // namespace
