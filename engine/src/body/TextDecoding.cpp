#include "body/TextDecoding.h"

#include "text/StringOrder.h"
#include "text/Trim.h"
#include "text/Utf8.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace ostra {

namespace {

// 0x80-0x9F of windows-1252; the five holes map to the C1 controls, as in
// the WHATWG index.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendWindows1252(std::string_view bytes, std::string& out)
{
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out.push_back(ch);
        else if (b < 0xA0)
            appendCodePoint(kWindows1252High[b - 0x80], out);
        else
            appendCodePoint(b, out);
    }
}

void appendUtf16(std::string_view bytes, bool bigEndian, std::string& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t units = bytes.size() / 2;
    const auto unitAt = [&](size_t k) -> char16_t {
        const unsigned a = p[2 * k], b = p[2 * k + 1];
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    for (size_t k = 0; k < units; ++k) {
        const char16_t u = unitAt(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char16_t next = unitAt(k + 1);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                appendCodePoint(0x10000 + ((char32_t(u) - 0xD800) << 10) + (next - 0xDC00), out);
                ++k;
                continue;
            }
        }
        appendCodePoint(u >= 0xD800 && u <= 0xDFFF ? kReplacementCharacter : u, out);
    }
    if (bytes.size() % 2 != 0)
        appendCodePoint(kReplacementCharacter, out);
}

enum class Encoding { Utf8, Windows1252, Utf16Le, Utf16Be, Unknown };

// Labels from the WHATWG Encoding Standard for the encodings decoded here.
Encoding encodingForLabel(std::string_view charset)
{
    const std::string label = asciiLower(trim(charset, " \t\r\n\f\"'"));
    static constexpr std::string_view utf8[] = {
        "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8",
    };
    static constexpr std::string_view windows1252[] = {
        "ansi_x3.4-1968", "ascii",        "cp1252",   "cp819",      "csisolatin1",     "ibm819", "iso-8859-1",
        "iso-ir-100",     "iso8859-1",    "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1",     "latin1",
        "us-ascii",       "windows-1252", "x-cp1252",
    };
    static constexpr std::string_view utf16le[] = {
        "csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le",
    };
    static constexpr std::string_view utf16be[] = {"unicodefffe", "utf-16be"};
    const auto in = [&](const auto& labels) {
        for (const std::string_view l : labels) {
            if (l == label)
                return true;
        }
        return false;
    };
    if (label.empty() || in(utf8))
        return Encoding::Utf8;
    if (in(windows1252))
        return Encoding::Windows1252;
    if (in(utf16le))
        return Encoding::Utf16Le;
    if (in(utf16be))
        return Encoding::Utf16Be;
    return Encoding::Unknown;
}

} // namespace

DecodedText decodeText(std::string_view bytes, std::optional<std::string_view> charset)
{
    DecodedText result;
    Encoding encoding = Encoding::Utf8;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    } else if (bytes.starts_with("\xFE\xFF")) {
        encoding = Encoding::Utf16Be;
        bytes.remove_prefix(2);
    } else if (bytes.starts_with("\xFF\xFE")) {
        encoding = Encoding::Utf16Le;
        bytes.remove_prefix(2);
    } else if (charset) {
        encoding = encodingForLabel(*charset);
    }

    switch (encoding) {
    case Encoding::Unknown:
        result.unknownCharset = true;
        [[fallthrough]];
    case Encoding::Utf8:
        result.encoding = "utf-8";
        result.utf8.reserve(bytes.size());
        appendSanitizedUtf8(bytes, result.utf8);
        break;
    case Encoding::Windows1252:
        result.encoding = "windows-1252";
        result.utf8.reserve(bytes.size());
        appendWindows1252(bytes, result.utf8);
        break;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        result.encoding = encoding == Encoding::Utf16Le ? "utf-16le" : "utf-16be";
        result.utf8.reserve(bytes.size());
        appendUtf16(bytes, encoding == Encoding::Utf16Be, result.utf8);
        break;
    }
    return result;
}

bool decodesAsPlainUtf8(std::string_view bytes, std::optional<std::string_view> charset)
{
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE"))
        return false;
    if (!charset)
        return true;
    const Encoding encoding = encodingForLabel(*charset);
    return encoding == Encoding::Utf8 || encoding == Encoding::Unknown;
}

namespace {

// The bytes of a word that are not printable ASCII (0x20 to 0x7E), as the
// high bit of each: the high bit itself, below 0x20 (the borrow trick for
// "less than") or DEL. A borrow may mark bytes above the first one wrongly,
// never that one: zero and the lowest mark are exact.
uint64_t unprintableBytes(uint64_t word)
{
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    const uint64_t below20 = (word - kOnes * 0x20) & ~word & kHigh;
    const uint64_t del = word ^ (kOnes * 0x7F);
    const uint64_t isDel = (del - kOnes) & ~del & kHigh;
    return (word & kHigh) | below20 | isDel;
}

} // namespace

bool looksLikeText(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE"))
        return true;
    const char* p = bytes.data();
    const size_t n = bytes.size();
    size_t controls = 0;
    for (size_t i = 0; i < n;) {
        // Printable runs, a word at a time: a search reads every body
        // through here.
        if (i + 8 <= n) {
            uint64_t word = 0;
            std::memcpy(&word, p + i, 8);
            const uint64_t marks = unprintableBytes(word);
            if (marks == 0) {
                i += 8;
                continue;
            }
            // On to the first byte that is not printable (the word's first
            // byte is its lowest on a little-endian machine).
            if constexpr (std::endian::native == std::endian::little) {
                const auto skip = static_cast<size_t>(std::countr_zero(marks) / 8);
                if (skip > 0) {
                    i += skip;
                    continue;
                }
            }
        }
        const auto c = static_cast<unsigned char>(p[i]);
        if (c >= 0x80) {
            const Utf8Step s = utf8Step(bytes, i);
            if (!s.valid)
                return s.cutAtEnd;
            i += s.length;
            continue;
        }
        if (c == 0)
            return false;
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B) || c == 0x7F)
            ++controls;
        ++i;
    }
    return controls * 64 <= n;
}

} // namespace ostra
