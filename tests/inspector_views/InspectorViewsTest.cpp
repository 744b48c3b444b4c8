#include "foundation/widgets/ApplyAppearance.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/ResponderChain.h"
#include "inspector_views/AccessorySeparators.h"
#include "inspector_views/ActionBarSearchField.h"
#include "inspector_views/InspectorBackdrops.h"
#include "inspector_views/InspectorListTableHeaderView.h"
#include "inspector_views/InspectorTableRowView.h"
#include "ui_common/NamedViewColors.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QTableView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>

namespace vardun {

// Stands behind a header as a table's controller does.
class SortingResponder final : public QWidget, public MenuItemValidation {
    Q_OBJECT

public:
    bool sorted = false;
    int cleared = 0;

    bool validateMenuItem(QAction* item) override
    {
        return item->property(kMenuItemActionProperty).toString() == QLatin1String("clearSorting:") && sorted;
    }

public slots:
    void clearSorting(QObject*) { ++cleared; }
};

namespace {

QStringList titles(const QMenu& menu)
{
    QStringList result;
    for (const QAction* item : menu.actions())
        result.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    return result;
}

TEST(InspectorTableRowViewTest, SelectionColoursAreTheThemesMadeTranslucent)
{
    for (const bool dark : {false, true}) {
        const QPalette palette = dark ? darkPalette() : lightPalette();
        const QColor primary = InspectorTableRowView::primarySelectionColor(palette);
        EXPECT_EQ(primary.rgb(), palette.color(QPalette::Active, QPalette::Highlight).rgb());
        EXPECT_NEAR(primary.alphaF(), dark ? 0.33 : 0.15, 0.005);
        const QColor secondary = InspectorTableRowView::secondarySelectedControlColor(palette);
        EXPECT_EQ(secondary.rgb(), palette.color(QPalette::Inactive, QPalette::Highlight).rgb());
        EXPECT_NEAR(secondary.alphaF(), 0.5, 0.005);
    }

    QTableView table;
    InspectorTableRowView* rowView = InspectorTableRowView::apply(table);
    EXPECT_EQ(InspectorTableRowView::apply(table), rowView) << "one row view per table";
    EXPECT_LT(table.palette().color(QPalette::Active, QPalette::Highlight).alphaF(), 0.5);
    EXPECT_EQ(table.palette().color(QPalette::Active, QPalette::HighlightedText),
              table.palette().color(QPalette::Active, QPalette::Text))
        << "selected text keeps its colour on the translucent selection";
}

struct HeaderFixture {
    SortingResponder controller;
    QTableView* table = new QTableView(&controller);
    InspectorListTableHeaderView* header = new InspectorListTableHeaderView(24);

