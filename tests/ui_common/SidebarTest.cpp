#include "foundation/widgets/ApplyAppearance.h"
#include "foundation/widgets/Colors.h"
#include "tests/ui_common/ActiveWindow.h"
#include "ui_common/NamedViewColors.h"
#include "ui_common/SidebarCellView.h"
#include "ui_common/SidebarIconRenderers.h"
#include "ui_common/SidebarRowView.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMainWindow>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::activate;

double opacityOf(const QWidget& widget)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget.graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

TEST(SidebarTest, OnlyTheNineLineSymbolNamesAreDrawnAsLines)
{
    struct Case {
        const char* name;
        SidebarSymbolStyle style;
    };
    for (const Case& c : {Case {"circle", SidebarSymbolStyle::line}, Case {"headphones", SidebarSymbolStyle::line},
                          Case {"circle.bottomrighthalf.pattern.checkered", SidebarSymbolStyle::line},
                          Case {"viewfinder", SidebarSymbolStyle::line}, Case {"circle.fill", SidebarSymbolStyle::fill},
                          Case {"Circle", SidebarSymbolStyle::fill}, Case {"app.badge", SidebarSymbolStyle::fill},
                          Case {"", SidebarSymbolStyle::fill}}) {
        EXPECT_EQ(sidebarSymbolStyle(QString::fromLatin1(c.name)), c.style) << c.name;
    }
    EXPECT_EQ(SidebarSymbolIconRenderer(QStringLiteral("diamond"), Qt::red).symbolWeight(), QFont::Bold);
    EXPECT_EQ(SidebarSymbolIconRenderer(QStringLiteral("star.fill"), Qt::red).symbolWeight(), QFont::DemiBold);
    EXPECT_EQ(SidebarSymbolIconRenderer::shadowOpacity(Appearance::light), 0.25);
    EXPECT_EQ(SidebarSymbolIconRenderer::shadowOpacity(Appearance::dark), 0.33);
}

TEST(SidebarTest, ALetterTileShowsOneWholeCharacter)
{
    struct Case {
        QString letter;
        QString shown;
    };
    for (const Case& c : {Case {QStringLiteral("rules"), QStringLiteral("r")}, Case {QString(), QString()},
                          Case {QStringLiteral("\u00c9cole"), QStringLiteral("\u00c9")},
                          Case {QStringLiteral("e\u0301t\u00e9"), QStringLiteral("e\u0301")},
                          Case {QStringLiteral("\U0001F680 launch"), QStringLiteral("\U0001F680")}}) {
        EXPECT_EQ(SidebarLetterIconRenderer(c.letter, Qt::blue).shownText(), c.shown) << c.letter.toStdString();
    }
}

TEST(SidebarTest, TheIconViewKeepsOnePagePerKindItHasShown)
{
    LegacySidebarIconView view;
    EXPECT_EQ(view.selectedPage(), QStringLiteral("blank"));
    view.setIcon(LegacySidebarIcon::symbol(QStringLiteral("circle"), Qt::red));
    EXPECT_EQ(view.selectedPage(), QStringLiteral("symbol"));
    QPixmap image(16, 16);
    image.fill(Qt::green);
    view.setIcon(LegacySidebarIcon::image(QIcon(image)));
    EXPECT_EQ(view.selectedPage(), QStringLiteral("image"));
    view.setIcon(std::nullopt);
    EXPECT_EQ(view.selectedPage(), QStringLiteral("blank"));
    view.setIcon(LegacySidebarIcon::symbol(QStringLiteral("app"), Qt::blue));
    QStringList pages;
    for (int i = 0; i < view.tabView()->count(); ++i)
        pages.append(view.tabView()->widget(i)->objectName());
    EXPECT_EQ(pages, (QStringList {QStringLiteral("blank"), QStringLiteral("symbol"), QStringLiteral("image")}));
}

