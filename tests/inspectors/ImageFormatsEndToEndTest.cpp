// The image formats a web developer meets, written by ImageMagick (not by
// the readers that show them), served by a loopback origin and fetched by
// curl through the real proxy: the response's Image tab of a shown
// inspector shows each at its pixel size and offers its Quick Preview; a
// truncated image shows the placeholder and offers nothing.

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "inspector_views/MessageImage.h"
#include "inspector_views/MessageImageView.h"
#include "inspectors/ImageInspector.h"
#include "inspectors/MessageNavigationBarController.h"
#include "inspectors/RequestResponseInspectors.h"
#include "ui_common/SegmentedControl.h"
#include "tests/inspectors/FetchedThroughProxy.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vardun {
namespace {

using proxytest::Origin;
using proxytest::OriginConnection;

struct Format {
    const char* name;
    const char* contentType;
    QSize size;
};

// Each its own size: an image of another row cannot pass for this one's.
const Format kFormats[] = {
    {"png", "image/png", {200, 100}},  {"jpeg", "image/jpeg", {180, 120}},  {"gif", "image/gif", {160, 90}},
    {"webp", "image/webp", {150, 75}}, {"svg", "image/svg+xml", {120, 60}}, {"ico", "image/x-icon", {48, 32}},
    {"bmp", "image/bmp", {140, 70}},   {"tiff", "image/tiff", {130, 65}},
};

// A picture of `size` in the format `name`; empty when it cannot be made.
QByteArray writtenImage(const testing::TemporaryDirectory& folder, const Format& format)
{
    const int width = format.size.width();
    const int height = format.size.height();
    if (std::string(format.name) == "svg")
        return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                              "<rect width=\"%1\" height=\"%2\" fill=\"#3a7\"/><circle cx=\"%3\" cy=\"%3\" r=\"%3\" "
                              "fill=\"#c33\"/></svg>")
            .arg(width)
            .arg(height)
            .arg(height / 2)
            .toUtf8();
    const QString path = QString::fromStdString((folder.path() / ("picture." + std::string(format.name))).string());
    QProcess convert;
    convert.start(QStringLiteral("convert"),
                  {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(width).arg(height),
                   QStringLiteral("gradient:#c33-#36c"), QStringLiteral("-depth"), QStringLiteral("8"),
                   QStringLiteral("%1:%2").arg(QString::fromLatin1(format.name).toUpper(), path)});
    if (!convert.waitForFinished(60'000) || convert.exitCode() != 0) {
        ADD_FAILURE() << "convert wrote no " << format.name << ": " << convert.readAllStandardError().toStdString();
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ImageFormatsEndToEndTest : public testing::FetchedThroughProxyTest {
protected:
    // The response's Image tab of `inspector` showing `flow`, picked on its
    // tab strip as the user does; null when it has none.
    static ImageInspector* imageTab(ResponseInspector& inspector, const std::shared_ptr<Flow>& flow)
    {
        inspector.reset();
        inspector.inspect({flow});
        BaseSegmentedControl* strip = inspector.navigationBarController()->navigationControl();
        if (!strip || !strip->isVisible())
            return nullptr;
        int image = -1;
        for (int segment = 0; segment < strip->segmentCount(); ++segment) {
            if (strip->labelForSegment(segment) == QStringLiteral("Image"))
                image = segment;
        }
        if (image < 0)
            return nullptr;
        QTest::mouseClick(strip, Qt::LeftButton, {}, strip->cell().rectForSegment(image).center().toPoint());
        ImageInspector* tab = nullptr;
        testing::spinUntil(
            [&] {
                tab = dynamic_cast<ImageInspector*>(inspector.existingInspector(InspectorIdentifier::messageImage()));
                return tab && tab->isVisible() && inspector.tabView()->currentWidget() == tab;
            },
            testing::kFollowUpLimit);
        return tab;
    }
};

TEST_F(ImageFormatsEndToEndTest, EachFormatShowsAtItsSizeAndATruncatedOneShowsThePlaceholder)
{
    if (const std::string missing = testing::notInstalled({"convert"}); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
    testing::TemporaryDirectory folder;
    std::map<std::string, std::pair<std::string, QByteArray>> served; // path: type, body
    for (const Format& format : kFormats) {
        const QByteArray bytes = writtenImage(folder, format);
        ASSERT_FALSE(bytes.isEmpty()) << format.name;
        served["/picture." + std::string(format.name)] = {format.contentType, bytes};
    }
    // Cut in its pixel data, as a download that stopped half-way is saved.
    const QByteArray png = served["/picture.png"].second;
    served["/truncated.png"] = {"image/png", png.left(png.size() / 2)};
    Origin origin([&](OriginConnection& conn) -> proxytest::asio::awaitable<bool> {
        co_await conn.readBody();
        const auto found = served.find(conn.request().head.target);
        if (found == served.end()) {
            co_await conn.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            co_return true;
        }
        const auto& [type, body] = found->second;
        co_await conn.send("HTTP/1.1 200 OK\r\nContent-Type: " + type
                           + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.toStdString());
        co_return true;
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());

    ASSERT_NO_FATAL_FAILURE(showResponseInspector());

    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        const std::shared_ptr<Flow> flow = fetched(base + "/picture." + format.name);
        ASSERT_TRUE(flow);
        ImageInspector* tab = imageTab(*inspector, flow);
        ASSERT_TRUE(tab) << "no Image tab for " << format.contentType;
        const std::shared_ptr<const MessageImage> shown = tab->imageView()->image();
        EXPECT_TRUE(shown) << "not shown: " << tab->placeholderLabel()->text().toStdString() << " (Qt reads "
                           << QImageReader::supportedImageFormats().join(' ').toStdString() << ")";
        if (!shown)
            continue;
        EXPECT_EQ(shown->pixelSize(), format.size);
        EXPECT_EQ(tab->metadataOverlay()->text(),
                  QStringLiteral("%1 × %2").arg(format.size.width()).arg(format.size.height()));
        EXPECT_TRUE(tab->placeholderLabel()->isHidden());
        ASSERT_TRUE(tab->quickLookButton()->isEnabled());

        // Its Quick Preview opens on the button, with the same picture, and
        // closes on it again.
        QTest::mouseClick(tab->quickLookButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::spinUntil([&] { return tab->previewWindow() != nullptr; }, testing::kFollowUpLimit))
            << "no preview";
        ASSERT_TRUE(tab->previewImageView() && tab->previewImageView()->image());
        EXPECT_EQ(tab->previewImageView()->image()->pixelSize(), format.size);
        QTest::mouseClick(tab->quickLookButton(), Qt::LeftButton);
        EXPECT_TRUE(testing::spinUntil([&] { return tab->previewWindow() == nullptr; }, testing::kFollowUpLimit))
            << "the preview stayed";
    }

    const std::shared_ptr<Flow> truncated = fetched(base + "/truncated.png");
    ASSERT_TRUE(truncated);
    ImageInspector* tab = imageTab(*inspector, truncated);
    ASSERT_TRUE(tab);
    EXPECT_FALSE(tab->imageView()->hasImage());
    EXPECT_TRUE(tab->placeholderLabel()->isVisible());
    EXPECT_EQ(tab->placeholderLabel()->text(), QStringLiteral("The body is not an image that can be shown."));
    EXPECT_TRUE(tab->metadataOverlay()->isHidden()) << "no size of a picture that is not shown";
    EXPECT_FALSE(tab->quickLookButton()->isEnabled());
}

} // namespace
} // namespace vardun
