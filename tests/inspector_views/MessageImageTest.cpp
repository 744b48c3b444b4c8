#include "inspector_views/MessageImage.h"
#include "tests/inspectors/TestImages.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QtEndian>

#include <zlib.h>

namespace vardun {
namespace {

using testing::encodedImage;
using testing::gifImage;

TEST(MessageImage, DecodesWhatQtReadsOnePointPerPixel)
{
    // 144 dpi: the size is the pixels', not the resolution's.
    const auto png = MessageImage::decode(encodedImage(200, 100, "PNG", 5669));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->pixelSize(), QSize(200, 100));
    EXPECT_FALSE(png->isAnimated());

    const auto jpeg = MessageImage::decode(encodedImage(33, 17, "JPEG"));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->pixelSize(), QSize(33, 17));

    const auto still = MessageImage::decode(gifImage(1));
    ASSERT_TRUE(still);
    EXPECT_EQ(still->pixelSize(), QSize(1, 1));
    EXPECT_FALSE(still->isAnimated());

    const auto animated = MessageImage::decode(gifImage(3));
    ASSERT_TRUE(animated);
    EXPECT_TRUE(animated->isAnimated());
    EXPECT_EQ(animated->format(), QByteArray("gif"));
}

TEST(MessageImage, NothingForBytesThatAreNoImage)
{
    EXPECT_FALSE(MessageImage::decode(QByteArray()));
    EXPECT_FALSE(MessageImage::decode(QByteArray("{\"json\": true}")));
    EXPECT_FALSE(MessageImage::decode(QByteArray(4096, '\0')));
}

TEST(MessageImage, TruncatedImagesDecodeToNothingOrAPartialFrameNeverACrash)
{
    const QByteArray images[] = {encodedImage(64, 64, "PNG"), encodedImage(64, 64, "JPEG"), gifImage(4)};
    for (const QByteArray& image : images) {
        for (qsizetype length :
             {qsizetype(1), qsizetype(6), qsizetype(16), qsizetype(40), image.size() / 2, image.size() - 1}) {
            const auto decoded = MessageImage::decode(image.left(length));
            if (decoded) {
                EXPECT_LE(decoded->pixelSize().width(), 64) << length;
            }
        }
    }
}

// A PNG whose header declares `width` x `height` over one row of real data.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    const auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray out(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(data.size()), out.data());
        QByteArray body = QByteArray(type, 4) + data;
        out += body;
        QByteArray crc(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()),
                                                         static_cast<uInt>(body.size()))),
                              crc.data());
        return out + crc;
    };
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 2; // RGB
    QByteArray row(1 + 3 * 16, '\0');
    uLongf compressedLength = compressBound(static_cast<uLong>(row.size()));
    QByteArray compressed(static_cast<qsizetype>(compressedLength), '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &compressedLength,
             reinterpret_cast<const Bytef*>(row.constData()), static_cast<uLong>(row.size()));
    compressed.truncate(static_cast<qsizetype>(compressedLength));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressed) + chunk("IEND", {});
}

TEST(MessageImage, HugeDeclaredDimensionsAreRefusedBeforeDecoding)
{
    EXPECT_TRUE(MessageImage::decode(pngDeclaring(16, 1))) << "the fixture itself decodes";
    EXPECT_FALSE(MessageImage::decode(pngDeclaring(100'000, 100'000)));
    EXPECT_FALSE(MessageImage::decode(pngDeclaring(40'000, 1)));
    EXPECT_FALSE(MessageImage::decode(pngDeclaring(20'000, 20'000)));

    // A GIF whose screen and frame claim 65535 x 65535.
    QByteArray gif = gifImage(1);
    gif[6] = gif[7] = gif[8] = gif[9] = '\xff';
    const qsizetype descriptor = gif.indexOf('\x2c');
    for (int i = 5; i < 9; ++i)
        gif[descriptor + i] = '\xff';
    EXPECT_FALSE(MessageImage::decode(gif));
}

// Mutated images through the decode path: flipped bytes, cut and spliced
// runs, overwritten length fields. Whatever decodes stays inside the guards.
TEST(MessageImage, MutatedImagesNeverCrashAndStayWithinTheGuards)
{
    QRandomGenerator random(20261212);
    const QByteArray seeds[] = {encodedImage(24, 24, "PNG"), encodedImage(24, 24, "JPEG"), gifImage(3),
                                pngDeclaring(16, 1)};
    int decoded = 0;
    for (const QByteArray& seed : seeds) {
        for (int round = 0; round < 400; ++round) {
            QByteArray bytes = seed;
            const int mutations = 1 + random.bounded(6);
            for (int m = 0; m < mutations && !bytes.isEmpty(); ++m) {
                const qsizetype at = random.bounded(static_cast<int>(bytes.size()));
                switch (random.bounded(4)) {
                case 0:
                    bytes[at] = static_cast<char>(bytes[at] ^ (1 << random.bounded(8)));
                    break;
                case 1:
                    bytes[at] = static_cast<char>(random.bounded(256));
                    break;
                case 2:
                    bytes.remove(at, random.bounded(16));
                    break;
                default:
                    bytes.insert(at, QByteArray(random.bounded(8), static_cast<char>(0xff)));
                    break;
                }
            }
            if (const auto image = MessageImage::decode(bytes)) {
                ++decoded;
                EXPECT_LE(qint64(image->pixelSize().width()) * image->pixelSize().height(),
                          MessageImage::maximumPixels);
                EXPECT_FALSE(image->firstFrame().isNull());
            }
        }
    }
    EXPECT_GT(decoded, 0) << "some mutations still decode, so the decoded path is exercised too";
}

} // namespace
} // namespace vardun
