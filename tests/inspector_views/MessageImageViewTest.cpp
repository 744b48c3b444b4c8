#include "foundation/alerts/Alert.h"
#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "inspector_views/MessageImage.h"
#include "inspector_views/MessageImageView.h"
#include "tests/inspectors/InspectorTestMessages.h"
#include "tests/inspectors/TestImages.h"
#include "tests/platform/ScratchDesktop.h"
#include "tests/support/ShownMenus.h"
#include "tests/support/TestSupport.h"
#include "ui_common/FileSharePicker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

#include <filesystem>
#include <stdexcept>

namespace vardun {
namespace {

// Before anything asks GLib for the XDG folders.
const bool kScratchDesktop = testing::ScratchDesktopDatabase::atProgramStart();

struct FakeDelegate : MessageImageViewDelegate {
    std::shared_ptr<Message> message;
    std::optional<QString> file;
    bool throws = false;
    int toggles = 0;
    std::vector<std::optional<QString>> sharedTitles;

    std::shared_ptr<Message> imageMessage() const override { return message; }
    std::optional<QString> temporaryImageFilePath() override
    {
        if (throws)
            throw std::runtime_error("disk full");
        return file;
    }
    std::optional<QString> sharedImageFilePath(const std::optional<QString>& title) override
    {
        sharedTitles.push_back(title);
        return temporaryImageFilePath();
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
        closePopups();
        setSystemBeepForTesting({});
        setFilePanelRunnerForTesting({});
    }

    static void closePopups()
    {
        while (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            open->close();
    }

    // The popup menu shown now; null when none shows within the wait.
    static QMenu* shownMenu(const QMenu* other = nullptr)
    {
        QMenu* menu = nullptr;
        testing::spinUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu != other && menu->isVisible();
        });
        return menu && menu != other && menu->isVisible() ? menu : nullptr;
    }

    // A right click at `at` with the pointer there: X11 asks for the menu
    // with the press, elsewhere it is asked for now; the menu that opened
    // under the pointer takes the release (just inside its corner, where
    // it leaves the menu open). The menu that opened.
    QMenu* rightClick(QPoint at)
    {
        const QPoint global = view->mapToGlobal(at);
        QCursor::setPos(global);
        QTest::mousePress(parent.windowHandle(), Qt::RightButton, {}, view->mapTo(&parent, at));
        if (!QApplication::activePopupWidget()) {
            QContextMenuEvent request(QContextMenuEvent::Mouse, at, global);
            QApplication::sendEvent(view, &request);
        }
        QMenu* menu = shownMenu();
        if (menu)
            QTest::mouseRelease(menu->windowHandle(), Qt::RightButton, {}, menu->mapFromGlobal(global) + QPoint(1, 1));
        return menu;
    }

