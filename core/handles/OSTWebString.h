#pragma once

#include "ostra.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace vardun {

// Engine text shown without converting it: the length is read once, and
// characters come straight from the engine's buffer (one byte per character
// when the text is ASCII, UTF-16 otherwise). Owns its engine string.
//
// Contract failures throw: std::invalid_argument "Invalid parameter not
// satisfying: <condition>", std::out_of_range "Index out of bounds".
class OSTWebString {
public:
    // Takes over a non-null engine string.
    explicit OSTWebString(ostra_web_string* stringPtr);
    // Copies UTF-16 characters into a new engine string.
    static OSTWebString fromCharacters(const char16_t* characters, qsizetype length);
    ~OSTWebString();
    OSTWebString(OSTWebString&& other) noexcept;
    OSTWebString& operator=(OSTWebString&& other) noexcept;
    OSTWebString(const OSTWebString&) = delete;
    OSTWebString& operator=(const OSTWebString&) = delete;

    qsizetype length() const { return length_; }
    bool isASCII() const { return isASCII_; }
    char16_t characterAtIndex(qsizetype index) const;
    // Copies the characters [location, location + length) into `buffer`.
    void getCharacters(char16_t* buffer, qsizetype location, qsizetype length) const;

    enum class ByteEncoding { ascii, isoLatin1, utf8 };
    struct GetBytesResult {
        qsizetype usedLength;
        qsizetype remainingLocation;
        qsizetype remainingLength;
    };
    // The fast path for byte encodings: answers nothing when the caller must
    // fall back to the character methods (no buffer, another encoding, or a
    // string not stored as ASCII).
    std::optional<GetBytesResult> getBytes(char* buffer, qsizetype maxLength, ByteEncoding encoding, qsizetype location,
                                           qsizetype length) const;

    // The whole text as a Qt string (a copy).
    QString toQString() const;
    // The UTF-16 text in place, valid while this object lives; empty when
    // the text is stored as ASCII.
    QStringView utf16View() const;

private:
    void checkRange(qsizetype location, qsizetype length) const;

    ostra_web_string* stringPtr_; // Owned.
    qsizetype length_;
    bool isASCII_;
};

} // namespace vardun
