#include "hex_view/HexView.h"

#include "hex_view/HexByteColumnRepresenter.h"
#include "hex_view/HexController.h"
#include "hex_view/HexLayoutRepresenter.h"
#include "hex_view/HexLineNumberRepresenter.h"
#include "hex_view/HexRepresenterTextView.h"
#include "hex_view/HexScrollerRepresenter.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/hex_view/HexTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <set>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vardun {
namespace {

QByteArray countingBytes(qint64 length)
{
    QByteArray bytes(length, '\0');
    for (qint64 i = 0; i < length; ++i)
        bytes[i] = char(i * 7);
    return bytes;
}

class HexViewTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        view = std::make_unique<HexView>(testing::standaloneHexConfiguration());
        view->resize(800, 300);
        view->show();
        view->activateWindow();
        QApplication::processEvents();
    }

    HexController* controller() const { return view->dataController(); }
    QWidget* column(HexRepresenter* representer) const { return representer->view(); }
    QScrollBar* scrollBar() const { return view->layoutRep()->layoutView()->verticalScrollBar(); }
    void wheelDown(QWidget* target)
    {
        QWheelEvent event(QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

    std::unique_ptr<HexView> view;
};

TEST_F(HexViewTest, SixColumnsSideBySideWithTheScrollerAtTheRightEdge)
{
    view->setData(HexMemorySlice::holding(countingBytes(1000)));
    QApplication::processEvents();
    const QRect lines = column(view->lineRep())->geometry();
    const QRect hex = column(view->hexRep())->geometry();
    const QRect divider = column(view->dividerRep())->geometry();
    const QRect text = column(view->asciiRep())->geometry();
    const QRect border = column(view->scrollerBorderRep())->geometry();
    EXPECT_EQ(lines.x(), 0);
    EXPECT_EQ(hex.x(), lines.right() + 1);
    EXPECT_EQ(divider.x(), hex.right() + 1);
    EXPECT_EQ(divider.width(), 10);
    EXPECT_EQ(text.x(), divider.right() + 1);
    EXPECT_EQ(border.x(), text.right() + 1);
    EXPECT_EQ(border.width(), 1);
    EXPECT_EQ(view->scrollRep()->view(), scrollBar()) << "the scroller is the area's vertical bar";
    EXPECT_TRUE(scrollBar()->isVisible());
    EXPECT_EQ(border.right() + 1 + scrollBar()->width(), view->width()) << "flush right";
    for (const QRect& rect : {lines, hex, divider, text, border})
        EXPECT_EQ(rect.height(), view->height());

    // The text column holds the slack: it is wider than its bytes need.
    const qint64 bytesPerLine = controller()->bytesPerLine();
    const double needed = view->asciiRep()->minimumViewWidthForBytesPerLine(bytesPerLine);
    EXPECT_GE(text.width(), needed);
    EXPECT_EQ(bytesPerLine,
              view->layoutRep()->bytesPerLineForWidth(view->layoutRep()->layoutView()->viewport()->width()));
    EXPECT_LT(text.width() - needed, view->hexRep()->minimumViewWidthForBytesPerLine(1) + needed / double(bytesPerLine))
        << "less slack than another byte would take";
}

TEST_F(HexViewTest, ResizingKeepsTheColumnsFlushRight)
{
    for (int width : {300, 517, 1200}) {
        view->resize(width, 200);
        QApplication::processEvents();
        const QRect border = column(view->scrollerBorderRep())->geometry();
        EXPECT_EQ(border.right() + 1 + scrollBar()->width(), width) << width;
        EXPECT_EQ(column(view->asciiRep())->geometry().right() + 1, border.x()) << width;
    }
}

TEST_F(HexViewTest, NewContentStartsAtTheTopWithTheCaretAtZero)
{
    view->setData(HexMemorySlice::holding(countingBytes(100'000)));
    controller()->setTopLine(200);
    controller()->setSelectedRanges({{500, 3}});
    controller()->setColorRanges({{{10, 2}, Qt::yellow}});

    const QByteArray next = countingBytes(5000);
    view->setData(HexMemorySlice::holding(next));
    EXPECT_EQ(controller()->topLine(), 0);
    EXPECT_EQ(controller()->selectedRanges(), std::vector<HexRange>({{0, 0}}));
    EXPECT_TRUE(controller()->colorRanges().empty());
    EXPECT_EQ(controller()->contentsLength(), 5000);
    QByteArray scratch;
    EXPECT_EQ(controller()->byteArray().contiguousBytes({0, 5000}, scratch), next.constData())
        << "the view shows the buffer itself, not a copy";

    view->setData({});
    EXPECT_EQ(controller()->contentsLength(), 0);
    EXPECT_EQ(controller()->byteArray().sliceCount(), 0u);
    EXPECT_EQ(controller()->selectedRanges(), std::vector<HexRange>({{0, 0}}));
}

TEST_F(HexViewTest, OnlyAByteGroupingChangeLaysTheColumnsOutAgain)
{
    view->setData(HexMemorySlice::holding(countingBytes(1000)));
    int layouts = 0;
    QObject::connect(view->layoutRep(), &HexLayoutRepresenter::layoutPerformed, [&] { ++layouts; });
    const int hexWidth = column(view->hexRep())->width();

    controller()->setSelectedRanges({{4, 4}});
    controller()->setTopLine(3);
    view->setData(HexMemorySlice::holding(countingBytes(2000)));
    EXPECT_EQ(layouts, 0) << "selection, scrolling and content of the same digit count";

    controller()->setBytesPerColumn(4);
    EXPECT_EQ(layouts, 1) << "at once, not on the next pass of the event loop";
    EXPECT_NE(column(view->hexRep())->width(), hexWidth);
    EXPECT_EQ(controller()->bytesPerLine() % 4, 0) << "whole groups per line";
}

TEST_F(HexViewTest, LineNumbersAndTheirFormat)
{
    view->setData(HexMemorySlice::holding(countingBytes(1000)));
    controller()->setBytesPerLine(16);
    HexLineNumberRepresenter* lines = view->lineRep();
    EXPECT_EQ(lines->lineNumberFormat(), HexLineNumberFormat::hexadecimal);
    EXPECT_EQ(lines->textForLine(1), QStringLiteral("0010"));
    EXPECT_EQ(lines->textForLine(62), QStringLiteral("03E0"));

    testing::click(column(lines), QPointF(4, 4));
    EXPECT_EQ(lines->lineNumberFormat(), HexLineNumberFormat::decimal);
    EXPECT_EQ(lines->textForLine(1), QStringLiteral("0016"));
    EXPECT_EQ(HexKeys::hexLineNumberFormat().get(), HexLineNumberFormat::decimal) << "the click is stored";
    HexView later(testing::standaloneHexConfiguration());
    EXPECT_EQ(later.lineRep()->lineNumberFormat(), HexLineNumberFormat::decimal) << "views made later start in it";

    const int narrow = column(lines)->width();
    view->setData(HexMemorySlice::holding(QByteArray(0x123456, 'x')));
    QApplication::processEvents();
    EXPECT_EQ(lines->digitCount(), 7) << "decimal offsets up to 1193040";
    EXPECT_GT(column(lines)->width(), narrow) << "the column widened for the digits";
}

TEST_F(HexViewTest, TheWheelScrollsOverEveryColumn)
{
    view->setData(HexMemorySlice::holding(countingBytes(100'000)));
    for (HexRepresenter* representer : {static_cast<HexRepresenter*>(view->hexRep()), view->dividerRep(),
                                        static_cast<HexRepresenter*>(view->scrollRep())}) {
        controller()->setTopLine(10);
        wheelDown(column(representer));
        EXPECT_EQ(controller()->topLine(), 13) << representer->metaObject()->className();
    }
}

TEST(HexScrollMappingTest, TheBarsEndsAreTheFirstAndLastTopLines)
{
    const qint64 maximums[] = {0,
                               1,
                               1000,
                               kScrollBarSteps - 1,
                               kScrollBarSteps,
                               qint64(kScrollBarSteps) + 1,
                               qint64(1) << 36,
                               (qint64(1) << 62) + 12345};
    for (qint64 maximum : maximums) {
        const int barMaximum = scrollBarMaximum(maximum);
        EXPECT_EQ(barMaximum, std::min<qint64>(maximum, kScrollBarSteps)) << maximum;
        EXPECT_EQ(scrollBarValue(0, maximum), 0) << maximum;
        EXPECT_EQ(scrollBarValue(maximum, maximum), barMaximum) << maximum;
        EXPECT_EQ(topLineForScrollBarValue(0, maximum), 0) << maximum;
        EXPECT_EQ(topLineForScrollBarValue(barMaximum, maximum), maximum) << "the last line is reachable: " << maximum;
        // Never backwards, and every position a line of its own range.
        qint64 previous = -1;
        for (int value : std::set<int> {1, 2, barMaximum / 3, barMaximum / 2, barMaximum - 1}) {
            if (value < 0 || value > barMaximum)
                continue;
            const qint64 line = topLineForScrollBarValue(value, maximum);
            EXPECT_GE(line, previous) << maximum;
            EXPECT_LE(line, maximum) << maximum;
            EXPECT_EQ(scrollBarValue(line, maximum), value) << "round trip, " << maximum;
            previous = line;
        }
    }
    EXPECT_EQ(scrollBarValue(-5, 100), 0);
    EXPECT_EQ(scrollBarValue(500, 100), 100);
}

TEST_F(HexViewTest, TheScrollBarReachesTheLastLine)
{
    view->setData(HexMemorySlice::holding(countingBytes(100'000)));
    scrollBar()->setValue(scrollBar()->maximum());
    EXPECT_EQ(controller()->topLine(), controller()->maximumTopLine());
    EXPECT_LT(controller()->lineOfOffset(99'999), controller()->topLine() + controller()->visibleLineCount());
    EXPECT_TRUE(column(view->hexRep())->isVisible());
    EXPECT_TRUE(view->hexRep()->textView()->rectForByte(99'999).has_value()) << "the last byte is on screen";
}

// Past 2^30 lines the bar's positions stand for several lines each: a
// sparse file of that many lines, mapped, is shown without being read.
TEST_F(HexViewTest, AScaledScrollBarStillReachesTheLastLineAndStepsByLines)
{
    view->resize(260, 200);
    QApplication::processEvents();
    const qint64 bytesPerLine = controller()->bytesPerLine();
    const qint64 length = (qint64(kScrollBarSteps) + 4096) * bytesPerLine + 5;
    testing::TemporaryDirectory directory;
    const std::string path = (directory.path() / "sparse").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, length), 0);
    void* mapped = ::mmap(nullptr, size_t(length), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    auto owner = std::shared_ptr<void>(mapped, [length](void* p) { ::munmap(p, size_t(length)); });
    view->setData(HexMemorySlice::wrapping(owner, static_cast<const char*>(mapped), length));
    QApplication::processEvents();

    const qint64 maximumTop = controller()->maximumTopLine();
    ASSERT_GT(maximumTop, kScrollBarSteps);
    EXPECT_EQ(scrollBar()->maximum(), kScrollBarSteps);
    scrollBar()->setValue(scrollBar()->maximum());
    EXPECT_EQ(controller()->topLine(), maximumTop);
    EXPECT_TRUE(view->hexRep()->textView()->rectForByte(length - 1).has_value()) << "the last byte is on screen";

    scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(controller()->topLine(), maximumTop - 1) << "an arrow moves one line, not one position";
    scrollBar()->setValue(0);
    EXPECT_EQ(controller()->topLine(), 0);
    scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(controller()->topLine(), 1);
    scrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(controller()->topLine(), controller()->visibleLineCount());
    view->setData({});
}

TEST_F(HexViewTest, CopiedTextsFollowTheColumnAndTheGrouping)
{
    view->setData(HexMemorySlice::holding(testing::bytesFrom({'H', 'i', 0x00, 0xFF, 0x7F, ' ', 0x0A})));
    controller()->setSelectedRanges({{0, 7}});
    struct Case {
        int bytesPerColumn;
        HexByteColumnRepresenter* column;
        const char* expected;
    };
    const Case cases[] = {
        {1, view->hexRep(), "48 69 00 FF 7F 20 0A"},
        {0, view->hexRep(), "486900FF7F200A"},
        {2, view->hexRep(), "4869 00FF 7F20 0A"},
        {3, view->hexRep(), "486900 FF7F20 0A"},
        {1, view->asciiRep(), "Hi... ."},
    };
    for (const Case& c : cases) {
        controller()->setBytesPerColumn(c.bytesPerColumn);
        c.column->textView()->copy();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->text(), QString::fromLatin1(c.expected)) << c.bytesPerColumn;
        EXPECT_EQ(copied->data(QString::fromLatin1(kHexBytesMimeType)), controller()->bytes({0, 7}));
    }

    controller()->setSelectedRanges({{2, 2}});
    view->hexRep()->textView()->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("00 FF")) << "only the selection";
    controller()->setSelectedRanges({{3, 0}});
    view->hexRep()->textView()->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("00 FF")) << "a caret copies nothing";
}

TEST_F(HexViewTest, MouseAndKeyboardSelect)
{
    view->setData(HexMemorySlice::holding(countingBytes(1000)));
    controller()->setBytesPerColumn(1);
    HexRepresenterTextView* hex = view->hexRep()->textView();
    ASSERT_TRUE(view->becomeFirstResponder());
    EXPECT_TRUE(hex->hasFocus()) << "the view passes the focus to its hex column";

    const QRectF fifth = *hex->rectForByte(5);
    testing::click(hex, QPointF(fifth.left() + 1, fifth.center().y()));
    EXPECT_EQ(controller()->selectedRanges(), std::vector<HexRange>({{5, 0}})) << "before the byte clicked";
    const QRectF ninth = *hex->rectForByte(9);
    testing::click(hex, QPointF(ninth.right() - 1, ninth.center().y()), Qt::ShiftModifier);
    EXPECT_EQ(controller()->selectedRanges(), std::vector<HexRange>({{5, 5}})) << "through the byte shift-clicked";

    testing::press(hex, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(controller()->selectedRanges(), std::vector<HexRange>({{5, 6}}));
    testing::press(hex, Qt::Key_Down);
    EXPECT_EQ(controller()->selectedRanges(), std::vector<HexRange>({{11 + controller()->bytesPerLine(), 0}}));
    testing::press(hex, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(controller()->selectedRanges(), std::vector<HexRange>({{0, 1000}}));
    testing::press(hex, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(controller()->selectedRanges(), std::vector<HexRange>({{1000, 0}}));
    EXPECT_EQ(controller()->topLine(), controller()->maximumTopLine()) << "the caret is revealed";

    controller()->setSelectedRanges({{1, 2}});
    testing::press(view->asciiRep()->view(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(kHexBytesMimeType)),
              controller()->bytes({1, 2}));
    testing::type(hex, QStringLiteral("4"));
    EXPECT_EQ(controller()->bytes({1, 2}), countingBytes(3).mid(1)) << "read-only: typing changes nothing";
}

} // namespace
} // namespace vardun
