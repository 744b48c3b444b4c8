#pragma once

// Percent-encoding for every kind of URL text the engine writes, and
// decoders for one part (a key or a value) of a URL query or of an
// application/x-www-form-urlencoded body. Inputs are any bytes; decoded
// outputs are UTF-8 (percentDecodeBytes aside).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostra {

// Valid "%XX" escapes become their bytes; invalid escapes stay as written.
// A run of escaped bytes that is not UTF-8 is kept as its escapes, so the
// result stays text and shows what was sent; unescaped bytes that are not
// UTF-8 become U+FFFD. With `plusIsSpace`, "+" decodes to a space.
std::string percentDecode(std::string_view text, bool plusIsSpace);

// The bytes themselves: valid "%XX" escapes become their bytes, invalid
// ones stay as written, "+" becomes a space with `plusIsSpace`. The result
// may be any bytes.
std::string percentDecodeBytes(std::string_view text, bool plusIsSpace);

// The bytes, or none when a "%" starts no valid escape: for text where an
// invalid escape makes the whole malformed (an RFC 5987 ext-value).
std::optional<std::string> percentDecodeBytesStrictly(std::string_view text);

inline std::string percentDecodeQueryPart(std::string_view text)
{
    return percentDecode(text, false);
}
inline std::string percentDecodeFormPart(std::string_view text)
{
    return percentDecode(text, true);
}

// Which bytes an encoder writes as themselves; every other byte becomes
// "%XX" with upper-case digits. Each kind of text has its set below.
class PercentEncodeSet {
public:
    // ALPHA, DIGIT and the bytes of `also`.
    static constexpr PercentEncodeSet alphanumericAnd(std::string_view also)
    {
        PercentEncodeSet set;
        set.addRange('0', '9');
        set.addRange('A', 'Z');
        set.addRange('a', 'z');
        return set.with(also);
    }
    // Printable ASCII (0x21 to 0x7E) but the bytes of `except`.
    static constexpr PercentEncodeSet printableAsciiBut(std::string_view except)
    {
        PercentEncodeSet set;
        set.addRange(0x21, 0x7E);
        for (char c : except)
            set.bits_[index(c)] &= ~bit(c);
        return set;
    }
    constexpr PercentEncodeSet with(std::string_view more) const
    {
        PercentEncodeSet set = *this;
        for (char c : more)
            set.bits_[index(c)] |= bit(c);
        return set;
    }
    // The space written as "+", as forms write it.
    constexpr PercentEncodeSet spaceAsPlus() const
    {
        PercentEncodeSet set = *this;
        set.spaceAsPlus_ = true;
        return set;
    }
    // A "%" that starts a valid escape stays, so text already escaped is
    // not escaped twice; any other "%" is escaped.
    constexpr PercentEncodeSet keepingEscapes() const
    {
        PercentEncodeSet set = *this;
        set.keepsEscapes_ = true;
        return set;
    }

    constexpr bool keeps(char c) const { return (bits_[index(c)] & bit(c)) != 0; }
    constexpr bool writesSpaceAsPlus() const { return spaceAsPlus_; }
    constexpr bool keepsEscapes() const { return keepsEscapes_; }

private:
    static constexpr size_t index(char c) { return static_cast<unsigned char>(c) >> 6; }
    static constexpr uint64_t bit(char c) { return uint64_t {1} << (static_cast<unsigned char>(c) & 63); }
    constexpr void addRange(unsigned char from, unsigned char to)
    {
        for (unsigned b = from; b <= to; ++b)
            bits_[index(static_cast<char>(b))] |= bit(static_cast<char>(b));
    }

    uint64_t bits_[4] = {};
    bool spaceAsPlus_ = false;
    bool keepsEscapes_ = false;
};

// RFC 3986's unreserved bytes, what curl_easy_escape keeps.
inline constexpr PercentEncodeSet kUnreservedSet = PercentEncodeSet::alphanumericAnd("-._~");
// A key or value of a URL query: unreserved and the delimiters that do not
// separate pairs.
inline constexpr PercentEncodeSet kQueryPartSet = PercentEncodeSet::alphanumericAnd("-._~!$'()*,:@/?");
// A key or value of an application/x-www-form-urlencoded body.
inline constexpr PercentEncodeSet kFormPartSet = PercentEncodeSet::alphanumericAnd("*-._").spaceAsPlus();
// A path or query as a request line carries it: spaces, controls, bytes
// past ASCII and the delimiters servers refuse are escaped, everything else
// (escapes included) stays.
inline constexpr PercentEncodeSet kRequestTargetSet = PercentEncodeSet::printableAsciiBut("\"<>\\^`{|}");
// The same, "#" escaped too: for text that must not end the target early.
inline constexpr PercentEncodeSet kRequestTargetWithoutFragmentSet = PercentEncodeSet::printableAsciiBut(
    "\"#<>\\^`{|}");
// Unreserved and sub-delimiters, escapes kept: a piece of a URI as text
// that must parse as one; each piece adds its own delimiters.
inline constexpr PercentEncodeSet kUriPieceSet = PercentEncodeSet::alphanumericAnd("-._~!$&'()*+,;=").keepingEscapes();
inline constexpr PercentEncodeSet kUriAuthoritySet = kUriPieceSet.with(":@[]");
inline constexpr PercentEncodeSet kUriPathAndQuerySet = kUriPieceSet.with(":@/?");

std::string percentEncode(std::string_view text, const PercentEncodeSet& set);

inline std::string percentEncodeQueryPart(std::string_view text)
{
    return percentEncode(text, kQueryPartSet);
}
inline std::string percentEncodeFormPart(std::string_view text)
{
    return percentEncode(text, kFormPartSet);
}

// Writes every byte that is not part of well-formed UTF-8 as "%XX", so raw
// bytes of a request line become URL text that still names them.
std::string escapeNonUtf8Bytes(std::string_view text);

} // namespace ostra
