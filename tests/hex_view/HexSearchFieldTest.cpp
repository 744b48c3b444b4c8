#include "hex_view/HexSearchField.h"

#include "hex_view/HexByteColumnRepresenter.h"
#include "hex_view/HexController.h"
#include "hex_view/HexRepresenterTextView.h"
#include "tests/hex_view/HexTestSupport.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vardun {
namespace {

class HexSearchFieldTest : public ::testing::Test {
protected:
    HexSearchFieldTest()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        field->setFixedHeight(24);
        QObject::connect(field, &HexSearchField::dataValueChanged,
                         [this](const QByteArray& b) { published.push_back(b); });
        QObject::connect(field, &HexSearchField::actionTriggered, [this] { ++actions; });
        window.resize(300, 80);
        window.show();
        window.activateWindow();
        QApplication::processEvents();
    }

    QWidget* hexView() const { return field->hexRep()->view(); }
    QWidget* textView() const { return field->textRep()->view(); }
    QWidget* focused() const { return QApplication::focusWidget(); }

    QWidget window;
    HexSearchField* field = new HexSearchField;
    QLineEdit* other = new QLineEdit;
    int beeps = 0;
    testing::ScopedBeepCounter beepCounter {beeps};
    int actions = 0;
    std::vector<QByteArray> published;
};

TEST_F(HexSearchFieldTest, EmptyItShowsTheHintThatClicksGoThrough)
{
    EXPECT_TRUE(field->dataValue().isEmpty());
    EXPECT_TRUE(field->hintPlaceholder()->isVisible());
    EXPECT_FALSE(field->cancelButton()->isVisible());
    const QRect hint = field->hintPlaceholder()->geometry();
    EXPECT_EQ(hint.x(), 26);
    EXPECT_EQ(field->childAt(hint.center()), hexView()) << "the hint never takes the click";
    EXPECT_EQ(field->searchButton()->geometry(), QRect(1, 1, 22, 22));
    EXPECT_EQ(field->cancelButton()->geometry().right(), field->width() - 2);
}

TEST_F(HexSearchFieldTest, TypedDigitsThenTextKeepTheBytesAndTheCaret)
{
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(focused(), hexView());
    testing::type(hexView(), QStringLiteral("4869"));
    EXPECT_EQ(field->dataValue(), QByteArray("Hi"));
    EXPECT_FALSE(field->hintPlaceholder()->isVisible());
    EXPECT_TRUE(field->cancelButton()->isVisible());

    field->setInputType(HexSearchInput::text);
    EXPECT_EQ(field->dataValue(), QByteArray("Hi")) << "only the display changes";
    EXPECT_EQ(focused(), textView()) << "the caret stays in the field";
    EXPECT_FALSE(hexView()->isVisible());
    testing::type(textView(), QStringLiteral("!"));
    EXPECT_EQ(field->dataValue(), QByteArray("Hi!"));

    field->setInputType(HexSearchInput::hex);
    EXPECT_EQ(focused(), hexView());
    testing::type(hexView(), QStringLiteral("zz"));
    EXPECT_EQ(field->dataValue(), QByteArray("Hi!")) << "not hex digits";
    testing::press(hexView(), Qt::Key_Backspace);
    EXPECT_EQ(field->dataValue(), QByteArray("Hi"));
}

TEST_F(HexSearchFieldTest, SwitchingWithoutFocusLeavesTheFocusWhereItIs)
{
    other->setFocus();
    field->setInputType(HexSearchInput::text);
    EXPECT_EQ(focused(), other);
    EXPECT_TRUE(textView()->isVisible());
    field->setInputType(HexSearchInput::text);
    EXPECT_EQ(field->inputType(), HexSearchInput::text);
}

TEST_F(HexSearchFieldTest, BytesAssignedFromOutsideShowWithTheCaretAfterThem)
{
    published.clear();
    field->setDataValue("abc");
    EXPECT_EQ(field->dataController()->selectedRanges(), std::vector<HexRange>({{3, 0}}));
    EXPECT_EQ(field->dataController()->bytes({0, 3}), QByteArray("abc"));
    EXPECT_TRUE(field->cancelButton()->isVisible());
    EXPECT_FALSE(field->hintPlaceholder()->isVisible());
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back(), QByteArray("abc"));

    field->setObjectValue(QVariant(QByteArray("xy")));
    EXPECT_EQ(field->objectValue(), QVariant(QByteArray("xy")));
    field->setObjectValue(QVariant(QStringLiteral("xy")));
    EXPECT_TRUE(field->dataValue().isEmpty()) << "anything but bytes empties the field";
    field->setObjectValue(QVariant());
    EXPECT_TRUE(field->dataValue().isEmpty());
}

TEST_F(HexSearchFieldTest, TheClearButtonEmptiesAndFocusesTheField)
{
    other->setFocus();
    field->setDataValue("abc");
    field->cancelButton()->click();
    EXPECT_TRUE(field->dataValue().isEmpty());
    EXPECT_EQ(published.back(), QByteArray());
    EXPECT_TRUE(field->hintPlaceholder()->isVisible());
    EXPECT_FALSE(field->cancelButton()->isVisible());
    EXPECT_EQ(focused(), hexView());
}

TEST_F(HexSearchFieldTest, ReturnSendsTheActionOnlyWithBytes)
{
    field->becomeFirstResponder();
    testing::press(hexView(), Qt::Key_Return);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(actions, 0);
    field->setDataValue("a");
    testing::press(hexView(), Qt::Key_Return);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(beeps, 1);
}

TEST_F(HexSearchFieldTest, PastedTextBecomesBytesInEitherColumn)
{
    struct Case {
        HexSearchInput input;
        QString clipboard;
        QByteArray expected;
    };
    const Case cases[] = {
        {HexSearchInput::hex, QStringLiteral("0x41 42\n43"), "ABC"},
        {HexSearchInput::hex, QStringLiteral("414"), QByteArray("\x41\x04", 2)},
        {HexSearchInput::hex, QStringLiteral("4G"), ""},
        {HexSearchInput::text, QStringLiteral("\u00E9!"), "\xC3\xA9!"},
    };
    for (const Case& c : cases) {
        field->setDataValue({});
        field->setInputType(c.input);
        field->becomeFirstResponder();
        QGuiApplication::clipboard()->setText(c.clipboard);
        testing::press(focused(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field->dataValue(), c.expected) << c.clipboard.toStdString();
    }
    // Raw bytes copied from a hex view come first.
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("00 FF"));
    mime->setData(QString::fromLatin1(kHexBytesMimeType), QByteArray("\x01\x02", 2));
    QGuiApplication::clipboard()->setMimeData(mime);
    field->setDataValue({});
    field->setInputType(HexSearchInput::hex);
    field->becomeFirstResponder();
    testing::press(hexView(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->dataValue(), QByteArray("\x01\x02", 2));
}

} // namespace
} // namespace vardun