TEST(SidebarTest, TheCellLaysOutIconTitleAndBadge)
{
    LegacySidebarDataCell cell;
    cell.textField()->setText(QStringLiteral("example.com"));
    cell.setBadgeVisible(true); // before the first layout
    cell.resize(200, 26);
    cell.show();
    EXPECT_EQ(cell.iconView()->geometry(), QRect(2, 5, 16, 16));
    EXPECT_EQ(cell.textField()->geometry().left(), 18 + 6);
    EXPECT_EQ(cell.textField()->geometry().right() + 1, 200 - 12) << "the title stops short of the dot";
    EXPECT_EQ(cell.badgeImageView()->geometry(), QRect(192, 9, 8, 8));
    EXPECT_FALSE(cell.badgeImageView()->isHidden());

    cell.setIconTextSpacing(4);
    EXPECT_EQ(cell.textField()->geometry().left(), 18 + 4);
    cell.setBadgeVisible(false);
    EXPECT_TRUE(cell.badgeImageView()->isHidden());
    EXPECT_EQ(cell.textField()->geometry().right() + 1, 200);

    cell.setIcon(LegacySidebarIcon::letter(QStringLiteral("R"), Qt::darkGreen));
    EXPECT_EQ(cell.iconImage().size(), QSize(16, 16));
    EXPECT_FALSE(cell.isRowSelected()) << "not in a row";
}

