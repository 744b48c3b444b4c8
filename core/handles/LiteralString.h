#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace vardun {

// A text compared as it is written: equal when the UTF-8 bytes are, ordered
// bytewise (code point order) by the engine. Unlike QString it does not
// equate canonically equivalent texts. Not hashable.
//
// Each comparison converts both texts to UTF-8 once (Qt keeps UTF-16) and
// makes at most one engine call; texts of different UTF-8 length are unequal
// without one.
struct LiteralString {
    QString string;

    explicit LiteralString(QString string) : string(std::move(string)) {}

    friend bool operator==(const LiteralString& a, const LiteralString& b);
    friend bool operator<(const LiteralString& a, const LiteralString& b);
    friend bool operator<=(const LiteralString& a, const LiteralString& b) { return !(b < a); }
    friend bool operator>=(const LiteralString& a, const LiteralString& b) { return !(a < b); }
    friend bool operator>(const LiteralString& a, const LiteralString& b) { return b < a; }
};

// Sort keys for many texts. The engine's order (ostra_string_cmp) is
// bytewise over UTF-8, unsigned bytes, a prefix first: code point order, as
// its header promises and EngineStringOrderingTest holds it to. So a text
// converted once into bytes here compares with compareLiteralBytes(), with no
// engine call and no conversion per comparison, and orders exactly as
// LiteralString does.

// Appends the UTF-8 bytes of `text` as LiteralString hands them to the
// engine (lone surrogates become U+FFFD).
void appendLiteralBytes(QStringView text, std::string& out);

// -1, 0 or 1, as the engine's ostra_string_cmp would answer for these bytes.
inline int compareLiteralBytes(std::string_view a, std::string_view b) noexcept
{
    const size_t common = std::min(a.size(), b.size());
    if (common != 0) {
        if (const int c = std::memcmp(a.data(), b.data(), common))
            return c < 0 ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

} // namespace vardun
