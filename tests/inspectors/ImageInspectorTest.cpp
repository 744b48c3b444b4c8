#include "sessions/MessageContentFileCache.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "foundation/widgets/SystemBeep.h"
#include "inspectors/ImageInspector.h"
#include "inspectors/InspectorRegistry.h"
#include "inspector_views/MessageImage.h"
#include "tests/inspectors/InspectorTestMessages.h"
#include "tests/inspectors/TestImages.h"
#include "tests/platform/ScratchDesktop.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace vardun {
namespace {

// Before anything asks GLib for the XDG folders.
const bool kScratchDesktop = testing::ScratchDesktopDatabase::atProgramStart();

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

TEST_F(ImageInspectorTest, TheSharedFileIsNamedAfterTheTitleBesideTheTemporaryFile)
{
    auto flow = testing::makeTestFlow("GET /pictures/photo.png HTTP/1.1\r\nHost: example.test\r\n\r\n");
    const QByteArray png = testing::encodedImage(8, 8, "PNG");
    inspector->inspect(respond(flow, png));
    const std::optional<QString> temporary = inspector->temporaryImageFilePath();
    ASSERT_TRUE(temporary);
    EXPECT_EQ(inspector->sharedImageFilePath(std::nullopt), temporary) << "no title";
    EXPECT_EQ(inspector->sharedImageFilePath(QStringLiteral("photo.png")), temporary) << "the same name";

    const std::optional<QString> shared = inspector->sharedImageFilePath(QStringLiteral("avatar"));
    ASSERT_TRUE(shared);
    EXPECT_EQ(QFileInfo(*shared).fileName(), QStringLiteral("avatar"));
    EXPECT_TRUE(shared->startsWith(cache.temporaryDirectory() + u'/')) << shared->toStdString();
    QFile file(*shared);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), png);
    EXPECT_EQ(inspector->sharedImageFilePath(QStringLiteral("avatar")), shared) << "kept";
    EXPECT_EQ(inspector->temporaryImageFilePath(), temporary) << "the flow's own file stays";
    EXPECT_TRUE(QFile::exists(*temporary));

    QFile::remove(*shared);
    const std::optional<QString> again = inspector->sharedImageFilePath(QStringLiteral("avatar"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(QFile::exists(*again)) << "a vanished file is written again";
    EXPECT_EQ(QFileInfo(*inspector->sharedImageFilePath(QStringLiteral("../x/../../up"))).fileName(),
              QStringLiteral("up"))
        << "one name inside the cache";
}

TEST_F(ImageInspectorTest, SharedFilesHavePlainNamesWhateverTheTrafficCalledThem)
{
    // The flow's own file is named after the URL: a copy with a plain name
    // is what is shared, also without a title.
    auto flow = testing::makeTestFlow("GET /pictures/it's,(1).png HTTP/1.1\r\nHost: example.test\r\n\r\n");
    const QByteArray png = testing::encodedImage(8, 8, "PNG");
    inspector->inspect(respond(flow, png));
    const std::optional<QString> temporary = inspector->temporaryImageFilePath();
    ASSERT_TRUE(temporary);
    ASSERT_EQ(QFileInfo(*temporary).fileName(), QStringLiteral("it's,(1).png"));
    const struct {
        std::optional<QString> title;
        QString expected;
    } cases[] = {
        {std::nullopt, QStringLiteral("it_s__1_.png")},
        {QStringLiteral("a',attachment='/etc/passwd.png"), QStringLiteral("passwd.png")},
        {QStringLiteral("a\"b`c$(id).png"), QStringLiteral("a_b_c__id_.png")},
        {QStringLiteral("x*?[y].png"), QStringLiteral("x___y_.png")},
    };
    for (const auto& c : cases) {
        const std::optional<QString> shared = inspector->sharedImageFilePath(c.title);
        ASSERT_TRUE(shared) << c.expected.toStdString();
        EXPECT_EQ(QFileInfo(*shared).fileName(), c.expected);
        EXPECT_TRUE(shared->startsWith(cache.temporaryDirectory() + u'/')) << shared->toStdString();
        QFile file(*shared);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), png) << c.expected.toStdString();
    }
}

