#pragma once

#include <QString>

#include <utility>

namespace vardun {

// A text compared ignoring the case of ASCII letters (header and cookie
// names): equality and order are the engine's, on UTF-8 bytes with A-Z
// folded to a-z. Other letters keep their case. Not hashable.
//
// Each comparison converts both texts to UTF-8 once and makes at most one
// engine call; texts of different UTF-8 length are unequal without one.
struct ASCIICaseInsensitiveString {
    QString string;

    explicit ASCIICaseInsensitiveString(QString string) : string(std::move(string)) {}

    friend bool operator==(const ASCIICaseInsensitiveString& a, const ASCIICaseInsensitiveString& b);
    friend bool operator<(const ASCIICaseInsensitiveString& a, const ASCIICaseInsensitiveString& b);
    friend bool operator<=(const ASCIICaseInsensitiveString& a, const ASCIICaseInsensitiveString& b)
    {
        return !(b < a);
    }
    friend bool operator>=(const ASCIICaseInsensitiveString& a, const ASCIICaseInsensitiveString& b)
    {
        return !(a < b);
    }
    friend bool operator>(const ASCIICaseInsensitiveString& a, const ASCIICaseInsensitiveString& b) { return b < a; }
};

// The equality of ASCIICaseInsensitiveString on plain texts.
bool asciiCaseInsensitiveEquals(const QString& a, const QString& b);

} // namespace vardun