    static QStringList titles(const QMenu& menu)
    {
        QStringList titles;
        for (QAction* action : menu.actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return titles;
    }

    // A left click on the item titled `title` of a shown menu.
    static bool click(QMenu& menu, const QString& title) { return testing::clickMenuItem(menu, title); }

    // The share picker, opened as the user does: the context menu on the
    // image, then "Share…".
    FileSharePicker* openPicker()
    {
        QMenu* menu = rightClick(view->displayedImageRect()->center().toPoint());
        if (!menu || !click(*menu, QStringLiteral("Share…")))
            return nullptr;
        return qobject_cast<FileSharePicker*>(shownMenu(menu));
    }

    // The picker once the desktop has answered about e-mail.
    FileSharePicker* openAnsweredPicker()
    {
        FileSharePicker* picker = openPicker();
        if (picker && !testing::spinUntil([&] { return picker->emailWayKnown(); }))
            return nullptr;
        return picker;
    }

    // The picker is beside the image's right edge, centred on it.
    void expectBesideTheImage(const QMenu& picker)
    {
        const QRectF rect = *view->displayedImageRect();
        const QRect image(view->mapToGlobal(rect.topLeft()).toPoint(), rect.size().toSize());
        EXPECT_EQ(picker.geometry().left(), image.right() + 1);
        EXPECT_LE(std::abs(picker.geometry().center().y() - image.center().y()), 1);
    }

    // An image of a flow whose URL names it, shown in the window, with its
    // temporary file.
    void showSharedImage()
    {
        const QByteArray png = testing::encodedImage(100, 50, "PNG");
        flow = testing::makeTestFlow("GET /pictures/photo.png HTTP/1.1\r\nHost: example.test\r\n\r\n");
        delegate.message = flow.respond(
            testing::withContentLength("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n", png.toStdString()));
        view->setImage(MessageImage::decode(png));
        const QString path = QString::fromStdString((files.path() / "photo.png").string());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(png);
        delegate.file = path;
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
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
    testing::TestFlow flow;
    testing::TemporaryDirectory files;
    // A desktop without xdg-email and without a session bus, unless a test
    // gives it one.
    testing::FakeXdgEmail xdgEmail;
    testing::ScopedEnv path {"PATH", xdgEmail.path()};
    testing::ScopedEnv noBus {"DBUS_SESSION_BUS_ADDRESS", ""};
    testing::ScopedEnv noRuntimeBus {"XDG_RUNTIME_DIR", ""};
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

TEST_F(MessageImageViewTest, TheShownContextMenuHasThePreviewCopySaveAndShare)
{
    showSharedImage();
    QMenu* menu = rightClick(view->displayedImageRect()->center().toPoint());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titles(*menu),
              (QStringList {QStringLiteral("Quick Preview"), QStringLiteral("-"), QStringLiteral("Copy Image"),
                            QStringLiteral("Save Image As…"), QStringLiteral("Share…")}));
    for (QAction* action : menu->actions())
        EXPECT_TRUE(action->isSeparator() || action->isEnabled()) << action->text().toStdString();
}

TEST_F(MessageImageViewTest, TheContextMenuActsOnlyOnAnImage)
{
    std::unique_ptr<QMenu> menu(view->makeContextMenu(nullptr));
    for (QAction* action : menu->actions())
        EXPECT_FALSE(!action->isSeparator() && action->isEnabled()) << action->text().toStdString();

    showImage(10, 10);
    menu.reset(view->makeContextMenu(nullptr));
    for (QAction* action : menu->actions())
        EXPECT_TRUE(action->isSeparator() || action->isEnabled()) << action->text().toStdString();
    EXPECT_FALSE(view->acceptDrops()) << "nothing dropped is accepted";

    // The window's items are validated by their commands.
    QMenu windowMenu;
    QAction* copyItem = addItem(windowMenu, QStringLiteral("Copy"), std::nullopt, QStringLiteral("copy:"), {}, 0);
    QAction* shareItem = addItem(windowMenu, QStringLiteral("Share…"), std::nullopt, QStringLiteral("share:"), {}, 0);
    QAction* otherItem = addItem(windowMenu, QStringLiteral("Other"), std::nullopt, QStringLiteral("other:"), {}, 0);
    EXPECT_TRUE(view->validateMenuItem(copyItem));
    EXPECT_TRUE(view->validateMenuItem(shareItem));
    view->setImage(nullptr);
    EXPECT_FALSE(view->validateMenuItem(copyItem));
    EXPECT_FALSE(view->validateMenuItem(shareItem));
    EXPECT_TRUE(view->validateMenuItem(otherItem));
}

TEST_F(MessageImageViewTest, EveryContextMenuItemReachesItsCommand)
{
    showImage(10, 10);
    delegate.message = testing::responseWithBody("image/png", testing::encodedImage(10, 10, "PNG").toStdString());
    delegate.file = QStringLiteral("/tmp/vardun-test/image.png");
    int panels = 0;
    setFilePanelRunnerForTesting([&](QWidget*, const FilePanelOptions&, FilePanelCompletion) { ++panels; });
    parent.show();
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
    EXPECT_EQ(delegate.toggles, 1) << "Quick Preview";
    const QMimeData* data = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(data && data->hasImage()) << "Copy Image";
    EXPECT_EQ(panels, 1) << "Save Image As…";
    QMenu* picker = shownMenu();
    ASSERT_NE(picker, nullptr) << "Share…";
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("Share"));
    EXPECT_EQ(beeps, 0);
}

TEST_F(MessageImageViewTest, SharingBeepsWithoutAnImageOrItsRectangle)
{
    const struct {
        const char* name;
        bool image;
        QSize size;
        int beeps;
    } cases[] = {
        {"no image", false, {400, 300}, 1},
        {"no rectangle: the view has no size", true, {0, 0}, 1},
        {"the picker", true, {400, 300}, 0},
    };
    parent.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        beeps = 0;
        if (c.image)
            showImage(10, 10);
        else
            view->setImage(nullptr);
        view->resize(c.size);
        view->share(nullptr);
        EXPECT_EQ(beeps, c.beeps);
        // The picker pops up within the command.
        EXPECT_EQ(QApplication::activePopupWidget() != nullptr, c.beeps == 0);
        closePopups();
    }
}

TEST_F(MessageImageViewTest, ThePickerListsTheTypesApplicationsDefaultFirstAtTheImagesRightEdge)
{
    showSharedImage();
    FileSharePicker* picker = openAnsweredPicker();
    ASSERT_NE(picker, nullptr);
    const QStringList shown = titles(*picker);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.front(), QStringLiteral("Viewer Two")) << "the default; " << shown.join(", ").toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Viewer One")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Broken Viewer")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Email"))) << "no way to compose one";
    const QList<QAction*> items = picker->actions();
    const auto withIcon = std::find_if(items.begin(), items.end(),
                                       [](QAction* action) { return action->text() == QStringLiteral("Viewer One"); });
    ASSERT_NE(withIcon, items.end());
    EXPECT_EQ((*withIcon)->icon().isNull(), !QIcon::hasThemeIcon(QStringLiteral("image-x-generic")));

    expectBesideTheImage(*picker);
}

