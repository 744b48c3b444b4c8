#include "body/TextDecoding.h"

#include <array>
#include <cstdint>

namespace ostra {

namespace {

// One step through UTF-8 at p[i]: a well-formed sequence of `length` bytes,
// or the maximal ill-formed subpart there (replaced by one U+FFFD), which
// may be a well-formed prefix cut off by the end of the input.
struct Utf8Step {
    size_t length;
    bool valid;
    bool cutAtEnd;
};

Utf8Step utf8Step(const unsigned char* p, size_t n, size_t i)
{
    const unsigned char c = p[i];
    if (c < 0x80)
        return {1, true, false};
    // The allowed range of the second byte excludes overlong forms,
    // surrogates and code points above U+10FFFF.
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return {1, false, false};
    }
    for (size_t k = 1; k < len; ++k) {
        if (i + k >= n)
            return {k, false, true};
        const unsigned char b = p[i + k];
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
            return {k, false, false};
    }
    return {len, true, false};
}

void appendCodePoint(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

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
        appendCodePoint(u >= 0xD800 && u <= 0xDFFF ? kReplacement : u, out);
    }
    if (bytes.size() % 2 != 0)
        appendCodePoint(kReplacement, out);
}

enum class Encoding { Utf8, Windows1252, Utf16Le, Utf16Be, Unknown };

std::string asciiLower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trimmed(std::string_view s, std::string_view junk = " \t\r\n\f")
{
    const size_t first = s.find_first_not_of(junk);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(junk) - first + 1);
}

// Labels from the WHATWG Encoding Standard for the encodings decoded here.
Encoding encodingForLabel(std::string_view charset)
{
    const std::string label = asciiLower(trimmed(charset, " \t\r\n\f\"'"));
    static constexpr std::string_view utf8[] = {
        "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8",
    };
    static constexpr std::string_view windows1252[] = {
        "ansi_x3.4-1968", "ascii",     "cp1252",          "cp819", "csisolatin1", "ibm819",
        "iso-8859-1",     "iso-ir-100", "iso8859-1",      "iso88591", "iso_8859-1", "iso_8859-1:1987",
        "l1",             "latin1",    "us-ascii",        "windows-1252", "x-cp1252",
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

void appendSanitizedUtf8(std::string_view bytes, std::string& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t runStart = 0; // start of the well-formed bytes not yet copied
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const Utf8Step s = utf8Step(p, n, i);
        if (!s.valid) {
            out.append(bytes.substr(runStart, i - runStart));
            appendCodePoint(kReplacement, out);
            runStart = i + s.length;
        }
        i += s.length;
    }
    out.append(bytes.substr(runStart));
}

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

bool looksLikeText(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE"))
        return true;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t controls = 0;
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c >= 0x80) {
            const Utf8Step s = utf8Step(p, n, i);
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
