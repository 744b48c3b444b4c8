#pragma once

// Encoded images for the image tests: PNG and JPEG written by Qt, GIF (which
// Qt only reads) assembled by hand.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>

namespace vardun::testing {

inline QByteArray encodedImage(int width, int height, const char* format, int dotsPerMeter = 0)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 13) & 0xff, ((x + y) * 3) & 0xff));
    if (dotsPerMeter > 0) {
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Noise, which no image format compresses: large files from small images.
inline QByteArray noisyImage(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A 1 x 1 GIF of `frames` frames (looping when more than one), each frame
// one colour of a four-colour table.
inline QByteArray gifImage(int frames)
{
    QByteArray gif("GIF89a", 6);
    gif.append("\x01\x00\x01\x00", 4); // logical screen 1 x 1
    gif.append("\x81\x00\x00", 3);     // global table of 4 colours
    gif.append("\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00\xff", 12);
    if (frames > 1)
        gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int frame = 0; frame < frames; ++frame) {
        gif.append("\x21\xf9\x04\x04\x0a\x00\x00\x00", 8); // 0.1 s a frame
        gif.append("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        gif.append('\x02'); // LZW minimum code size
        // Codes of 3 bits from the low bit: 4 (clear), the colour, 5 (end).
        const quint32 colour = static_cast<quint32>(frame % 4);
        const quint32 bits = 4u | (colour << 3) | (5u << 6);
        gif.append('\x02'); // a block of 2 bytes
        gif.append(char(bits & 0xff));
        gif.append(char((bits >> 8) & 0xff));
        gif.append('\x00');
    }
    gif.append('\x3b');
    return gif;
}

} // namespace vardun::testing
