#pragma once

// A message body decoded as an image by Qt's image readers, with guards
// for hostile input: a declared size past maximumPixels (or either side
// past maximumSide) is refused before anything is decoded, and the readers
// never allocate more than allocationLimitMegabytes for one frame.

#include "core/handles/EngineBytes.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>
#include <optional>

namespace vardun {

class MessageImage {
public:
    static constexpr qint64 maximumPixels = 64'000'000;
    static constexpr int maximumSide = 32'767;
    static constexpr int allocationLimitMegabytes = 256;

    // None when the bytes are no image Qt reads, declare a size beyond the
    // guards, or their first frame does not decode.
    static std::shared_ptr<const MessageImage> decode(EngineBytes bytes);
    static std::shared_ptr<const MessageImage> decode(const QByteArray& bytes);

    // The first frame, one point per pixel whatever resolution the file
    // declares.
    const QImage& firstFrame() const { return firstFrame_; }
    QSize pixelSize() const { return firstFrame_.size(); }
    // More than one frame: the view plays it.
    bool isAnimated() const { return isAnimated_; }
    // The encoded bytes (shared with the engine's buffer, no copy) and the
    // reader's format name, for playing the frames.
    const QByteArray& bytes() const { return bytes_; }
    const QByteArray& format() const { return format_; }

private:
    MessageImage() = default;
    static std::shared_ptr<const MessageImage> decode(QByteArray bytes, std::optional<EngineBytes> keeper);

    std::optional<EngineBytes> keeper_;
    QByteArray bytes_;
    QByteArray format_;
    QImage firstFrame_;
    bool isAnimated_ = false;
};

} // namespace vardun
