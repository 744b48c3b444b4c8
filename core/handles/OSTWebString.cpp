#include "core/handles/OSTWebString.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace vardun {

namespace {

[[noreturn]] void invalidParameter(const char* condition)
{
    throw std::invalid_argument(std::string("Invalid parameter not satisfying: ") + condition);
}

} // namespace

OSTWebString::OSTWebString(ostra_web_string* stringPtr) : stringPtr_(stringPtr)
{
    if (!stringPtr)
        invalidParameter("stringPtr");
    length_ = static_cast<qsizetype>(ostra_web_string_len(stringPtr));
    isASCII_ = ostra_web_string_is_ascii(stringPtr);
}

OSTWebString OSTWebString::fromCharacters(const char16_t* characters, qsizetype length)
{
    auto* s = ostra_web_string_create_unicode(reinterpret_cast<const uint16_t*>(characters),
                                              static_cast<size_t>(std::max<qsizetype>(length, 0)));
    return OSTWebString(s);
}

OSTWebString::~OSTWebString()
{
    ostra_web_string_free(stringPtr_);
}

OSTWebString::OSTWebString(OSTWebString&& other) noexcept
    : stringPtr_(std::exchange(other.stringPtr_, nullptr))
    , length_(std::exchange(other.length_, 0))
    , isASCII_(other.isASCII_)
{
}

OSTWebString& OSTWebString::operator=(OSTWebString&& other) noexcept
{
    if (this != &other) {
        ostra_web_string_free(stringPtr_);
        stringPtr_ = std::exchange(other.stringPtr_, nullptr);
        length_ = std::exchange(other.length_, 0);
        isASCII_ = other.isASCII_;
    }
    return *this;
}

char16_t OSTWebString::characterAtIndex(qsizetype index) const
{
    if (index < 0 || index >= length_)
        throw std::out_of_range("Index out of bounds");
    if (isASCII_)
        return ostra_web_string_get_ascii_buf(stringPtr_)[index];
    return ostra_web_string_get_utf16_buf(stringPtr_)[index];
}

void OSTWebString::checkRange(qsizetype location, qsizetype length) const
{
    if (location < 0 || length < 0 || location + length > length_)
        invalidParameter("range.location + range.length <= self.length");
}

void OSTWebString::getCharacters(char16_t* buffer, qsizetype location, qsizetype length) const
{
    checkRange(location, length);
    ostra_web_string_copy_utf16(stringPtr_, reinterpret_cast<uint16_t*>(buffer), static_cast<size_t>(length),
                                static_cast<size_t>(location), static_cast<size_t>(location + length));
}

std::optional<OSTWebString::GetBytesResult> OSTWebString::getBytes(char* buffer, qsizetype maxLength,
                                                                   ByteEncoding encoding, qsizetype location,
                                                                   qsizetype length) const
{
    if (!buffer)
        return std::nullopt;
    if (length_ == 0)
        return GetBytesResult {0, location, length};
    if (encoding == ByteEncoding::utf8 || !isASCII_)
        return std::nullopt;
    checkRange(location, length);
    const qsizetype count = std::min(std::max<qsizetype>(maxLength, 0), length);
    std::memcpy(buffer, ostra_web_string_get_ascii_buf(stringPtr_) + location, static_cast<size_t>(count));
    return GetBytesResult {count, location + count, length - count};
}

QString OSTWebString::toQString() const
{
    if (isASCII_)
        return QString::fromLatin1(reinterpret_cast<const char*>(ostra_web_string_get_ascii_buf(stringPtr_)), length_);
    return QString(reinterpret_cast<const QChar*>(ostra_web_string_get_utf16_buf(stringPtr_)), length_);
}

QStringView OSTWebString::utf16View() const
{
    if (isASCII_)
        return {};
    return QStringView(reinterpret_cast<const char16_t*>(ostra_web_string_get_utf16_buf(stringPtr_)), length_);
}

} // namespace vardun
