#include "ui_common/ExpandableLabel.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vardun {
namespace {

const QString kLongText = QStringLiteral(
    "https://api.example.com/v1/accounts/12345/transactions?from=2026-01-01&to=2026-12-31 "
    "answered with a body much longer than one line of the overview");

constexpr QChar kEllipsis(0x2026);

TEST(ExpandableLabelLinesTest, LimitsAndCutsTheLastLine)
{
    const QFont font = QApplication::font();
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("https://api.example"));
    const QStringList all = expandableLabelLines(kLongText, font, width, 0);
    ASSERT_GT(all.size(), 4);
    EXPECT_EQ(all.join(QString()), kLongText); // nothing lost, long words broken inside
    for (const QString& line : all)
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(line.trimmed()), width) << line.toStdString();

    for (int limit : {1, 3}) {
        const QStringList lines = expandableLabelLines(kLongText, font, width, limit);
        ASSERT_EQ(lines.size(), limit);
        EXPECT_TRUE(lines.last().endsWith(kEllipsis)) << lines.last().toStdString();
        EXPECT_EQ(lines.mid(0, limit - 1), all.mid(0, limit - 1));
    }
    EXPECT_EQ(expandableLabelLines(kLongText, font, width, 1000), all); // a limit above the lines cuts nothing

    EXPECT_EQ(expandableLabelLines(QStringLiteral("200 OK"), font, width, 1), QStringList {"200 OK"});
    EXPECT_EQ(expandableLabelLines(QStringLiteral("a\n\nb"), font, width, 0), (QStringList {"a", "", "b"}));
    EXPECT_EQ(expandableLabelLines(QStringLiteral("a\nb"), font, width, 1).first(), QStringLiteral("a b"));
    EXPECT_EQ(expandableLabelLines(QString(), font, width, 1), QStringList {QString()});
}

class LabelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        label = ExpandableLabel::make(&window);
        label->setStringValue(kLongText);
        label->setGeometry(0, 0, 120, 200);
        window.resize(300, 300);
        window.show();
        QApplication::processEvents();
    }
    void press(Qt::MouseButton button)
    {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), label->mapToGlobal(QPointF(5, 5)), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(label, &event);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), label->mapToGlobal(QPointF(5, 5)), button,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(label, &release);
    }
    qsizetype shownLines() const { return label->text().split(QLatin1Char('\n')).size(); }

    QWidget window;
    ExpandableLabel* label = nullptr;
};

TEST_F(LabelFixture, MadeCollapsedAndExpandedByAClick)
{
    EXPECT_EQ(label->maximumNumberOfLines(), 1);
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(shownLines(), 1);
    EXPECT_TRUE(label->text().endsWith(kEllipsis));
    const int collapsedHeight = label->heightForWidth(120);

    press(Qt::LeftButton);
    EXPECT_EQ(label->maximumNumberOfLines(), 0);
    EXPECT_GT(shownLines(), 3);
    EXPECT_FALSE(label->text().endsWith(kEllipsis));
    EXPECT_GT(label->heightForWidth(120), collapsedHeight);
}

TEST_F(LabelFixture, ExpandedLimitAndRightClick)
{
    label->maxLinesForExpandedContent = 3;
    press(Qt::RightButton);
    EXPECT_EQ(label->maximumNumberOfLines(), 3);
    EXPECT_EQ(shownLines(), 3);
    EXPECT_TRUE(label->text().endsWith(kEllipsis));
}

TEST_F(LabelFixture, CollapsesWhenTheSelectionEndsOnlyIfAsked)
{
    for (bool collapses : {false, true}) {
        label->collapsesOnResignActive = collapses;
        press(Qt::LeftButton);
        QFocusEvent menu(QEvent::FocusOut, Qt::PopupFocusReason);
        QApplication::sendEvent(label, &menu);
        EXPECT_EQ(label->maximumNumberOfLines(), 0); // a context menu does not end the selection
        QFocusEvent focusOut(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(label, &focusOut);
        EXPECT_EQ(label->maximumNumberOfLines(), collapses ? 1 : 0) << collapses;
    }
}

TEST(ExpandableLabelTest, NarrowerContainerGrowsTheHeight)
{
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    auto* label = ExpandableLabel::make();
    label->invalidatesIntrinsicContentSizeOnLayout = true;
    label->setStringValue(kLongText);
    label->setMaximumNumberOfLines(0);
    layout->addWidget(label);
    layout->addStretch();
    container.resize(600, 400);
    container.show();
    QApplication::processEvents();
    const int wide = label->height();
    container.resize(150, 400);
    QApplication::processEvents();
    EXPECT_GT(label->height(), wide);
    EXPECT_EQ(label->height(), label->heightForWidth(label->width()));
}

} // namespace
} // namespace vardun