TEST_F(MessageImageViewTest, ChoosingAnApplicationOpensTheFileNamedAfterTheURLInIt)
{
    testing::ScratchDesktopDatabase& desktop = testing::ScratchDesktopDatabase::shared();
    desktop.forget("viewer-one");
    showSharedImage();
    QMenu* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(click(*picker, QStringLiteral("Viewer One")));
    ASSERT_TRUE(testing::spinUntil([&] { return desktop.recordedArguments("viewer-one").has_value(); }));
    EXPECT_EQ(desktop.recordedArguments("viewer-one"), QStringList {*delegate.file});
    EXPECT_EQ(delegate.sharedTitles, (std::vector<std::optional<QString>> {QStringLiteral("photo.png")}));
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(beeps, 0);
}

TEST_F(MessageImageViewTest, AnApplicationThatCannotStartIsToldWithItsCommandAndWhy)
{
    showSharedImage();
    QMenu* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(click(*picker, QStringLiteral("Broken Viewer")));
    ASSERT_EQ(alerts.shown.size(), 1u);
    const Alert& alert = alerts.shown.front();
    EXPECT_EQ(alert.messageText, QStringLiteral("“Broken Viewer” could not be started."));
    const QString command = QString::fromStdString(
        (testing::ScratchDesktopDatabase::shared().programFolder() / "broken-viewer").string() + " %f");
    EXPECT_TRUE(alert.informativeText.endsWith(QStringLiteral("Command: ") + command))
        << alert.informativeText.toStdString();
    EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("No such file or directory")))
        << alert.informativeText.toStdString();
    EXPECT_EQ(alerts.windows.front(), &parent);

    // A temporary file that cannot be written is told too.
    delegate.throws = true;
    picker = openPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(click(*picker, QStringLiteral("Viewer One")));
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown.back().messageText, QStringLiteral("disk full"));
}

TEST_F(MessageImageViewTest, EmailIsOfferedOnlyWhenItsWayIsThere)
{
    showSharedImage();
    const auto offersEmail = [&] {
        FileSharePicker* picker = openAnsweredPicker();
        const bool offered = picker && titles(*picker).contains(QStringLiteral("Email"));
        closePopups();
        return offered;
    };
    EXPECT_FALSE(offersEmail()) << "neither xdg-email nor the portal";
    {
        const testing::ScratchBusServices none;
        testing::SessionBusUnderTest bus(none.path());
        ASSERT_TRUE(bus.started());
        testing::ScopedEnv onBus("DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString());
        EXPECT_FALSE(offersEmail()) << "a session bus without the portal";
        testing::FakeEmailPortal portal(bus);
        ASSERT_TRUE(portal.registered());
        EXPECT_TRUE(offersEmail()) << "the portal";
    }
    xdgEmail.install();
    ASSERT_TRUE(offersEmail()) << "xdg-email";

    FileSharePicker* picker = openAnsweredPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(titles(*picker).back(), QStringLiteral("Email"));
    EXPECT_EQ(titles(*picker).at(titles(*picker).size() - 2), QStringLiteral("-")) << "apart from the applications";
    ASSERT_TRUE(click(*picker, QStringLiteral("Email")));
    ASSERT_TRUE(testing::spinUntil([&] { return xdgEmail.recordedArguments().has_value(); }));
    EXPECT_EQ(xdgEmail.recordedArguments(), (QStringList {QStringLiteral("--attach"), *delegate.file}));
}

TEST_F(MessageImageViewTest, ThePickerShowsAtOnceAndEmailJoinsItWhenThePortalAnswers)
{
    const testing::ScratchBusServices none;
    testing::SessionBusUnderTest bus(none.path());
    ASSERT_TRUE(bus.started());
    testing::ScopedEnv onBus("DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString());
    testing::FakeEmailPortal portal(bus);
    ASSERT_TRUE(portal.registered());
    portal.hold();
    showSharedImage();
    FileSharePicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return portal.waitingQuestions() == 1; }));
    EXPECT_FALSE(picker->emailWayKnown());
    EXPECT_FALSE(titles(*picker).contains(QStringLiteral("Email"))) << "not yet known";
    EXPECT_EQ(titles(*picker).front(), QStringLiteral("Viewer Two"));

    portal.release();
    ASSERT_TRUE(testing::spinUntil([&] { return titles(*picker).contains(QStringLiteral("Email")); }));
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(titles(*picker).back(), QStringLiteral("Email"));
    expectBesideTheImage(*picker);
    // Every item of the grown menu shows in it.
    for (QAction* action : picker->actions())
        EXPECT_TRUE(picker->rect().contains(picker->actionGeometry(action))) << action->text().toStdString();
}

TEST(SharePickerPosition, RightOfTheImageCentredOnItElseLeftKeptOnTheScreen)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize size(200, 100);
    const struct {
        const char* name;
        QRect anchor;
        QPoint position;
    } cases[] = {
        {"right of it, centred", {100, 100, 300, 200}, {400, 150}},
        {"no room on the right: left of it", {700, 100, 250, 200}, {500, 150}},
        {"no room on either side: kept on the screen", {50, 100, 900, 200}, {800, 150}},
        {"near the top: kept on the screen", {100, 0, 300, 40}, {400, 0}},
        {"near the bottom", {100, 760, 300, 40}, {400, 700}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sharePickerPosition(c.anchor, size, screen), c.position) << c.name;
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
