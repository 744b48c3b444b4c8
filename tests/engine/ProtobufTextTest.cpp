// Protocol Buffers and gRPC bodies as text, read without a schema.

#include "format/ProtobufText.h"

#include "support/Gzip.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using ostra::FormatOptions;
using ostra::test::gzip;

std::span<const uint8_t> spanOf(const std::string& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// A gRPC frame: the compressed flag, the length big-endian, the message.
std::string grpcFrame(const std::string& message, bool compressed = false)
{
    const auto n = static_cast<uint32_t>(message.size());
    std::string out {static_cast<char>(compressed ? 1 : 0), static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)};
    return out + message;
}

TEST(ProtobufText, FieldsOfEveryWireTypeReadWithoutASchema)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases {
        {"varint", std::string("\x08\x96\x01", 3), "1: 150\n"},
        {"a varint with the top bit set reads signed too",
         std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11), "1: 18446744073709551615 (signed: -1)\n"},
        {"fixed64", std::string("\x09\x01\0\0\0\0\0\0\0", 9), "1: 0x0000000000000001\n"},
        {"fixed32", std::string("\x0d\x2a\0\0\0", 5), "1: 0x0000002a\n"},
        {"text", std::string("\x12\x07testing", 9), "2: \"testing\"\n"},
        {"empty", std::string("\x12\x00", 2), "2: \"\"\n"},
        {"nested messages one level deeper each", std::string("\x1a\x07\x08\x96\x01\x22\x02\x08\x01", 9),
         "3 {\n  1: 150\n  4 {\n    1: 1\n  }\n}\n"},
        {"text that starts like a field but is none", std::string("\x12\x02\x0a\x41", 4), "2: \"\\nA\"\n"},
        {"bytes that are neither", std::string("\x12\x03\xff\x00\xfe", 5), "2: <ff 00 fe>\n"},
        {"a field cut off",
         std::string("\x08\x01\x12\x05"
                     "ab",
                     6),
         "1: 1\nunreadable from byte 2: <12 05 61 62>\n"},
        {"field number 0 is none", std::string("\x00\x01", 2), "unreadable from byte 0: <00 01>\n"},
        {"groups are not read", std::string("\x0b\x08\x01\x0c", 4), "unreadable from byte 0: <0b 08 01 0c>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ostra::formatProtobuf(spanOf(c.bytes), FormatOptions {}), c.text);
    }
}

TEST(ProtobufText, DeepNestingStopsBeingUnpackedAndNeverRecursesWithoutBound)
{
    std::string bytes("\x08\x01", 2);
    for (int i = 0; i < 100; ++i)
        bytes = std::string("\x0a", 1) + static_cast<char>(0x80 | (bytes.size() & 0x7f))
                + static_cast<char>(bytes.size() >> 7) + bytes;
    const std::string text = ostra::formatProtobuf(spanOf(bytes), FormatOptions {});
    // 64 levels are unpacked; the rest shows as bytes.
    EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 64);
    EXPECT_NE(text.find("1: <0a"), std::string::npos);
}

TEST(ProtobufText, GrpcBodiesListEachMessageAsFarAsItCame)
{
    const std::string message("\x08\x96\x01", 3);
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases {
        {"two messages, one empty", grpcFrame(message) + grpcFrame(""),
         "Message 1 (3 bytes)\n  1: 150\nMessage 2 (0 bytes)\n"},
        {"a message still arriving", grpcFrame(message) + grpcFrame("\x08\x01\x08\x02").substr(0, 7),
         "Message 1 (3 bytes)\n  1: 150\nMessage 2 (incomplete: 2 of 4 bytes)\n"},
        {"a prefix cut off", std::string("\0\0", 2), "Message 1 (incomplete)\n"},
        {"gzip undone", grpcFrame(gzip(message), true),
         "Message 1 (" + std::to_string(gzip(message).size()) + " bytes, gzip: 3 bytes)\n  1: 150\n"},
        {"another compression stays bytes", grpcFrame("\xab\xcd", true),
         "Message 1 (2 bytes, compressed)\n  <ab cd>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ostra::formatGrpc(spanOf(c.bytes), FormatOptions {}), c.text);
    }
}

} // namespace
