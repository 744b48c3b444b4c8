#include "foundation/alerts/Alert.h"
#include "foundation/widgets/DefaultApplication.h"
#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "inspector_views/MessageImage.h"
#include "inspector_views/MessageImageView.h"
#include "tests/inspectors/InspectorTestMessages.h"
#include "tests/inspectors/TestImages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <filesystem>
#include <stdexcept>

namespace vardun {
namespace {

struct FakeDelegate : MessageImageViewDelegate {
    std::shared_ptr<Message> message;
    std::optional<QString> file;
    bool throws = false;
    int toggles = 0;

    std::shared_ptr<Message> imageMessage() const override { return message; }
    std::optional<QString> temporaryImageFilePath() override
    {
        if (throws)
            throw std::runtime_error("disk full");
        return file;
    }
    void toggleQuickLookPreview() override { ++toggles; }
};

// Records the sheets and on which window each was shown.
class RecordingImageAlerts final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        shown.push_back(alert);
        windows.push_back(nullptr);
        return Alert::firstButtonReturn;
    }
    void beginSheet(const Alert& alert, QObject* window, std::function<void(AlertResult)> completion) override
    {
        shown.push_back(alert);
        windows.push_back(window);
        completion({Alert::firstButtonReturn, false});
    }
    std::vector<Alert> shown;
    std::vector<QObject*> windows;
};

// Takes the keys it is told to; the image view's parent.
class KeyTakingParent : public QWidget {
public:
    int takenKey = Qt::Key_F;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == takenKey)
            event->accept();
        else
            event->ignore();
    }
};

class MessageImageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSystemBeepForTesting([this] { ++beeps; });
        view = new MessageImageView(alerts, &parent);
        view->setDelegate(&delegate);
        parent.resize(400, 300);
        view->setGeometry(0, 0, 400, 300);
    }
    void TearDown() override
    {
        setSystemBeepForTesting({});
        setFilePanelRunnerForTesting({});
        setDetachedLauncherForTesting({});
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(view, &event);
    }

    void doubleClick(QPointF at)
    {
        QMouseEvent event(QEvent::MouseButtonDblClick, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    void showImage(int width, int height)
    {
        view->setImage(MessageImage::decode(testing::encodedImage(width, height, "PNG")));
    }

    int beeps = 0;
    RecordingImageAlerts alerts;
    KeyTakingParent parent;
    MessageImageView* view = nullptr;
    FakeDelegate delegate;
};

TEST_F(MessageImageViewTest, ImagesAreScaledDownToFitNeverUp)
{
    EXPECT_EQ(view->displayedImageRect(), std::nullopt);
    showImage(100, 50);
    EXPECT_EQ(view->displayedImageRect(), QRectF(150, 125, 100, 50));
    showImage(800, 300);
    EXPECT_EQ(view->displayedImageRect(), QRectF(0, 75, 400, 150));
}

TEST_F(MessageImageViewTest, KeysBeepOnlyWhenNothingHandledThem)
{
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(beeps, 1) << "the space bar without an image";
    EXPECT_EQ(delegate.toggles, 0);

    showImage(10, 10);
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(delegate.toggles, 1);
    EXPECT_EQ(beeps, 1);

    press(Qt::Key_F, Qt::NoModifier, QStringLiteral("f"));
    EXPECT_EQ(beeps, 1) << "the parent took it";

    press(Qt::Key_G, Qt::NoModifier, QStringLiteral("g"));
    EXPECT_EQ(beeps, 2) << "nobody took it";

    press(Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(beeps, 2) << "a modifier alone is no command";
}

TEST_F(MessageImageViewTest, ADoubleClickPreviewsOnlyOnTheImage)
{
    showImage(100, 50);
    doubleClick({10, 10});
    EXPECT_EQ(delegate.toggles, 0) << "the letterbox area";
    doubleClick({200, 150});
    EXPECT_EQ(delegate.toggles, 1);
}

TEST_F(MessageImageViewTest, TheContextMenuActsOnlyOnAnImage)
{
    std::unique_ptr<QMenu> menu(view->makeContextMenu(nullptr));
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles,
              (QStringList {QStringLiteral("Quick Look"), QStringLiteral("Open With Default Application"),
                            QStringLiteral("-"), QStringLiteral("Copy Image"), QStringLiteral("Save Image As…")}));
    for (QAction* action : menu->actions())
        EXPECT_FALSE(!action->isSeparator() && action->isEnabled()) << action->text().toStdString();

    showImage(10, 10);
    menu.reset(view->makeContextMenu(nullptr));
    for (QAction* action : menu->actions())
        EXPECT_TRUE(action->isSeparator() || action->isEnabled()) << action->text().toStdString();
    EXPECT_FALSE(view->acceptDrops()) << "nothing dropped is accepted";

    // The window's Copy item is validated by its command.
    QMenu windowMenu;
    QAction* copyItem = addItem(windowMenu, QStringLiteral("Copy"), std::nullopt, QStringLiteral("copy:"), {}, 0);
    QAction* otherItem = addItem(windowMenu, QStringLiteral("Other"), std::nullopt, QStringLiteral("other:"), {}, 0);
    EXPECT_TRUE(view->validateMenuItem(copyItem));
    view->setImage(nullptr);
    EXPECT_FALSE(view->validateMenuItem(copyItem));
    EXPECT_TRUE(view->validateMenuItem(otherItem));
}

TEST_F(MessageImageViewTest, EveryContextMenuItemReachesItsCommand)
{
    showImage(10, 10);
    delegate.message = testing::responseWithBody("image/png", testing::encodedImage(10, 10, "PNG").toStdString());
    delegate.file = QStringLiteral("/tmp/vardun-test/image.png");
    int panels = 0;
    setFilePanelRunnerForTesting([&](QWidget*, const FilePanelOptions&, FilePanelCompletion) { ++panels; });
    std::vector<QStringList> launched;
    setDetachedLauncherForTesting([&](const QString& program, const QStringList& arguments) {
        launched.push_back(QStringList {program} + arguments);
        return true;
    });
    QApplication::clipboard()->clear();
    std::unique_ptr<QMenu> menu(view->makeContextMenu(nullptr));
    QStringList triggered;
    for (QAction* item : menu->actions()) {
        if (item->isSeparator())
            continue;
        item->trigger();
        triggered << item->text();
    }
    ASSERT_EQ(triggered.size(), 4);
    EXPECT_EQ(delegate.toggles, 1) << "Quick Look";
    EXPECT_EQ(launched, (std::vector<QStringList> {{QStringLiteral("xdg-open"), *delegate.file}}))
        << "Open With Default Application";
    const QMimeData* data = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(data && data->hasImage()) << "Copy Image";
    EXPECT_EQ(panels, 1) << "Save Image As…";
    EXPECT_EQ(beeps, 0);
}

TEST_F(MessageImageViewTest, OpeningWithTheDefaultApplicationBeepsWhenItCannot)
{
    int launches = 0;
    bool starts = true;
    setDetachedLauncherForTesting([&](const QString&, const QStringList&) {
        ++launches;
        return starts;
    });
    const struct {
        const char* name;
        bool image;
        std::optional<QString> file;
        bool throws;
        bool starts;
        int launches;
        int beeps;
    } cases[] = {
        {"no image", false, QStringLiteral("/tmp/a.png"), false, true, 0, 1},
        {"no file", true, std::nullopt, false, true, 0, 1},
        {"the file cannot be made", true, QStringLiteral("/tmp/a.png"), true, true, 0, 1},
        {"xdg-open does not start", true, QStringLiteral("/tmp/a.png"), false, false, 1, 1},
        {"opened", true, QStringLiteral("/tmp/a.png"), false, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launches = 0;
        beeps = 0;
        if (c.image)
            showImage(10, 10);
        else
            view->setImage(nullptr);
        delegate.file = c.file;
        delegate.throws = c.throws;
        starts = c.starts;
        view->openWithDefaultApplication(nullptr);
        EXPECT_EQ(launches, c.launches);
        EXPECT_EQ(beeps, c.beeps);
    }
}

TEST_F(MessageImageViewTest, CopyPutsTheImageAndTheFileWhenThereIsOne)
{
    view->copy(nullptr);
    EXPECT_EQ(beeps, 1);

    showImage(12, 8);
    delegate.file = QStringLiteral("/tmp/vardun-test/image.png");
    view->copy(nullptr);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasImage());
    EXPECT_EQ(data->urls(), QList<QUrl> {QUrl::fromLocalFile(*delegate.file)});

    delegate.throws = true;
    view->copyImage(nullptr);
    data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasImage());
    EXPECT_FALSE(data->hasUrls()) << "a failing temporary file only leaves the file out";
    EXPECT_EQ(beeps, 1);
}