// The user's way: the image's context menu, "Share…", an application.
TEST_F(ImageInspectorTest, SharingOpensTheFileNamedAfterTheURLInTheChosenApplication)
{
    testing::ScratchDesktopDatabase& desktop = testing::ScratchDesktopDatabase::shared();
    desktop.forget("viewer-one");
    auto flow = testing::makeTestFlow("GET /avatars/avatar?size=2 HTTP/1.1\r\nHost: example.test\r\n\r\n");
    const QByteArray png = testing::encodedImage(60, 40, "PNG");
    inspector->inspect(respond(flow, png));
    inspector->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector.get()));

    MessageImageView* view = inspector->imageView();
    const QPoint at = view->displayedImageRect()->center().toPoint();
    // X11 asks for the menu with the press, elsewhere it is asked for now;
    // the menu that opened under the pointer takes the release (just inside
    // its corner, where it leaves the menu open).
    QCursor::setPos(view->mapToGlobal(at));
    QTest::mousePress(inspector->windowHandle(), Qt::RightButton, {}, view->mapTo(inspector.get(), at));
    if (!QApplication::activePopupWidget()) {
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
        QApplication::sendEvent(view, &request);
    }
    QMenu* menu = nullptr;
    const auto popup = [&](QMenu* other) {
        return testing::spinUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu != other && menu->isVisible();
        });
    };
    ASSERT_TRUE(popup(nullptr));
    QTest::mouseRelease(menu->windowHandle(), Qt::RightButton, {},
                        menu->mapFromGlobal(view->mapToGlobal(at)) + QPoint(1, 1));
    const auto clickItem = [&](const QString& title) {
        for (QAction* action : menu->actions()) {
            if (action->text() == title) {
                const QPoint point = menu->actionGeometry(action).center();
                QCursor::setPos(menu->mapToGlobal(point));
                QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, point);
                return true;
            }
        }
        return false;
    };
    QMenu* contextMenu = menu;
    ASSERT_TRUE(clickItem(QStringLiteral("Share…")));
    ASSERT_TRUE(popup(contextMenu));
    ASSERT_TRUE(clickItem(QStringLiteral("Viewer One")));

    ASSERT_TRUE(testing::spinUntil([&] { return desktop.recordedArguments("viewer-one").has_value(); }));
    const QStringList arguments = *desktop.recordedArguments("viewer-one");
    ASSERT_EQ(arguments.size(), 1);
    EXPECT_EQ(QFileInfo(arguments.front()).fileName(), QStringLiteral("avatar")) << "the URL's file name";
    EXPECT_TRUE(arguments.front().startsWith(cache.temporaryDirectory() + u'/')) << arguments.front().toStdString();
    QFile file(arguments.front());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), png);
    EXPECT_EQ(beeps, 0);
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
    EXPECT_EQ(inspector->previewWindow()->windowTitle(), QStringLiteral("Quick Preview"));
    inspector->toggleQuickLookPreview();
    EXPECT_EQ(inspector->quickLookButton()->toolTip(), QStringLiteral("Quick Preview"));
}

// The tab in a window of its own, as the session window holds it.
TEST_F(ImageInspectorTest, ThePreviewIsAWindowOfTheTabsWindowOverTheImageAndEscapeOrSpaceClosesIt)
{
    auto flow = testing::makeTestFlow("GET /a.png HTTP/1.1\r\nHost: example.test\r\n\r\n");
    inspector->inspect(respond(flow, testing::encodedImage(300, 200, "PNG")));
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(40, 30, 10, 10);
    layout->addWidget(inspector.get());
    // The fixture deletes the inspector: out of the window before the window goes.
    const std::unique_ptr<QWidget, void (*)(QWidget*)> leave(inspector.get(),
                                                             [](QWidget* tab) { tab->setParent(nullptr); });
    host.setGeometry(60, 50, 600, 450);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    const auto open = [&] {
        inspector->quickLookButton()->click();
        QWidget* preview = inspector->previewWindow();
        return preview && QTest::qWaitForWindowExposed(preview) ? preview : nullptr;
    };
    QWidget* preview = open();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isWindow());
    EXPECT_EQ(preview->parentWidget(), &host) << "owned by the tab's window";
    const QRectF drawn = *inspector->imageView()->displayedImageRect();
    const QPointF imageCentre = inspector->imageView()->mapToGlobal(drawn.center());
    EXPECT_EQ(preview->geometry().size(), QSize(300, 200));
    EXPECT_LE(std::abs(preview->geometry().center().x() - imageCentre.x()), 1.0);
    EXPECT_LE(std::abs(preview->geometry().center().y() - imageCentre.y()), 1.0);

    // Keys pressed in the preview go to the widget that has its focus.
    const auto press = [&](Qt::Key key) {
        QWindow* window = preview->windowHandle();
        QTest::keyClick(window, key, Qt::NoModifier);
        return testing::spinUntil([&] { return inspector->previewWindow() == nullptr; });
    };
    EXPECT_TRUE(press(Qt::Key_Escape)) << "Escape";
    preview = open();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(press(Qt::Key_Space)) << "the space bar";
    EXPECT_EQ(beeps, 0);

    // A preview larger than the screen's room is kept on the screen.
    inspector->inspect(respond(flow, testing::encodedImage(4000, 3000, "PNG")));
    preview = open();
    ASSERT_TRUE(preview);
    const QRect available = host.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(preview->geometry())) << "on the screen";
    EXPECT_LE(preview->width(), available.width() * 0.8 + 1);
    inspector->toggleQuickLookPreview();
}

} // namespace
} // namespace vardun
