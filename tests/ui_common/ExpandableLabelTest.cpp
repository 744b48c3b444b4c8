#include "ui_common/ExpandableLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vardun {
namespace {

const QString kLongText = QStringLiteral(
    "https://api.example.com/v1/accounts/12345/transactions?from=2026-01-01&to=2026-12-31 "
    "answered with a body much longer than one line of the overview");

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
        QWidget* text = label->viewport();
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), text->mapToGlobal(QPointF(5, 5)), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(text, &event);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), text->mapToGlobal(QPointF(5, 5)), button,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(text, &release);
    }

    QWidget window;
    ExpandableLabel* label = nullptr;
};

TEST_F(LabelFixture, MadeCollapsedAndExpandedByAClick)
{
    EXPECT_EQ(label->maximumNumberOfLines(), 1);
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_GT(label->lineCount(), 3);
    EXPECT_TRUE(label->isTruncated());
    const int collapsedHeight = label->heightForWidth(120);

    press(Qt::LeftButton);
    EXPECT_EQ(label->maximumNumberOfLines(), 0);
    EXPECT_FALSE(label->isTruncated());
    EXPECT_GT(label->heightForWidth(120), 3 * collapsedHeight);
    EXPECT_EQ(label->toPlainText(), kLongText) << "the lines shown are the text's own";
}

TEST_F(LabelFixture, ExpandedLimitAndRightClick)
{
    label->maxLinesForExpandedContent = 3;
    const int collapsedHeight = label->heightForWidth(120);
    press(Qt::RightButton);
    EXPECT_EQ(label->maximumNumberOfLines(), 3);
    EXPECT_TRUE(label->isTruncated());
    EXPECT_GT(label->heightForWidth(120), 2 * collapsedHeight);
    EXPECT_LT(label->heightForWidth(120), 4 * collapsedHeight);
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

// What is copied is the text as given: not the breaks of the lines it
// wraps over, nor the cut of its last line shown.
TEST_F(LabelFixture, ASelectionCopiedIsTheTextAsGiven)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (int expanded : {0, 3}) {
        for (const QString& text : {kLongText, QStringLiteral("first line\nsecond line, long enough to wrap twice")}) {
            SCOPED_TRACE(text.toStdString());
            label->maxLinesForExpandedContent = expanded;
            label->setStringValue(text);
            QGuiApplication::clipboard()->clear();
            const QPoint at = label->viewport()->mapTo(&window, QPoint(5, 5));
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
            ASSERT_TRUE(label->hasFocus());
            QTest::keyClick(window.windowHandle(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(window.windowHandle(), Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text.toStdString());
            label->clearFocus();
        }
    }
}

TEST(ExpandableLabelTest, NarrowerContainerGrowsTheHeight)
{
    QWidget container;
    auto* layout = new QVBoxLayout(&container);
    auto* label = ExpandableLabel::make();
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