TEST_F(MessageImageViewTest, SaveWritesTheBodyUnderTheTemporaryFilesNameOrImageTiff)
{
    view->saveImage(nullptr);
    EXPECT_EQ(beeps, 1) << "no image";

    const QByteArray png = testing::encodedImage(5, 5, "PNG");
    delegate.message = testing::responseWithBody("image/png", png.toStdString());
    view->setImage(MessageImage::decode(png));

    testing::TemporaryDirectory folder;
    QString proposed;
    const QString target = QString::fromStdString((folder.path() / "saved.png").string());
    setFilePanelRunnerForTesting([&](QWidget*, const FilePanelOptions& options, FilePanelCompletion done) {
        proposed = options.proposedName;
        done(target);
    });
    delegate.throws = true;
    view->saveImage(nullptr);
    EXPECT_EQ(proposed, QStringLiteral("image.tiff"));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), png);

    delegate.throws = false;
    delegate.file = QStringLiteral("/tmp/somewhere/picture.png");
    view->saveImage(nullptr);
    EXPECT_EQ(proposed, QStringLiteral("picture.png"));

    delegate.message = testing::responseWithBody("image/png", "");
    view->saveImage(nullptr);
    EXPECT_EQ(beeps, 2) << "an empty body";
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(MessageImageViewTest, AFailedSaveIsShownAsASheetOnTheViewsWindow)
{
    const QByteArray png = testing::encodedImage(5, 5, "PNG");
    delegate.message = testing::responseWithBody("image/png", png.toStdString());
    view->setImage(MessageImage::decode(png));
    testing::TemporaryDirectory folder;
    const QString target = QString::fromStdString((folder.path() / "missing" / "saved.png").string());
    setFilePanelRunnerForTesting([&](QWidget*, const FilePanelOptions&, FilePanelCompletion done) { done(target); });
    view->saveImage(nullptr);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_FALSE(alerts.shown[0].messageText.isEmpty());
    EXPECT_EQ(alerts.windows[0], &parent);
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(MessageImageViewTest, AnimatedImagesPlay)
{
    view->setImage(MessageImage::decode(testing::gifImage(3)));
    EXPECT_TRUE(view->isPlaying());
    EXPECT_FALSE(view->currentFrame().isNull());
    view->setImage(nullptr);
    EXPECT_FALSE(view->isPlaying());
}

TEST(ImageMetadataOverlay, ShowsTheSizeAsACapsuleAndHidesForNone)
{
    ImageMetadataOverlay overlay;
    EXPECT_TRUE(overlay.isHidden());
    overlay.setImageSize({1920, 1080});
    overlay.updateLabel();
    EXPECT_EQ(overlay.text(), QStringLiteral("1920 × 1080"));
    EXPECT_FALSE(overlay.isHidden());
    overlay.setImageSize({});
    overlay.updateLabel();
    EXPECT_TRUE(overlay.text().isEmpty());
    EXPECT_TRUE(overlay.isHidden());
}

} // namespace
} // namespace vardun
