#include "foundation/widgets/ApplyAppearance.h"
#include "tests/ui_common/ActiveWindow.h"
#include "ui_common/TitleBarTextButton.h"
#include "ui_common/TrackingButtons.h"

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QPainter>
#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::activate;

QIcon filled(const QColor& color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

QColor centreOf(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
}

class Receiver : public QObject {
    Q_OBJECT

public:
    std::vector<std::pair<QObject*, bool>> calls; // sender, its state when the action ran
    QIcon iconWhenCalled;

public slots:
    void toggled(QObject* sender)
    {
        auto* button = static_cast<ToggleButton*>(sender);
        calls.emplace_back(sender, button->state());
        iconWhenCalled = button->icon();
    }
};

TEST(ButtonsTest, AToggleButtonSendsItsUsersActionThenShowsTheNewState)
{
    Receiver receiver;
    ToggleButton button(filled(Qt::red), filled(Qt::blue), &receiver, "toggled(QObject*)");
    EXPECT_EQ(button.target(), &receiver);
    EXPECT_EQ(button.action(), QByteArray("toggled(QObject*)"));
    EXPECT_FALSE(button.isTrackingEnabled());
    EXPECT_EQ(centreOf(button.icon()), QColor(Qt::red));

    button.click();
    ASSERT_EQ(receiver.calls.size(), 1u);
    EXPECT_EQ(receiver.calls[0], std::make_pair(static_cast<QObject*>(&button), true))
        << "sent after the state changed";
    EXPECT_EQ(centreOf(receiver.iconWhenCalled), QColor(Qt::red)) << "the look follows after the action";
    EXPECT_EQ(centreOf(button.icon()), QColor(Qt::blue));

    button.setState(false);
    EXPECT_EQ(receiver.calls.size(), 1u) << "setting the state in code sends nothing";
    EXPECT_EQ(centreOf(button.icon()), QColor(Qt::red));
}

TEST(ButtonsTest, AToggleButtonsTintFollowsItsState)
{
    ToggleButton button(filled(Qt::black), filled(Qt::black), nullptr, {});
    EXPECT_FALSE(button.shownTintColor());
    button.setContentTintColor(QColor(Qt::green));
    EXPECT_EQ(centreOf(button.icon()), QColor(Qt::green));

    button.click();
    EXPECT_EQ(button.shownTintColor(), QColor(Qt::green)) << "no alternate tint: the normal one stays";
    button.setAlternateContentTintColor(QColor(Qt::magenta));
    EXPECT_EQ(button.shownTintColor(), QColor(Qt::magenta));
    EXPECT_EQ(centreOf(button.icon()), QColor(Qt::magenta));

    button.setContentTintColor(QColor(Qt::yellow));
    EXPECT_EQ(button.shownTintColor(), QColor(Qt::magenta)) << "on with an alternate tint: it stays shown";
    button.setState(false);
    EXPECT_EQ(button.shownTintColor(), QColor(Qt::yellow));
    button.setContentTintColor(std::nullopt);
    EXPECT_FALSE(button.shownTintColor());
    EXPECT_EQ(centreOf(button.icon()), QColor(Qt::black));
}

TEST(ButtonsTest, AToggleButtonWhoseTargetIsGoneStillSwitches)
{
    auto* receiver = new Receiver;
    ToggleButton button(filled(Qt::red), filled(Qt::blue), receiver, "toggled(QObject*)");
    delete receiver;
    EXPECT_EQ(button.target(), nullptr);
    button.click();
    EXPECT_TRUE(button.state());
    EXPECT_EQ(centreOf(button.icon()), QColor(Qt::blue));

    Receiver other;
    button.setTarget(&other);
    button.setAction({});
    button.click();
    EXPECT_TRUE(other.calls.empty()) << "no action, nothing sent";
}

class CountingButton : public MouseTrackingButton {
public:
    using MouseTrackingButton::MouseTrackingButton;
    int entered = 0, exited = 0;

protected:
    void mouseEntered() override { ++entered; }
    void mouseExited() override { ++exited; }
};

TEST(ButtonsTest, ATrackingButtonKnowsThePointerIsOverItWithoutAMove)
{
    QWidget window;
    window.resize(400, 200);
    auto* button = new CountingButton(&window);
    button->setGeometry(10, 10, 80, 30);
    activate(window);
    QCursor::setPos(window.mapToGlobal(QPoint(300, 100)));
    QApplication::processEvents();
    button->move(260, 85); // now under the resting pointer
    QApplication::processEvents();
    EXPECT_TRUE(button->isMouseInside());
    EXPECT_EQ(button->entered, 1);
    button->move(10, 10);
    QApplication::processEvents();
    EXPECT_FALSE(button->isMouseInside());
    EXPECT_EQ(button->exited, 1);
    EXPECT_EQ(button->entered, 1) << "each crossing once";
}

TEST(ButtonsTest, CloseAndPointingHandButtons)
{
    PanelCloseButton close;
    EXPECT_EQ(close.focusPolicy(), Qt::NoFocus);
    PointingHandButton link;
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
}

TEST(ButtonsTest, TheTitleBarButtonIsACapsuleThatFollowsTheMainWindow)
{
    QApplication::setPalette(lightPalette());
    auto* button = new LegacyTitlebarButton(QStringLiteral("Apply"), nullptr, nullptr);
    EXPECT_FALSE(button->bezelColor()) << "outside a window: no capsule";
    EXPECT_EQ(button->titleColor(), QApplication::palette().color(QPalette::WindowText));
    ASSERT_TRUE(button->titleSize());
    EXPECT_EQ(button->sizeHint(), QSize(static_cast<int>(std::ceil(button->titleSize()->width())) + 24, 28));

    QMainWindow window;
    window.setCentralWidget(button);
    activate(window);
    ASSERT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(button->bezelColor(), window.palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(button->titleColor(), QColor(Qt::white));
    button->setDown(true);
    EXPECT_NE(button->bezelColor(), window.palette().color(QPalette::Active, QPalette::Highlight)) << "pressed";
    button->setDown(false);

    QMainWindow other;
    activate(other);
    ASSERT_TRUE(button->bezelColor());
    EXPECT_NE(button->bezelColor(), window.palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(button->titleColor(), window.palette().color(QPalette::WindowText));

    EXPECT_EQ(button->alignmentRectInsets(), QMargins(0, 0, 2, 0));
    button->setEdgeAligned(false);
    EXPECT_EQ(button->alignmentRectInsets(), QMargins());
    EXPECT_EQ(button->height(), 28);
    QApplication::setPalette(QPalette());
}

TEST(ButtonsTest, TheTitleBarButtonCentresItsTitleOnWholePixelsAcross)
{
    struct Case {
        QRectF frame;
        QSizeF title;
        QRectF expected;
    };
    for (const Case& c : {Case {{0, 0, 60, 28}, {33, 16}, {14, 6, 33, 16}},      // 13.5 rounds away from zero
                          Case {{10, 0, 60, 28}, {32.2, 15}, {24, 6.5, 33, 15}}, // 13.9, width rounded up
                          Case {{0, 0, 40, 28}, {44, 16}, {-2, 6, 44, 16}}}) {   // wider than the frame
        EXPECT_EQ(LegacyTitlebarButton::titleRect(c.frame, c.title), c.expected) << c.title.width();
    }
}

} // namespace
} // namespace vardun

#include "ButtonsTest.moc"
