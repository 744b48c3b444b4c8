#include "ui_common/BottomActionBar.h"
#include "ui_common/EmptyStatePlaceholder.h"
#include "ui_common/PlainBackgroundView.h"

#include "foundation/widgets/ApplyAppearance.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace vardun {
namespace {

TEST(EmptyStateTest, BottomInsetLiftsAboveTheMiddle)
{
    struct Case {
        double view, arranged;
        bool image;
        double inset;
    };
    for (const Case& c : {Case {400, 100, true, 50}, Case {400, 100, false, 25}, Case {107, 100, false, 0},
                          Case {100, 100, true, 0}, Case {80, 100, true, 0}}) {
        EXPECT_EQ(emptyStateBottomInset(c.view, c.arranged, c.image), c.inset) << c.view << " " << c.arranged;
    }
}

TEST(EmptyStateTest, LaysOutImageAndTextAboveTheMiddle)
{
    EmptyStateViewController placeholder;
    placeholder.textField()->setText(QStringLiteral("No Selection"));
    QPixmap image(40, 40);
    image.fill(Qt::gray);
    placeholder.imageView()->setPixmap(image);
    placeholder.setStackSpacing(6);
    placeholder.resize(300, 400);
    placeholder.show();
    QApplication::processEvents();

    const int text = placeholder.textField()->height();
    EXPECT_EQ(placeholder.stackBottomInset(), (400 - 40 - text) / 6);
    // The stack is centred with the inset below, so the image starts above
    // where a centred stack would put it.
    const QRect imageFrame = placeholder.imageView()->geometry().translated(placeholder.stackView()->pos());
    EXPECT_LT(imageFrame.top(), (400 - (40 + 6 + text)) / 2);
    EXPECT_EQ(placeholder.stackView()->x(), 12);
    EXPECT_EQ(placeholder.textField()->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_TRUE(placeholder.textField()->alignment() & Qt::AlignHCenter);

    // Without an image the inset is a twelfth of the free height.
    placeholder.imageView()->setPixmap(QPixmap());
    QApplication::processEvents();
    EXPECT_FALSE(placeholder.imageView()->isVisible());
    EXPECT_EQ(placeholder.stackBottomInset(), (400 - text) / 12);
}

TEST(EmptyStateTest, OneBackgroundViewBelowTheRest)
{
    EmptyStateViewController placeholder;
    placeholder.resize(200, 100);
    placeholder.setBackgroundSettings(EmptyStateBackgroundSettings {QPalette::Base, {}, {}});
    placeholder.setBackgroundSettings(EmptyStateBackgroundSettings {QPalette::Window, {}, {}});
    EXPECT_EQ(placeholder.findChildren<EmptyStateViewController::BackgroundView*>().size(), 1);
    EXPECT_EQ(placeholder.children().first(), placeholder.backgroundView()); // stacked lowest
    EXPECT_EQ(placeholder.backgroundView()->geometry(), placeholder.rect());
    placeholder.setBackgroundSettings(std::nullopt);
    EXPECT_TRUE(placeholder.findChildren<EmptyStateViewController::BackgroundView*>().isEmpty());
}

TEST(EmptyStateTest, SolidColourOnlyUnderListedAppearances)
{
    const QColor solid(10, 20, 30);
    struct Case {
        std::optional<QColor> color;
        std::optional<QList<Appearance>> appearances;
        QPalette palette;
        bool solid;
    };
    const QList<Appearance> darkOnly {Appearance::dark};
    for (const Case& c :
         {Case {solid, darkOnly, darkPalette(), true}, Case {solid, darkOnly, lightPalette(), false},
          Case {solid, std::nullopt, darkPalette(), false}, Case {std::nullopt, darkOnly, darkPalette(), false}}) {
        EmptyStateViewController::BackgroundView view;
        view.setPalette(c.palette);
        view.setMaterial(QPalette::Base);
        view.backgroundColor = c.color;
        view.backgroundColorDrawingAppearances = c.appearances;
        EXPECT_EQ(view.backgroundColorToPaint(), c.solid ? solid : c.palette.color(QPalette::Base));
    }
}

class CountingGlassView : public BaseGlassEffectView {
public:
    explicit CountingGlassView(QWidget* parent = nullptr) : BaseGlassEffectView(parent) {}
    int changes = 0;

protected:
    void viewDidChangeGlassEffectDiffusion() override { ++changes; }
};

TEST(GlassEffectTest, FollowsTheDiffusionSetting)
{
    auto& defaults = platform::UserDefaults::standard();
    const QString name = QString::fromLatin1(BaseGlassEffectView::glassDiffusionSettingName);
    defaults.remove(name);
    CountingGlassView view;
    EXPECT_FALSE(view.isGlassDiffusionEnabled());

    defaults.set(name, true); // not in a window: still followed
    EXPECT_TRUE(view.isGlassDiffusionEnabled());
    EXPECT_EQ(view.changes, 1);

    QApplication::setPalette(darkPalette()); // a theme change without a change of the setting
    QApplication::processEvents();
    EXPECT_EQ(view.changes, 1);
    QApplication::setPalette(QPalette());

    QWidget parent;
    view.setParent(&parent); // every move into a parent
    EXPECT_EQ(view.changes, 2);
    view.setParent(nullptr);
    EXPECT_EQ(view.changes, 2);

    defaults.set(name, false);
    EXPECT_FALSE(view.isGlassDiffusionEnabled());
    EXPECT_EQ(view.changes, 3);
    defaults.remove(name);

    auto* inside = new CountingGlassView(&parent);
    QApplication::processEvents();
    EXPECT_EQ(inside->changes, 1);
}

TEST(GlassEffectTest, PaintsAPlainBackground)
{
    BaseGlassEffectView view;
    view.setPalette(darkPalette());
    view.resize(20, 20);
    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 10), darkPalette().color(QPalette::Window));
}

TEST(BottomActionBarTest, TheHairlineRunsAlongTheTopWhateverTheBarsSize)
{
    BottomActionBar bar;
    ASSERT_EQ(bar.findChildren<QWidget*>().size(), 1);
    EXPECT_EQ(bar.findChildren<QWidget*>().front(), bar.separator());
    for (const QSize& size : {QSize(300, 41), QSize(120, 80)}) {
        bar.resize(size);
        bar.show();
        QApplication::processEvents();
        EXPECT_EQ(bar.separator()->geometry(), QRect(0, 0, size.width(), 1)) << size.width();
    }
}

} // namespace
} // namespace vardun
