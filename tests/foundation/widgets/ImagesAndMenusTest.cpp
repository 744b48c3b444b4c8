#include "foundation/widgets/Images.h"
#include "foundation/widgets/MenuItems.h"

#include "tests/support/RectPrinting.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <gtest/gtest.h>

#include <ostream>

namespace vardun {
namespace {

TEST(ImagesTest, DisplayedImageRect)
{
    using enum ImageScaling;
    const struct {
        const char* name;
        QSizeF image;
        QSizeF bounds;
        ImageScaling scaling;
        std::optional<QRectF> expected;
    } cases[] = {
        {"wide image scaled down", {200, 100}, {100, 100}, proportionallyDown, QRectF(0, 25, 100, 50)},
        {"wide image unscaled", {200, 100}, {100, 100}, none, QRectF(-50, 0, 200, 100)},
        {"small image kept", {50, 50}, {100, 100}, proportionallyDown, QRectF(25, 25, 50, 50)},
        {"small image scaled up", {50, 50}, {100, 100}, proportionallyUpOrDown, QRectF(0, 0, 100, 100)},
        {"axes independently", {50, 10}, {100, 80}, axesIndependently, QRectF(0, 0, 100, 80)},
        {"half pixels widen to whole ones", {51, 51}, {100, 100}, none, QRectF(24, 24, 52, 52)},
        {"empty image", {0, 0}, {100, 100}, proportionallyUpOrDown, QRectF(50, 50, 0, 0)},
        {"unknown scaling", {50, 50}, {100, 100}, static_cast<ImageScaling>(7), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(displayedImageRect(c.image, c.bounds, c.scaling), c.expected) << c.name;
    EXPECT_EQ(displayedImageRect(std::nullopt, {100, 100}, none), std::nullopt);
}

// Left half transparent, right half opaque white at alpha 128.
QPixmap halfCovered()
{
    QImage image(8, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(4, 0, 4, 4), QColor(255, 255, 255, 128));
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

TEST(ImagesTest, AThemeLookedUpBeforeTheImagesAreInstalledFindsTheFallbacksIcons)
{
    const QString theme = QIcon::themeName();
    const QStringList paths = QIcon::themeSearchPaths();
    QIcon::setFallbackThemeName({});
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    // As the desktop's platform theme names one and the application's own
    // icon is looked up first.
    (void)QIcon::fromTheme(QStringLiteral("vardun-test-no-such-icon"));
    ASSERT_FALSE(QIcon::hasThemeIcon(QStringLiteral("network-wired-symbolic")));

    installImages();
    EXPECT_TRUE(QIcon::hasThemeIcon(QStringLiteral("network-wired-symbolic")));
    const std::optional<Image> image = symbolImage(QStringLiteral("network-wired-symbolic"));
    ASSERT_TRUE(image.has_value());
    EXPECT_FALSE(image->icon.pixmap(24).isNull());

    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

TEST(ImagesTest, TintingKeepsTransparencySizeAndRatio)
{
    const QPixmap result = tinted(halfCovered(), QColor(255, 0, 0));
    EXPECT_EQ(result.size(), QSize(8, 4));
    EXPECT_EQ(result.devicePixelRatio(), 2);
    const QImage image = result.toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    const QRgb covered = image.pixel(6, 2);
    EXPECT_NEAR(qAlpha(covered), 128, 1);
    EXPECT_NEAR(qRed(covered), 255, 2);
    EXPECT_EQ(qGreen(covered), 0);
    EXPECT_EQ(qBlue(covered), 0);
}

// A one-icon theme in a temporary folder, made the current theme.
class ImageLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString root = QString::fromStdString(themes_.path().string());
        QDir(root).mkpath(QStringLiteral("test/16"));
        QFile index(root + QStringLiteral("/test/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=test\nDirectories=16\n\n[16]\nSize=16\nType=Fixed\n");
        index.close();
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::black);
        ASSERT_TRUE(image.save(root + QStringLiteral("/test/16/test.symbol.png")));
        // The fallback theme's name, with an icon of its own.
        QDir(root).mkpath(QStringLiteral("Adwaita/16"));
        QFile fallbackIndex(root + QStringLiteral("/Adwaita/index.theme"));
        ASSERT_TRUE(fallbackIndex.open(QIODevice::WriteOnly));
        fallbackIndex.write("[Icon Theme]\nName=Adwaita\nDirectories=16\n\n[16]\nSize=16\nType=Fixed\n");
        fallbackIndex.close();
        ASSERT_TRUE(image.save(root + QStringLiteral("/Adwaita/16/only-in-fallback.png")));
        previousPaths_ = QIcon::themeSearchPaths();
        previousTheme_ = QIcon::themeName();
        QIcon::setThemeSearchPaths({root});
        QIcon::setThemeName(QStringLiteral("test"));
    }

    QString root() const { return QString::fromStdString(themes_.path().string()); }

    void TearDown() override
    {
        QIcon::setThemeSearchPaths(previousPaths_);
        QIcon::setThemeName(previousTheme_);
    }

private:
    testing::TemporaryDirectory themes_;
    QStringList previousPaths_;
    QString previousTheme_;
};

TEST_F(ImageLookupTest, SymbolsFallBackToTheThemeAndMissingNamesGiveNothing)
{
    const std::optional<Image> star = symbolImage(QStringLiteral("test.symbol"), QStringLiteral("Starred"));
    ASSERT_TRUE(star);
    EXPECT_FALSE(star->icon.isNull());
    EXPECT_EQ(star->accessibilityDescription, QStringLiteral("Starred"));

    EXPECT_FALSE(symbolImage(QStringLiteral("no.such.symbol")));
    EXPECT_FALSE(symbolImage(QString()));
    // Named images are the application's own: the theme is not asked.
    EXPECT_FALSE(namedImage(QStringLiteral("test.symbol"), QStringLiteral("Starred")));

    // The tinted icon reports the sizes of its source and draws in the colour.
    const QIcon tint = tinted(star->icon, QColor(0, 0, 255));
    EXPECT_EQ(tint.actualSize(QSize(64, 64)), star->icon.actualSize(QSize(64, 64)));
    EXPECT_EQ(tint.pixmap(QSize(16, 16)).toImage().pixel(8, 8), qRgb(0, 0, 255));
}

TEST_F(ImageLookupTest, FallbackThemeReachesThemesReadBeforeIt)
{
    // A desktop's theme read before the images were installed (the window
    // icon's lookup) still finds what only the fallback theme draws.
    QDir(root()).mkpath(QStringLiteral("hicolor"));
    QFile index(root() + QStringLiteral("/hicolor/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=\n");
    index.close();
    QIcon::setThemeName(QStringLiteral("hicolor"));
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    EXPECT_TRUE(QIcon::fromTheme(QStringLiteral("only-in-fallback")).isNull());
    installImages();
    EXPECT_FALSE(QIcon::fromTheme(QStringLiteral("only-in-fallback")).isNull());
}

TEST_F(ImageLookupTest, MenuItems)
{
    QMenu menu;
    QAction* copy = addItem(menu, QStringLiteral("Copy URL"), MenuItemImage::symbol(QStringLiteral("test.symbol")),
                            QStringLiteral("copyURL"), QStringLiteral("c"), 7);
    QAction* copyAll = addAlternateItem(menu, QStringLiteral("Copy All URLs"), std::nullopt,
                                        QStringLiteral("copyAllURLs"), QStringLiteral("c"), 8);
    QAction* missing = addItem(menu, QStringLiteral("Missing"), MenuItemImage::asset(QStringLiteral("NoSuchAsset")),
                               QString(), QString(), 0);
    EXPECT_EQ(menu.actions(), (QList<QAction*> {copy, copyAll, missing}));

    EXPECT_EQ(copy->text(), QStringLiteral("Copy URL"));
    EXPECT_FALSE(copy->icon().isNull());
    EXPECT_EQ(copy->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(copy->property(kMenuItemActionProperty).toString(), QStringLiteral("copyURL"));
    EXPECT_EQ(copy->property(kMenuItemTagProperty).toInt(), 7);
    EXPECT_FALSE(copy->property(kMenuItemAlternateProperty).toBool());

    // The alternate carries Alt alone, not Alt with Ctrl.
    EXPECT_EQ(copyAll->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
    EXPECT_TRUE(copyAll->property(kMenuItemAlternateProperty).toBool());
    EXPECT_TRUE(copyAll->icon().isNull());

    EXPECT_TRUE(missing->icon().isNull());
    EXPECT_TRUE(missing->shortcut().isEmpty());

    QAction* loose = menuItem(QStringLiteral("Loose"), std::nullopt, QString(), QString(), 3);
    EXPECT_TRUE(loose->associatedObjects().isEmpty());
    delete loose;
}

// The titles a menu shows now: its visible items, submenus as "title>".
QStringList shownTitles(const QMenu& menu)
{
    QStringList titles;
    for (const QAction* item : menu.actions()) {
        if (!item->isVisible())
            continue;
        titles.append(item->text());
        if (item->menu())
            titles.append(shownTitles(*item->menu()).join(QLatin1Char(',')).prepend(QLatin1Char('>')));
    }
    return titles;
}

TEST(MenuItemsTest, AlternatesTakeThePlaceOfTheItemBeforeThemWhileAltIsHeld)
{
    QMenu menu;
    followAlternateItems(menu);
    addItem(menu, QStringLiteral("Copy"), std::nullopt, QStringLiteral("copy:"), QString(), 0);
    addAlternateItem(menu, QStringLiteral("Copy All"), std::nullopt, QStringLiteral("copyAll:"), QString(), 0);
    auto* submenu = new QMenu(QStringLiteral("More"), &menu);
    menu.addMenu(submenu);
    addItem(*submenu, QStringLiteral("Body"), std::nullopt, QStringLiteral("body:"), QString(), 0);
    addAlternateItem(*submenu, QStringLiteral("Headers and Body"), std::nullopt, QStringLiteral("all:"), QString(), 0);
    addItem(*submenu, QStringLiteral("Number"), std::nullopt, QStringLiteral("number:"), QString(), 0);

    const QStringList withoutAlt = {QStringLiteral("Copy"), QStringLiteral("More"), QStringLiteral(">Body,Number")};
    emit menu.aboutToShow(); // opening without Alt
    EXPECT_EQ(shownTitles(menu), withoutAlt);

    // Alt pressed in the open submenu changes the whole menu; released, back.
    emit submenu->aboutToShow();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::sendEvent(submenu, &press);
    EXPECT_EQ(shownTitles(menu), (QStringList {QStringLiteral("Copy All"), QStringLiteral("More"),
                                               QStringLiteral(">Headers and Body,Number")}));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(&menu, &release);
    EXPECT_EQ(shownTitles(menu), withoutAlt);
}

TEST(MenuItemsTest, KeyEquivalents)
{
    const struct {
        const char* keyEquivalent;
        Qt::KeyboardModifiers modifiers;
        QKeySequence expected;
    } cases[] = {
        {"c", Qt::ControlModifier, QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"C", Qt::ControlModifier, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        {",", Qt::ControlModifier, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"1", Qt::AltModifier, QKeySequence(Qt::ALT | Qt::Key_1)},
        {"\r", Qt::ControlModifier, QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {"\x7f", Qt::ControlModifier, QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
        {"", Qt::ControlModifier, QKeySequence()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keySequenceForKeyEquivalent(QString::fromLatin1(c.keyEquivalent), c.modifiers), c.expected)
            << c.keyEquivalent;
}

} // namespace
} // namespace vardun