TEST(SidebarTest, TheTitleColourFollowsTheRowsSelectionAndEmphasis)
{
    const QPalette palette = lightPalette();
    const QColor label = requiredNamedViewColor(QStringLiteral("SidebarItemLabel"), palette);
    EXPECT_EQ(LegacySidebarDataCell::titleColor(true, BackgroundStyle::normal, palette), labelAccentColor(palette));
    EXPECT_EQ(LegacySidebarDataCell::titleColor(true, BackgroundStyle::emphasized, palette),
              palette.color(QPalette::Active, QPalette::HighlightedText));
    EXPECT_EQ(LegacySidebarDataCell::titleColor(false, BackgroundStyle::normal, palette), label);

    LegacySidebarDataRow row(false);
    row.setPalette(palette);
    auto* cell = new LegacySidebarDataCell(&row);
    auto titleColor = [cell] { return cell->textField()->palette().color(QPalette::WindowText); };
    EXPECT_EQ(titleColor(), label);
    row.setSelected(true);
    EXPECT_TRUE(cell->isRowSelected());
    EXPECT_EQ(titleColor(), labelAccentColor(palette));
    row.setEmphasized(true);
    EXPECT_EQ(cell->backgroundStyle(), BackgroundStyle::emphasized);
    EXPECT_EQ(titleColor(), palette.color(QPalette::Active, QPalette::HighlightedText));

    // Outside a row a cell keeps whatever colour its title has.
    LegacySidebarDataCell loose;
    QPalette red = loose.textField()->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    loose.textField()->setPalette(red);
    loose.setBackgroundStyle(BackgroundStyle::emphasized);
    EXPECT_EQ(loose.textField()->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST(SidebarTest, ADesaturatingRowDrawsOneInsetSelectionWhileSelected)
{
    LegacySidebarDataRow row(true);
    row.resize(220, 28);
    row.show();
    EXPECT_EQ(row.rowBackgroundView(), nullptr);
    row.setSelected(true);
    QWidget* background = row.rowBackgroundView();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->geometry(), QRect(10, 0, 200, 28));
    row.setSelected(true);
    EXPECT_EQ(row.rowBackgroundView(), background) << "selecting again adds no second one";
    row.resize(300, 28);
    EXPECT_EQ(background->geometry(), QRect(10, 0, 280, 28));
    row.setSelected(false);
    EXPECT_EQ(row.rowBackgroundView(), nullptr);

    LegacySidebarDataRow platformSelection(false);
    platformSelection.setSelected(true);
    EXPECT_EQ(platformSelection.rowBackgroundView(), nullptr);
}

TEST(SidebarTest, AdjacentSelectedRowsMergeIntoOneRoundedBlock)
{
    const RectCorners top = RectCorner::topLeft | RectCorner::topRight;
    const RectCorners bottom = RectCorner::bottomLeft | RectCorner::bottomRight;
    struct Case {
        bool drop, previous, next;
        RectCorners corners;
    };
    for (const Case& c :
         {Case {false, false, true, top}, Case {false, true, true, RectCorner::none}, Case {false, true, false, bottom},
          Case {false, false, false, RectCorner::allCorners}, Case {true, true, true, RectCorner::allCorners}}) {
        EXPECT_EQ(LegacySidebarDataRow::roundedCorners(c.drop, c.previous, c.next), c.corners)
            << c.drop << c.previous << c.next;
    }

    LegacySidebarDataRow row(true);
    row.setPalette(lightPalette());
    EXPECT_FALSE(row.selectionBackgroundColor());
    row.setSelected(true);
    row.setEmphasized(true);
    EXPECT_EQ(row.selectionBackgroundColor(), desaturatedAccentColor(Appearance::light, false, lightPalette()));
    row.setEmphasized(false);
    ASSERT_TRUE(row.selectionBackgroundColor());
    EXPECT_NEAR(row.selectionBackgroundColor()->alphaF(), 0.5, 0.002);
    row.setTargetForDropOperation(true);
    EXPECT_EQ(row.selectionBackgroundColor(), lightPalette().color(QPalette::Active, QPalette::Highlight));
}

TEST(SidebarTest, TheDisclosureButtonIsToneDownOnlyOnUnselectedBrightRows)
{
    struct Case {
        double opacity;
        bool dark, selected;
        double expected;
    };
    for (const Case& c :
         {Case {0.85, false, false, 0.85}, Case {1.5, false, false, 1.0}, Case {-0.2, false, false, 0.0},
          Case {0.85, true, false, 1.0}, Case {0.85, false, true, 1.0}}) {
        LegacySidebarDataRow row(false);
        row.setPalette(c.dark ? darkPalette() : lightPalette());
        auto* disclosure = new QToolButton;
        disclosure->setObjectName(QLatin1String(kOutlineViewDisclosureButtonIdentifier));
        disclosure->setParent(&row);
        row.setSelected(c.selected);
        row.setDisclosureButtonOpacity(c.opacity);
        EXPECT_DOUBLE_EQ(opacityOf(*disclosure), c.expected)
            << c.opacity << " dark " << c.dark << " sel " << c.selected;
    }

    // Switching to a dark palette restores the button.
    LegacySidebarDataRow row(false);
    row.setPalette(lightPalette());
    auto* disclosure = new QToolButton;
    disclosure->setObjectName(QLatin1String(kOutlineViewDisclosureButtonIdentifier));
    disclosure->setParent(&row);
    EXPECT_DOUBLE_EQ(opacityOf(*disclosure), 0.85) << "applied when the button is added";
    row.setPalette(darkPalette());
    EXPECT_DOUBLE_EQ(opacityOf(*disclosure), 1.0);
}

TEST(SidebarTest, ARowDimsWhileItsWindowIsNotTheMainWindow)
{
    LegacySidebarDataRow loose(false);
    loose.updateViewOpacity();
    EXPECT_EQ(loose.alphaValue(), 1.0) << "no window";

    QMainWindow window;
    auto* row = new LegacySidebarDataRow(false);
    window.setCentralWidget(row);
    QMainWindow other;
    activate(window);
    ASSERT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(row->alphaValue(), 1.0);
    activate(other);
    EXPECT_EQ(row->alphaValue(), 0.5);
    activate(window);
    EXPECT_EQ(row->alphaValue(), 1.0) << "follows its window without a call";
}

} // namespace
} // namespace vardun
