#include "sessions/MessageContentFileCache.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "foundation/widgets/SystemBeep.h"
#include "inspectors/ImageInspector.h"
#include "inspectors/InspectorRegistry.h"
#include "inspector_views/MessageImage.h"
#include "tests/inspectors/InspectorTestMessages.h"
#include "tests/inspectors/TestImages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>

namespace vardun {
namespace {

class ImageInspectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSystemBeepForTesting([this] { ++beeps; });
        inspector = ImageInspector::make({}, alerts);
        inspector->setContentFileCacheForTesting(&cache);
        inspector->resize(500, 400);
    }
    void TearDown() override { setSystemBeepForTesting({}); }

    // A response of `flow` whose body is `bytes`.
    std::shared_ptr<Response> respond(testing::TestFlow& flow, const QByteArray& bytes)
    {
        return flow.respond(
            testing::withContentLength("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n", bytes.toStdString()));
    }

    int beeps = 0;
    ConsoleAlertPresenter alerts;
    testing::TemporaryDirectory folder;
    MessageContentFileCache cache {QString::fromStdString((folder.path() / "cache").string())};
    std::unique_ptr<ImageInspector> inspector;
};

TEST_F(ImageInspectorTest, IsRegisteredAsTheImageTabThatNeedsTheBody)
{
    const MessageInspectorClass* imageClass = messageInspectorClass(InspectorIdentifier::messageImage());
    ASSERT_TRUE(imageClass);
    EXPECT_TRUE(imageClass->requiresBody);
    EXPECT_TRUE(dynamic_cast<ImageInspector*>(imageClass->make({}, alerts).get()));
}

TEST_F(ImageInspectorTest, ShowsTheImageByItsPixelsWithItsSize)
{
    inspector->inspect(
        testing::responseWithBody("image/png", testing::encodedImage(200, 100, "PNG", 5669).toStdString()));
    ASSERT_TRUE(inspector->imageView()->hasImage());
    EXPECT_EQ(inspector->imageView()->image()->pixelSize(), QSize(200, 100));
    EXPECT_EQ(inspector->metadataOverlay()->text(), QStringLiteral("200 × 100"));
    EXPECT_FALSE(inspector->metadataOverlay()->isHidden());
    EXPECT_TRUE(inspector->quickLookButton()->isEnabled());
    EXPECT_EQ(inspector->accessoryView(), inspector->quickLookButton()->parentWidget());
}

TEST_F(ImageInspectorTest, ABodyThatIsNoImageShowsTheEmptyViewAndNoStaleSize)
{
    inspector->inspect(testing::responseWithBody("image/png", testing::encodedImage(20, 10, "PNG").toStdString()));
    const QByteArray png = testing::encodedImage(64, 64, "PNG");
    for (const QByteArray& bytes : {QByteArray(), png.left(30), QByteArray("<html>not an image</html>")}) {
        inspector->inspect(testing::responseWithBody("image/png", bytes.toStdString()));
        EXPECT_FALSE(inspector->imageView()->hasImage());
        EXPECT_TRUE(inspector->metadataOverlay()->isHidden());
        EXPECT_FALSE(inspector->quickLookButton()->isEnabled());
        EXPECT_EQ(inspector->placeholderLabel()->isHidden(), bytes.isEmpty()) << "says why unless empty";
    }

    // A PNG cut by the record limit says so.
    const QByteArray big = testing::noisyImage(200, 200, "PNG");
    ASSERT_GT(big.size(), 70 * 1024);
    inspector->inspect(testing::parsedResponse(
        testing::withContentLength("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n", big.toStdString()), 64 * 1024));
    if (!inspector->imageView()->hasImage()) {
        EXPECT_TRUE(inspector->placeholderLabel()->text().contains(QStringLiteral("record limit")));
    }
    inspector->inspect(testing::responseWithBody("image/png", "not gzip", "Content-Encoding: gzip\r\n"));
    EXPECT_TRUE(inspector->placeholderLabel()->text().contains(QStringLiteral("Content-Encoding “gzip”")));
    inspector->clearContent();
    EXPECT_TRUE(inspector->placeholderLabel()->isHidden());
    inspector->show();
    inspector->toggleQuickLookPreview();
    EXPECT_EQ(beeps, 1) << "nothing to preview";
    EXPECT_EQ(inspector->previewWindow(), nullptr);
}

TEST_F(ImageInspectorTest, TheTemporaryFileIsWrittenOnceAndAgainWhenItVanished)
{
    auto flow = testing::makeTestFlow("GET /pictures/photo.png HTTP/1.1\r\nHost: example.test\r\n\r\n");
    const QByteArray png = testing::encodedImage(8, 8, "PNG");
    inspector->inspect(respond(flow, png));

    const std::optional<QString> first = inspector->temporaryImageFilePath();
    ASSERT_TRUE(first);
    EXPECT_EQ(QFileInfo(*first).fileName(), QStringLiteral("photo.png"));
    QFile file(*first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), png);
    file.close();
    EXPECT_EQ(inspector->temporaryImageFilePath(), first) << "kept";

    QFile::remove(*first);
    const std::optional<QString> again = inspector->temporaryImageFilePath();
    ASSERT_TRUE(again);
    EXPECT_TRUE(QFile::exists(*again)) << "a vanished file is written again";

    // The next inspector of the same flow finds the file in the cache.
    auto other = ImageInspector::make({}, alerts);
    other->setContentFileCacheForTesting(&cache);
    other->inspect(flow.flow->response());
    EXPECT_EQ(other->temporaryImageFilePath(), again);

    inspector->reset();
    EXPECT_EQ(inspector->temporaryImageFilePath(), std::nullopt) << "no message after a reset";
    EXPECT_TRUE(inspector->metadataOverlay()->isHidden());
}

TEST_F(ImageInspectorTest, NoTemporaryFileWithoutAFlowOrAnImage)
{
    inspector->inspect(testing::responseWithBody("image/png", testing::encodedImage(8, 8, "PNG").toStdString()));
    EXPECT_EQ(inspector->temporaryImageFilePath(), std::nullopt) << "the message has no flow";
    auto flow = testing::makeTestFlow();
    inspector->inspect(respond(flow, QByteArray("garbage")));
    EXPECT_EQ(inspector->temporaryImageFilePath(), std::nullopt);
}

TEST_F(ImageInspectorTest, ThePreviewOpensAndClosesAndShowsNothingAfterAReset)
{
    auto flow = testing::makeTestFlow("GET /a.png HTTP/1.1\r\nHost: example.test\r\n\r\n");
    inspector->inspect(respond(flow, testing::encodedImage(30, 20, "PNG")));
    inspector->toggleQuickLookPreview();
    EXPECT_EQ(beeps, 1) << "not in a shown window";

    inspector->show();
    inspector->quickLookButton()->click();
    ASSERT_TRUE(inspector->previewWindow());
    EXPECT_TRUE(inspector->previewImageView()->hasImage());
    inspector->quickLookButton()->click();
    EXPECT_EQ(inspector->previewWindow(), nullptr);

    inspector->reset();
    inspector->toggleQuickLookPreview();
    ASSERT_TRUE(inspector->previewWindow()) << "the image is still shown";
    EXPECT_FALSE(inspector->previewImageView()->hasImage()) << "but there is no message for a file";
    inspector->toggleQuickLookPreview();
}

} // namespace
} // namespace vardun
