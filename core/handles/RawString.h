#pragma once

#include "ostra.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vardun {

// Engine bytes (a body's first bytes, a raw text) used in place: filters
// match them without copying. Owns its Bytes record and releases it when
// destroyed; the bytes must not be used afterwards. Movable, not copyable.
class RawString {
public:
    // Takes over the record.
    explicit RawString(Bytes rawValue);
    ~RawString();
    RawString(RawString&& other) noexcept;
    RawString& operator=(RawString&& other) noexcept;
    RawString(const RawString&) = delete;
    RawString& operator=(const RawString&) = delete;

    const Bytes& rawValue() const { return rawValue_; }
    QByteArrayView bytes() const;

    bool isEmpty() const { return rawValue_.len == 0; }
    // The bytes as UTF-8 text; absent when there are no bytes (a null
    // start) or they are not valid UTF-8.
    std::optional<QString> stringValue() const;

private:
    void release();

    Bytes rawValue_; // Owned.
};

} // namespace vardun
