#pragma once

#include "ostra.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace vardun {

// Bytes handed out by the engine, shared without a copy: a view that keeps
// the engine's buffer alive until its last copy is gone (on any thread).
// Up to 14 bytes are copied and the engine's record released at once.
class EngineBytes {
public:
    EngineBytes() = default;
    // Takes over the record.
    static EngineBytes take(Bytes record);

    QByteArrayView view() const { return {data_, size_}; }
    const char* data() const { return data_; }
    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    // A copy, for APIs that need an owning byte array.
    QByteArray toByteArray() const { return QByteArray(data_, size_); }
    // Whether the bytes are the engine's own buffer (not a small copy).
    bool isShared() const { return shared_; }

private:
    std::shared_ptr<const void> owner_;
    const char* data_ = nullptr;
    qsizetype size_ = 0;
    bool shared_ = false;
};

} // namespace vardun