    HeaderFixture() { table->setHorizontalHeader(header); }
};

TEST(InspectorListTableHeaderViewTest, ContextMenusBeginWithClearSorting)
{
    HeaderFixture f;
    const QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    std::unique_ptr<QMenu> alone(f.header->menuForEvent(context));
    ASSERT_TRUE(alone);
    EXPECT_EQ(titles(*alone), QStringList {QStringLiteral("Clear Sorting (Ctrl+Click)")});
    EXPECT_FALSE(alone->actions().constFirst()->isEnabled());

    f.header->baseMenuProvider = [](const QEvent&) {
        auto* menu = new QMenu;
        menu->addAction(QStringLiteral("Domain"));
        menu->addAction(QStringLiteral("Path"));
        return menu;
    };
    std::unique_ptr<QMenu> withBase(f.header->menuForEvent(context));
    EXPECT_EQ(titles(*withBase), (QStringList {QStringLiteral("Clear Sorting (Ctrl+Click)"), QStringLiteral("-"),
                                               QStringLiteral("Domain"), QStringLiteral("Path")}));

    // A plain left click gets the header's own menu unchanged.
    const QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    std::unique_ptr<QMenu> plain(f.header->menuForEvent(press));
    EXPECT_EQ(titles(*plain), (QStringList {QStringLiteral("Domain"), QStringLiteral("Path")}));
}

TEST(InspectorListTableHeaderViewTest, ClearSortingIsValidatedAndSentToTheTablesController)
{
    HeaderFixture f;
    std::unique_ptr<QMenu> menu(
        f.header->menuForEvent(QContextMenuEvent(QContextMenuEvent::Mouse, QPoint(), QPoint())));
    QAction* clear = menu->actions().constFirst();
    f.header->menuNeedsUpdate(*menu);
    EXPECT_FALSE(clear->isEnabled()) << "unsorted";
    f.controller.sorted = true;
    f.header->menuNeedsUpdate(*menu);
    EXPECT_TRUE(clear->isEnabled()) << "validated again each time the menu opens";
    clear->trigger();
    EXPECT_EQ(f.controller.cleared, 1);
}

TEST(AccessorySeparatorTest, BothSeparatorsLookTheSame)
{
    MessageInspectorAccessorySeparator message;
    ActionBarAccessorySeparator bar;
    EXPECT_EQ(message.sizeHint(), QSize(1, 14));
    EXPECT_EQ(AccessorySeparatorView::cornerRadius, 0.65);
    EXPECT_EQ(systemSeparatorColor(lightPalette()).alphaF() > 0, true);
    EXPECT_NE(systemSeparatorColor(lightPalette()), systemSeparatorColor(darkPalette()))
        << "the colour follows the appearance";
    EXPECT_TRUE(message.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(InspectorBackdropsTest, BackdropsAndTheImageBackground)
{
    BarBackdrop bar;
    EXPECT_NEAR(bar.fillColor().alphaF(), 0.85, 0.005);

    InspectorBackgroundView background;
    background.setPalette(lightPalette());
    EXPECT_EQ(background.backgroundColorToPaint(),
              requiredNamedViewColor(QStringLiteral("NoSelectionInspectorBackground"), lightPalette()));
    background.setPalette(darkPalette());
    EXPECT_EQ(background.backgroundColorToPaint(), darkPalette().color(QPalette::Base))
        << "the content background in a dark appearance, after an appearance change";
}

TEST(ActionErrorViewTest, MeasuredIntoAtMostFiveLinesOf300)
{
    const ActionErrorView word(QStringLiteral("Invalid"));
    const double measured = QFontMetricsF(ActionErrorView::messageFont())
                                .boundingRect(QRectF(0, 0, 300, 1000), Qt::TextWordWrap, QStringLiteral("Invalid"))
                                .width();
    EXPECT_EQ(word.width(), int(std::ceil(measured)) + 24);
    EXPECT_LT(word.width(), 150);

    const ActionErrorView longMessage(QString(QStringLiteral("The body is not valid JSON at all. ")).repeated(40));
    EXPECT_EQ(longMessage.textSize().height(), int(std::ceil(5 * ActionErrorView::lineHeight())));
    EXPECT_LE(longMessage.width(), 324);
    EXPECT_TRUE(longMessage.label()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));

    std::unique_ptr<ActionErrorPopover> popover(makeActionErrorPopover(QStringLiteral("Invalid")));
    EXPECT_EQ(popover->errorView()->message(), QStringLiteral("Invalid"));
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup)) << "closes on a click elsewhere";
}

TEST(ActionBarSearchFieldTest, FilterIconFollowsTheButtonsState)
{
    ActionBarSearchField field;
    field.resize(200, 24);
    ActionBarSearchButtonCell* button = field.searchButtonCell();
    EXPECT_EQ(button->imageView, field.searchButtonImageView());
    EXPECT_TRUE(field.searchButtonImageView()->testAttribute(Qt::WA_TransparentForMouseEvents))
        << "clicks go through the icon to the button";
    button->setState(true);
    EXPECT_TRUE(button->state());
    button->setState(false);
    EXPECT_FALSE(button->state());
    EXPECT_EQ(field.searchTextRect(), QRect(35, 0, 200 - 32 - 3 - 24, 24));
    EXPECT_EQ(field.cancelButtonRect(), QRect(176, 0, 24, 24));
    EXPECT_EQ(field.sizeHint().height(), 24);
}

TEST(ActionBarSearchFieldTest, MenusOpenAboveALine30AboveTheField)
{
    QWidget window;
    auto* field = new ActionBarSearchField(&window);
    field->setGeometry(10, 200, 200, 24);
    window.resize(400, 300);
    window.move(0, 0);
    window.show();
    const QRect screen(0, 0, 1440, 900);
    const int fieldBottom = field->mapToGlobal(QPoint(0, 24)).y();
    const QRect confinement = field->searchButtonCell()->confinementRect(screen);
    EXPECT_EQ(confinement, QRect(0, 0, 1440, fieldBottom - 30));
    const QPoint origin = menuPositionAbove(*field->searchButtonCell(), confinement, QSize(100, 60));
    EXPECT_LE(origin.y() + 60, fieldBottom - 30) << "the menu never reaches below the line";

    ActionBarSearchField loose;
    EXPECT_EQ(loose.searchButtonCell()->confinementRect(screen), QRect()) << "not in a window: no confinement";
}

} // namespace
} // namespace vardun

#include "InspectorViewsTest.moc"
