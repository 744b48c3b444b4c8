#include "foundation/widgets/Colors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vardun {

namespace {

// The neutral grey the graphite accents blend toward, a touch lighter on a
// dark window so that it stays apart from the background.
QColor systemGray(Appearance appearance)
{
    return appearance == Appearance::light ? QColor(0x8E, 0x8E, 0x93) : QColor(0x98, 0x98, 0x9D);
}

QColor plainGray()
{
    return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
}

QColor orItself(const std::optional<QColor>& color, const QColor& itself)
{
    return color.value_or(itself);
}

QColor halfwayToGray(const QColor& color, Appearance appearance)
{
    return orItself(blended(color, 0.5, systemGray(appearance)), color);
}

QColor tunedForAppearance(const QColor& color, Appearance appearance)
{
    return orItself(appearance == Appearance::light ? shadow(color, 0.12) : highlight(color, 0.12), color);
}

QColor accentOf(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

bool isOpaque(const QColor& color)
{
    return std::abs(color.alphaF() - 1.0) <= 0.001;
}

template <class Operation>
std::optional<QColor> keepingAlpha(const QColor& color, double level, Operation operation)
{
    if (!color.isValid())
        return std::nullopt;
    if (isOpaque(color) || color.spec() == QColor::Cmyk)
        return operation(color, level);
    QColor opaque = color;
    opaque.setAlphaF(1.0f);
    std::optional<QColor> result = operation(opaque, level);
    if (result)
        result->setAlphaF(color.alphaF());
    return result;
}

int byteOf(double component)
{
    return static_cast<int>(std::clamp(std::round(component * 255.0), 0.0, 255.0));
}

} // namespace

QColor accentBlueColor()
{
    return QColor::fromRgbF(0.0f, 0.478f, 1.0f, 1.0f);
}

bool isSystemGraphiteTinted(const QPalette& palette)
{
    const QColor accent = accentOf(palette);
    return accent.isValid() && accent.hslSaturationF() < 0.1f;
}

std::optional<QColor> blended(const QColor& color, double fraction, const QColor& other)
{
    if (!color.isValid() || !other.isValid())
        return std::nullopt;
    const QColor a = color.toRgb();
    const QColor b = other.toRgb();
    const auto mix = [fraction](float x, float y) { return static_cast<float>(x + (y - x) * fraction); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

std::optional<QColor> shadow(const QColor& color, double level)
{
    return blended(color, level, Qt::black);
}

std::optional<QColor> highlight(const QColor& color, double level)
{
    return blended(color, level, Qt::white);
}

QColor systemGrayColor(const QPalette& palette)
{
    return systemGray(appearanceOf(palette));
}

QColor thinSplitViewDivider(const QPalette& palette)
{
    return appearanceOf(palette) == Appearance::light ? palette.color(QPalette::Mid) : QColor(Qt::black);
}

QColor detailAccentColor(const QPalette& palette)
{
    const Appearance appearance = appearanceOf(palette);
    if (isSystemGraphiteTinted(palette))
        return halfwayToGray(tunedForAppearance(accentBlueColor(), appearance), appearance);
    return tunedForAppearance(accentOf(palette), appearance);
}

QColor bezelAccentColor(const QPalette& palette)
{
    QColor color = detailAccentColor(palette);
    color.setAlphaF(0.85f);
    return color;
}

QColor labelAccentColor(const QPalette& palette)
{
    if (!isSystemGraphiteTinted(palette))
        return detailAccentColor(palette);
    const Appearance appearance = appearanceOf(palette);
    const QColor blue = accentBlueColor();
    const QColor tuned = orItself(appearance == Appearance::light ? shadow(blue, 0.33) : highlight(blue, 0.67), blue);
    return halfwayToGray(tuned, appearance);
}

QColor interactiveControlAccentColor(const QPalette& palette)
{
    if (isSystemGraphiteTinted(palette))
        return halfwayToGray(accentBlueColor(), appearanceOf(palette));
    return accentOf(palette);
}

QColor desaturatedAccentColor(Appearance appearance, bool highlighted, const QPalette& palette)
{
    const QColor accent = accentOf(palette);
    std::optional<QColor> color = blended(accent, appearance == Appearance::light ? 0.4 : 0.25, plainGray());
    if (color && highlighted)
        color = appearance == Appearance::light ? darken(*color, 0.25) : lighten(*color, 0.15);
    return orItself(color, accent);
}

std::optional<QColor> darken(const QColor& color, double level)
{
    return keepingAlpha(color, level, shadow);
}

std::optional<QColor> lighten(const QColor& color, double level)
{
    return keepingAlpha(color, level, highlight);
}

std::optional<QString> hexValue(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    const QColor rgb = color.toRgb();
    QString text = QString::asprintf("%02X%02X%02X", byteOf(rgb.redF()), byteOf(rgb.greenF()), byteOf(rgb.blueF()));
    if (!isOpaque(rgb))
        text += QString::asprintf("%02X", byteOf(rgb.alphaF()));
    return text;
}

std::optional<QColor> colorFromHexValue(const QString& text)
{
    QStringView digits = QStringView(text).trimmed();
    if (digits.startsWith(u'#'))
        digits = digits.mid(1);
    const qsizetype length = digits.size();
    if (length != 6 && length != 8)
        return std::nullopt;
    QStringView number = digits;
    if (number.startsWith(u'+'))
        number = number.mid(1);
    std::uint64_t value = 0;
    for (const QChar c : number) {
        const int digit = c.isDigit()                ? c.unicode() - '0'
                          : (c >= u'a' && c <= u'f') ? c.unicode() - 'a' + 10
                          : (c >= u'A' && c <= u'F') ? c.unicode() - 'A' + 10
                                                     : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    if (number.isEmpty())
        return std::nullopt;
    const auto component = [value](int shift) { return static_cast<float>((value >> shift) & 0xFF) / 255.0f; };
    if (length == 6)
        return QColor::fromRgbF(component(16), component(8), component(0), 1.0f);
    return QColor::fromRgbF(component(24), component(16), component(8), component(0));
}

QColor grayscale(const QColor& color)
{
    if (!color.isValid())
        return color;
    const QColor rgb = color.toRgb();
    const float white = 0.299f * rgb.redF() + 0.587f * rgb.greenF() + 0.114f * rgb.blueF();
    return QColor::fromRgbF(white, white, white, rgb.alphaF());
}

} // namespace vardun
