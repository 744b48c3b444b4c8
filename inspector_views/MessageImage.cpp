#include "inspector_views/MessageImage.h"

#include <QBuffer>
#include <QImageReader>

namespace vardun {

std::shared_ptr<const MessageImage> MessageImage::decode(EngineBytes bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    // The engine's buffer outlives every reader: the image keeps it.
    QByteArray view = QByteArray::fromRawData(bytes.data(), bytes.size());
    return decode(std::move(view), std::move(bytes));
}

std::shared_ptr<const MessageImage> MessageImage::decode(const QByteArray& bytes)
{
    return decode(bytes, std::nullopt);
}

std::shared_ptr<const MessageImage> MessageImage::decode(QByteArray bytes, std::optional<EngineBytes> keeper)
{
    if (bytes.isEmpty())
        return nullptr;
    const int limit = QImageReader::allocationLimit();
    if (limit == 0 || limit > allocationLimitMegabytes)
        QImageReader::setAllocationLimit(allocationLimitMegabytes);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return nullptr;
    const QSize declared = reader.size();
    if (declared.isValid()) {
        if (declared.width() > maximumSide || declared.height() > maximumSide
            || qint64(declared.width()) * declared.height() > maximumPixels)
            return nullptr;
    }
    QImage frame;
    if (!reader.read(&frame) || frame.isNull())
        return nullptr;
    if (frame.width() > maximumSide || frame.height() > maximumSide
        || qint64(frame.width()) * frame.height() > maximumPixels)
        return nullptr;
    // Pixels, not the file's resolution, decide the size.
    frame.setDevicePixelRatio(1);

    std::shared_ptr<MessageImage> image(new MessageImage);
    image->format_ = reader.format();
    image->isAnimated_ = reader.supportsAnimation()
                         && (reader.imageCount() > 1 || (reader.imageCount() == 0 && reader.canRead()));
    image->firstFrame_ = std::move(frame);
    image->keeper_ = std::move(keeper);
    image->bytes_ = std::move(bytes);
    return image;
}

} // namespace vardun
