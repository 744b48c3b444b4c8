#pragma once

#include <QStringEncoder>
#include <QStringView>
#include <QVarLengthArray>

#include <cstddef>
#include <cstdint>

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

} // namespace vardun
