#include "foundation/widgets/Images.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vardun {

namespace {

std::optional<QIcon> bundledIcon(const QString& folder, const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    for (const char* extension : {".svg", ".png"}) {
        const QString path = folder + name + QLatin1String(extension);
        if (QFile::exists(path))
            return QIcon(path);
    }
    return std::nullopt;
}

class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(QIcon icon, QColor color) : icon_(std::move(icon)), color_(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, tinted(icon_.pixmap(rect.size(), ratio, mode, state), color_));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return tinted(icon_.pixmap(size, mode, state), color_);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return tinted(icon_.pixmap(size, scale, mode, state), color_);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon_.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon_.availableSizes(mode, state);
    }

    bool isNull() override { return icon_.isNull(); }
    QString key() const override { return QStringLiteral("vardun.tinted"); }
    QIconEngine* clone() const override { return new TintedIconEngine(icon_, color_); }

private:
    QIcon icon_;
    QColor color_;
};

} // namespace

std::optional<Image> namedImage(const QString& name, const QString& accessibilityDescription)
{
    std::optional<QIcon> icon = bundledIcon(QStringLiteral(":/images/"), name);
    if (!icon)
        return std::nullopt;
    return Image {std::move(*icon), accessibilityDescription};
}

std::optional<Image> symbolImage(const QString& systemSymbolName, const QString& accessibilityDescription)
{
    std::optional<QIcon> icon = bundledIcon(QStringLiteral(":/symbols/"), systemSymbolName);
    if (!icon && !systemSymbolName.isEmpty() && QIcon::hasThemeIcon(systemSymbolName))
        icon = QIcon::fromTheme(systemSymbolName);
    if (!icon)
        return std::nullopt;
    return Image {std::move(*icon), accessibilityDescription};
}

QPixmap tinted(const QPixmap& pixmap, const QColor& color)
{
    if (pixmap.isNull())
        return pixmap;
    QPixmap result(pixmap.size());
    result.setDevicePixelRatio(pixmap.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    const QRectF bounds(QPointF(0, 0), pixmap.deviceIndependentSize());
    painter.drawPixmap(bounds, pixmap, QRectF(pixmap.rect()));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(bounds, color);
    return result;
}

QIcon tinted(const QIcon& icon, const QColor& color)
{
    return QIcon(new TintedIconEngine(icon, color));
}

std::optional<QRectF> displayedImageRect(const std::optional<QSizeF>& imageSize, const QSizeF& boundsSize,
                                         ImageScaling scaling)
{
    if (!imageSize)
        return std::nullopt;
    const double boundsWidth = boundsSize.width();
    const double boundsHeight = boundsSize.height();
    const QSizeF image = *imageSize;
    const auto scaledBySmallerRatio = [&] {
        const double ratio = std::min(boundsWidth / image.width(), boundsHeight / image.height());
        if (!std::isfinite(ratio)) // an empty image: nothing to scale
            return image;
        return QSizeF(image.width() * ratio, image.height() * ratio);
    };
    QSizeF size;
    switch (scaling) {
    case ImageScaling::proportionallyDown:
        size = image.width() > boundsWidth || image.height() > boundsHeight ? scaledBySmallerRatio() : image;
        break;
    case ImageScaling::axesIndependently:
        size = boundsSize;
        break;
    case ImageScaling::none:
        size = image;
        break;
    case ImageScaling::proportionallyUpOrDown:
        size = scaledBySmallerRatio();
        break;
    default:
        return std::nullopt;
    }
    const double x = (boundsWidth - size.width()) * 0.5;
    const double y = (boundsHeight - size.height()) * 0.5;
    const double left = std::floor(x);
    const double top = std::floor(y);
    return QRectF(left, top, std::ceil(x + size.width()) - left, std::ceil(y + size.height()) - top);
}

} // namespace vardun
