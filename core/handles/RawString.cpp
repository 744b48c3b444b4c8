#include "core/handles/RawString.h"

#include "core/handles/Utf8Text.h"

#include <utility>

namespace vardun {

namespace {

Bytes noBytes()
{
    return Bytes {nullptr, 0, nullptr, 0, nullptr};
}

} // namespace

RawString::RawString(Bytes rawValue) : rawValue_(rawValue) {}

RawString::~RawString()
{
    release();
}

RawString::RawString(RawString&& other) noexcept : rawValue_(std::exchange(other.rawValue_, noBytes())) {}

RawString& RawString::operator=(RawString&& other) noexcept
{
    if (this != &other) {
        release();
        rawValue_ = std::exchange(other.rawValue_, noBytes());
    }
    return *this;
}

void RawString::release()
{
    // The engine is given a copy: the record it frees is not ours to clear.
    const Bytes copy = rawValue_;
    ostra_bytes_free(&copy);
    rawValue_ = noBytes();
}

QByteArrayView RawString::bytes() const
{
    if (!rawValue_.start)
        return {};
    return QByteArrayView(rawValue_.start, static_cast<qsizetype>(rawValue_.len));
}

std::optional<QString> RawString::stringValue() const
{
    if (!rawValue_.start)
        return std::nullopt;
    return decodeUtf8(rawValue_.start, rawValue_.len);
}

} // namespace vardun
