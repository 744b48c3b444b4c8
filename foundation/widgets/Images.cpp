#include "foundation/widgets/Images.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

// Outside the namespace: the function it declares is the resource's own.
static void initializeImageResources()
{
    Q_INIT_RESOURCE(images);
    Q_INIT_RESOURCE(flags);
}

namespace vardun {

namespace {

// Names that a freedesktop icon draws faithfully, with that icon's name.
struct ThemeImage {
    QLatin1String name;
    QLatin1String themeName;
};
const std::array kThemeImages {
    ThemeImage {QLatin1String("arrow.clockwise"), QLatin1String("view-refresh-symbolic")},
    ThemeImage {QLatin1String("ellipsis"), QLatin1String("view-more-horizontal-symbolic")},
    ThemeImage {QLatin1String("exclamationmark.triangle.fill"), QLatin1String("dialog-warning-symbolic")},
    ThemeImage {QLatin1String("eye.fill"), QLatin1String("view-reveal-symbolic")},
    ThemeImage {QLatin1String("lock.fill"), QLatin1String("changes-prevent-symbolic")},
    ThemeImage {QLatin1String("minus"), QLatin1String("list-remove-symbolic")},
    ThemeImage {QLatin1String("pause"), QLatin1String("media-playback-pause-symbolic")},
    ThemeImage {QLatin1String("play"), QLatin1String("media-playback-start-symbolic")},
    ThemeImage {QLatin1String("plus"), QLatin1String("list-add-symbolic")},
    ThemeImage {QLatin1String("scissors"), QLatin1String("edit-cut-symbolic")},
    ThemeImage {QLatin1String("square.and.arrow.up"), QLatin1String("send-to-symbolic")},
    ThemeImage {QLatin1String("trash"), QLatin1String("user-trash-symbolic")},
    ThemeImage {QLatin1String("ExecutableBinaryIcon"), QLatin1String("application-x-executable")},
    ThemeImage {QLatin1String("MacDevice"), QLatin1String("computer")},
};

std::optional<QLatin1String> themeNameFor(const QString& name)
{
    for (const ThemeImage& image : kThemeImages)
        if (name == image.name)
            return image.themeName;
    return std::nullopt;
}

// A theme's monochrome icons are named so; they take the colour they are
// shown in.
bool isSymbolicThemeName(const QString& themeName)
{
    return themeName.endsWith(QLatin1String("-symbolic"));
}

QColor templateColor(const QPalette& palette, QIcon::Mode mode)
{
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
        return palette.color(QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    return palette.color(QPalette::WindowText);
}

// `icon` drawn in one colour where it is opaque: the colour given, or else
// (a template) the text colour of the widget painted on or, for a pixmap,
// of the application.
class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(QIcon icon, std::optional<QColor> color) : icon_(std::move(icon)), color_(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        QPaintDevice* device = painter->device();
        const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
        const auto* widget = dynamic_cast<const QWidget*>(device);
        const QColor color = color_ ? *color_
                                    : templateColor(widget ? widget->palette() : QApplication::palette(), mode);
        painter->drawPixmap(rect, tinted(icon_.pixmap(rect.size(), ratio, mode, state), color));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return tinted(icon_.pixmap(size, mode, state), colorFor(mode));
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return tinted(icon_.pixmap(size, scale, mode, state), colorFor(mode));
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
    QColor colorFor(QIcon::Mode mode) const { return color_ ? *color_ : templateColor(QApplication::palette(), mode); }

    QIcon icon_;
    std::optional<QColor> color_;
};

QIcon templateIcon(QIcon icon)
{
    return QIcon(new TintedIconEngine(std::move(icon), std::nullopt));
}

std::optional<QIcon> bundledIcon(const QString& folder, const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    static const bool registered = [] {
        initializeImageResources();
        return true;
    }();
    (void)registered;
    // Each file is read once: whether it is a template shows in its text.
    static QHash<QString, QIcon> loaded;
    for (const char* extension : {".svg", ".png"}) {
        const QString path = folder + name + QLatin1String(extension);
        if (const auto found = loaded.constFind(path); found != loaded.constEnd())
            return *found;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const bool drawnInCurrentColor = file.readAll().contains("currentColor");
        return *loaded.insert(path, drawnInCurrentColor ? templateIcon(QIcon(path)) : QIcon(path));
    }
    return std::nullopt;
}

std::optional<QIcon> themeIcon(const QString& themeName)
{
    if (themeName.isEmpty() || !QIcon::hasThemeIcon(themeName))
        return std::nullopt;
    QIcon icon = QIcon::fromTheme(themeName);
    return isSymbolicThemeName(themeName) ? templateIcon(std::move(icon)) : icon;
}

} // namespace

void installImages()
{
    initializeImageResources();
    QIcon::setFallbackThemeName(QString::fromLatin1(kFallbackIconThemeName));
    if (!QIcon::themeName().isEmpty()) {
        // A theme read before (the window icon's) keeps the parents it was
        // read with, without the fallback: setting the paths again drops
        // the themes read.
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths());
        return;
    }
    // No platform theme names one (offscreen, minimal): the desktop's
    // standard icon folders with no theme of their own but the fallback.
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList folders = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                          QStandardPaths::LocateDirectory);
    for (const QString& folder : folders)
        if (!paths.contains(folder))
            paths.append(folder);
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("hicolor"));
}

std::optional<Image> namedImage(const QString& name, const QString& accessibilityDescription)
{
    std::optional<QIcon> icon = bundledIcon(QStringLiteral(":/images/"), name);
    if (!icon)
        if (const auto themeName = themeNameFor(name))
            icon = themeIcon(*themeName);
    if (!icon)
        return std::nullopt;
    return Image {std::move(*icon), accessibilityDescription};
}

std::optional<Image> symbolImage(const QString& systemSymbolName, const QString& accessibilityDescription)
{
    std::optional<QIcon> icon = bundledIcon(QStringLiteral(":/symbols/"), systemSymbolName);
    if (!icon) {
        const auto themeName = themeNameFor(systemSymbolName);
        icon = themeIcon(themeName ? QString(*themeName) : systemSymbolName);
    }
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
