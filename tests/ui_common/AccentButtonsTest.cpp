#include "ui_common/AccentButtons.h"

#include "foundation/widgets/ApplyAppearance.h"
#include "foundation/widgets/Colors.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace vardun {
namespace {

class CountingAccentButton : public AccentButton {
public:
    QColor accentColor() const override
    {
        ++asked;
        return AccentButton::accentColor();
    }
    mutable int asked = 0;
};

TEST(AccentButtonTest, TintFollowsTheState)
{
    CountingAccentButton button;
    button.setPalette(lightPalette());
    const QColor accent = interactiveControlAccentColor(lightPalette());
    EXPECT_FALSE(button.contentTintColor());

    struct Step {
        Qt::CheckState state;
        std::optional<QColor> tint;
        int asked;
    };
    // Setting the state it already has changes nothing.
    for (const Step& step :
         {Step {Qt::Checked, accent, 1}, Step {Qt::Checked, accent, 1}, Step {Qt::PartiallyChecked, {}, 1},
          Step {Qt::Checked, accent, 2}, Step {Qt::Unchecked, {}, 2}}) {
        button.setState(step.state);
        EXPECT_EQ(button.state(), step.state);
        EXPECT_EQ(button.contentTintColor(), step.tint);
        EXPECT_EQ(button.asked, step.asked);
    }

    button.click(); // a click toggles and retints
    EXPECT_EQ(button.state(), Qt::Checked);
    EXPECT_EQ(button.contentTintColor(), accent);
    button.setState(Qt::PartiallyChecked);
    button.click();
    EXPECT_NE(button.state(), Qt::PartiallyChecked);
}

TEST(AccentButtonTest, AccentFollowsThePalette)
{
    AccentButton button;
    button.setPalette(lightPalette());
    button.setState(Qt::Checked);
    QPalette other = darkPalette();
    other.setColor(QPalette::Highlight, QColor(200, 40, 120));
    button.setPalette(other);
    EXPECT_EQ(button.contentTintColor(), interactiveControlAccentColor(other));

    AccentButton off; // made without a change: no tint worked out
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::black);
    off.setImage(QIcon(pixmap));
    EXPECT_FALSE(off.contentTintColor());
}

TEST(CapsuleButtonTest, ExtraWidthByControlSize)
{
    const QString title = QStringLiteral("Send");
    const int plainWidth = QPushButton(title).sizeHint().width();
    struct Case {
        ControlSize size;
        int extra;
    };
    for (const Case& c : {Case {ControlSize::mini, 8}, Case {ControlSize::small, 8}, Case {ControlSize::regular, 8},
                          Case {ControlSize::large, 10}, Case {ControlSize::extraLarge, 12}}) {
        CapsuleButton button(title);
        button.setControlSize(c.size);
        EXPECT_EQ(button.sizeHint().width(), plainWidth + c.extra);
    }
    CapsuleButton plain(title);
    plain.setBorderShape(CapsuleButton::BorderShape::automatic);
    EXPECT_EQ(plain.sizeHint().width(), plainWidth);
}

} // namespace
} // namespace vardun
