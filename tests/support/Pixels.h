#pragma once

// What the looks tests read off a widget's picture.

#include <QColor>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vardun::testing {

// How far apart two colours are, over their red, green and blue.
inline double colorDistance(const QColor& a, const QColor& b)
{
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

// `over` composited onto the opaque `under`.
inline QColor composited(const QColor& over, const QColor& under)
{
    const double a = over.alphaF();
    const auto mix = [a](int top, int bottom) { return static_cast<int>(std::lround(top * a + bottom * (1 - a))); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

// The strongest colour drawn in `image`: its highest HSV saturation.
inline int mostSaturated(const QImage& image)
{
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, image.pixelColor(x, y).hsvSaturation());
    }
    return most;
}

// The pictures of `rows` in `image`.
inline std::vector<QImage> picturesOf(const QImage& image, const std::vector<QRect>& rows)
{
    std::vector<QImage> pictures;
    for (const QRect& row : rows)
        pictures.push_back(image.copy(row));
    return pictures;
}

// Whether `back` draws each of `rows` as `front` does at half its opacity:
// the row's background (its right end, where nothing is drawn) as it was,
// each pixel halfway between the front's and that background, and the row
// drawing something.
inline ::testing::AssertionResult drawnAtHalfOpacity(const QImage& front, const QImage& back,
                                                     const std::vector<QRect>& rows)
{
    for (const QRect& row : rows) {
        const QPoint beyond(row.right() - 1, row.top() + 1);
        const QColor background = front.pixelColor(beyond);
        if (back.pixelColor(beyond) != background) {
            return ::testing::AssertionFailure()
                   << "the background at " << beyond.x() << "," << beyond.y() << ": "
                   << back.pixelColor(beyond).name().toStdString() << " for " << background.name().toStdString();
        }
        int drawn = 0;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x <= row.right(); ++x) {
                const QColor whole = front.pixelColor(x, y);
                QColor half = whole;
                half.setAlphaF(0.5f);
                const QColor expected = composited(half, background);
                if (colorDistance(back.pixelColor(x, y), expected) > 4) {
                    return ::testing::AssertionFailure()
                           << x << "," << y << ": " << back.pixelColor(x, y).name().toStdString() << " for "
                           << expected.name().toStdString();
                }
                drawn += colorDistance(whole, background) > 60 ? 1 : 0;
            }
        }
        if (drawn <= 20) {
            return ::testing::AssertionFailure()
                   << "the row at " << row.top() << " draws nothing: " << drawn << " pixels stand out";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace vardun::testing
