#pragma once

#include <QString>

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

} // namespace vardun
