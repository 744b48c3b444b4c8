#include "ui_common/NavigationControlBar.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <memory>

namespace vardun {
namespace {

class Bar : public NavigationControlController {
public:
    Bar()
    {
        control = new BaseSegmentedControl(nullptr, this);
        setNavigationControl(control);
        adjustments = 0;
    }
    BaseSegmentedControl* control;
    int adjustments = 0;

protected:
    void adjustNavigationControl() override
    {
        ++adjustments;
        for (int i = 0; i < control->segmentCount(); ++i)
            control->setWidthForSegment(30, i);
        NavigationControlController::adjustNavigationControl();
    }
};

class Recorder : public QObject, public NavigationControlControllerDelegate {
public:
    void navigationControlControllerDidSelect(NavigationControlController& controller,
                                              const NavigationItem& item) override
    {
        // The selection is already made when the delegate hears of it.
        EXPECT_TRUE(controller.selectedItem() && *controller.selectedItem() == item);
        selected.push_back(item.title());
    }
    QStringList selected;
};

QList<NavigationItem> threeItems()
{
    return {{QStringLiteral("Headers"), QStringLiteral("Headers")},
            {QStringLiteral("Body"), QStringLiteral("Body")},
            {QStringLiteral("Raw"), QStringLiteral("Raw")}};
}

QStringList labels(const BaseSegmentedControl& control)
{
    QStringList result;
    for (int i = 0; i < control.segmentCount(); ++i)
        result << control.labelForSegment(i);
    return result;
}

void clickSegment(BaseSegmentedControl& control, int segment)
{
    const QPointF point = control.cell().rectForSegment(segment).center();
    QMouseEvent press(QEvent::MouseButtonPress, point, control.mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, point, control.mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&control, &press);
    QApplication::sendEvent(&control, &release);
}

TEST(NavigationItemTest, EqualByIdentifierTypeAndValue)
{
    using Item = NavigationItem;
    EXPECT_EQ(Item(QStringLiteral("Body"), QStringLiteral("A")), Item(QStringLiteral("Body"), QStringLiteral("B")));
    EXPECT_EQ(Item(2, QStringLiteral("x")), Item(2, QStringLiteral("y")));
    EXPECT_NE(Item(QStringLiteral("2"), QStringLiteral("x")), Item(2, QStringLiteral("x")));
    EXPECT_NE(Item(2, QStringLiteral("x")), Item(2.0, QStringLiteral("x")));
    EXPECT_NE(Item(QVariant(), QStringLiteral("x")), Item(QVariant(), QStringLiteral("x")));
    EXPECT_EQ(Item(1, QStringLiteral("Title")).debugDescription(), QStringLiteral("Title"));
}

TEST(NavigationControlControllerTest, SetItemsSelectsAndLabels)
{
    Bar bar;
    Recorder recorder;
    bar.setDelegate(&recorder);
    bar.setItems(threeItems(), QStringLiteral("Raw"));
    EXPECT_EQ(bar.control->segmentCount(), 3);
    EXPECT_EQ(bar.control->selectedSegment(), 2);
    EXPECT_EQ(labels(*bar.control), (QStringList {"Headers", "Body", "Raw"}));
    EXPECT_EQ(bar.selectedItem()->title(), QStringLiteral("Raw"));
    EXPECT_EQ(bar.adjustments, 1);
    EXPECT_EQ(bar.control->width(), 90); // the default adjustment sized it
    EXPECT_TRUE(recorder.selected.isEmpty());

    for (const QVariant& identifier : {QVariant(), QVariant(QStringLiteral("Raw"))}) {
        bar.adjustments = 0;
        bar.setItems({}, identifier);
        EXPECT_EQ(bar.control->segmentCount(), 0);
        EXPECT_EQ(bar.control->selectedSegment(), -1);
        EXPECT_TRUE(bar.items().isEmpty());
        EXPECT_FALSE(bar.selectedItem());
        EXPECT_EQ(bar.adjustments, 1);
    }
}

TEST(NavigationControlControllerTest, IdentifierMatching)
{
    Bar bar;
    QList<NavigationItem> numbered {
        {1, QStringLiteral("One")}, {2, QStringLiteral("Two")}, {2, QStringLiteral("Two again")}};
    struct Case {
        QVariant identifier;
        int segment;
    };
    // Duplicates pick the first; another type never matches; a missing or
    // null identifier selects nothing.
    for (const Case& c : {Case {2, 1}, Case {QStringLiteral("2"), -1}, Case {7, -1}, Case {QVariant(), -1}}) {
        bar.setItems(numbered, c.identifier);
        EXPECT_EQ(bar.control->segmentCount(), 3);
        EXPECT_EQ(bar.control->selectedSegment(), c.segment) << c.identifier.toString().toStdString();
        EXPECT_EQ(bar.selectedItem().has_value(), c.segment >= 0);

        bar.setItems(numbered, 1);
        bar.adjustments = 0;
        bar.setSelectedItem(c.identifier);
        EXPECT_EQ(bar.control->selectedSegment(), c.segment);
        if (c.segment >= 0)
            EXPECT_EQ(bar.selectedItem()->title(), numbered[c.segment].title());
        else
            EXPECT_FALSE(bar.selectedItem());
        EXPECT_EQ(labels(*bar.control), (QStringList {"One", "Two", "Two again"}));
        EXPECT_EQ(bar.adjustments, 0);
    }
}

TEST(NavigationControlControllerTest, ClicksReachTheDelegateOnlyForAnotherSegment)
{
    Bar bar;
    auto recorder = std::make_unique<Recorder>();
    bar.setDelegate(recorder.get());
    bar.setItems(threeItems(), QStringLiteral("Headers"));
    clickSegment(*bar.control, 0);
    EXPECT_TRUE(recorder->selected.isEmpty());
    clickSegment(*bar.control, 1);
    EXPECT_EQ(recorder->selected, QStringList {"Body"});

    recorder.reset(); // a destroyed delegate is not called; the selection still moves
    clickSegment(*bar.control, 2);
    EXPECT_EQ(bar.selectedItem()->title(), QStringLiteral("Raw"));
    EXPECT_EQ(bar.delegate(), nullptr);
}

TEST(NavigationControlControllerTest, NewControlIsWiredAndEmpty)
{
    Bar bar;
    Recorder recorder;
    bar.setDelegate(&recorder);
    bar.setItems(threeItems(), QStringLiteral("Body"));
    BaseSegmentedControl* old = bar.control;
    auto* replacement = new BaseSegmentedControl(nullptr, &bar);
    bar.control = replacement;
    bar.setNavigationControl(replacement);
    EXPECT_EQ(replacement->segmentCount(), 0);
    EXPECT_TRUE(bar.items().isEmpty());
    EXPECT_FALSE(bar.selectedItem());

    bar.setItems(threeItems(), QStringLiteral("Body"));
    old->setSegmentCount(3);
    clickSegment(*old, 0); // the old control no longer drives the bar
    EXPECT_TRUE(recorder.selected.isEmpty());
    clickSegment(*replacement, 2);
    EXPECT_EQ(recorder.selected, QStringList {"Raw"});
}

} // namespace
} // namespace vardun
