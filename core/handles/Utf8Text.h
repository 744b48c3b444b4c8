#pragma once

#include <QStringEncoder>
#include <QStringView>
#include <QVarLengthArray>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vardun {

// A text's UTF-8 bytes for one engine call, NUL-terminated for the calls
// that want C strings. Qt keeps text as UTF-16, so there is no UTF-8
// storage to hand over in place: the text is converted once per call, on
// the stack when short. Lone surrogates become U+FFFD.
class Utf8Text {
public:
    explicit Utf8Text(QStringView text)
    {
        // At most three bytes per UTF-16 unit (a surrogate pair is four
        // bytes for two units), and the terminator.
        bytes_.resize(text.size() * 3 + 1);
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        char* end = encoder.appendToBuffer(bytes_.data(), text);
        *end = '\0';
        size_ = static_cast<size_t>(end - bytes_.data());
    }

    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(bytes_.constData()); }
    const char* c_str() const { return bytes_.constData(); }
    size_t size() const { return size_; }

private:
    QVarLengthArray<char, 256> bytes_;
    size_t size_ = 0;
};

// Engine text as a Qt string. Strict: bytes that are not UTF-8 give
// nothing. A leading byte-order mark is kept as the character U+FEFF (Qt's
// decoders would drop it), so every view of the same bytes agrees.
std::optional<QString> decodeUtf8(const char* bytes, qsizetype length);
inline std::optional<QString> decodeUtf8(const uint8_t* bytes, size_t length)
{
    return decodeUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
}
// Lenient: ill-formed bytes become U+FFFD; a leading U+FEFF is kept.
QString decodeUtf8Lossy(const char* bytes, qsizetype length);
// Strict, with nothing read as empty text (for texts the engine promises).
inline QString decodeUtf8OrEmpty(const char* bytes, qsizetype length)
{
    return decodeUtf8(bytes, length).value_or(QString());
}

} // namespace vardun
