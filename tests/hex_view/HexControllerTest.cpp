#include "hex_view/HexController.h"
#include "hex_view/HexRepresenter.h"

#include <QWheelEvent>

#include <gtest/gtest.h>

#include <vector>

namespace vardun {
namespace {

HexByteArray bytesOfLength(qint64 length)
{
    QByteArray bytes(length, '\0');
    for (qint64 i = 0; i < length; ++i)
        bytes[i] = char(i);
    return HexByteArray(HexMemorySlice::holding(bytes));
}

std::vector<HexRange> ranges(std::initializer_list<HexRange> list)
{
    return list;
}

class RecordingRepresenter final : public HexRepresenter {
public:
    std::vector<HexProperties> changes;
    int pulses = 0;
    void controllerDidChange(HexProperties properties) override { changes.push_back(properties); }
    void controllerDidPulseSelection() override { ++pulses; }

protected:
    QWidget* createView() override { return new QWidget; }
};

class HexControllerTest : public ::testing::Test {
protected:
    HexControllerTest()
    {
        controller.setByteArray(bytesOfLength(40));
        controller.setBytesPerLine(16);
        controller.setVisibleLineCount(2);
        QObject::connect(&controller, &HexController::propertiesChanged,
                         [this](HexProperties properties) { reported.push_back(properties); });
    }

    HexController controller;
    std::vector<HexProperties> reported;
};

TEST_F(HexControllerTest, SelectionsAreKeptInsideTheContent)
{
    struct Case {
        const char* name;
        std::vector<HexRange> given;
        std::vector<HexRange> kept;
    };
    const Case cases[] = {
        {"none is the caret at 0", {}, ranges({{0, 0}})},
        {"a caret", ranges({{5, 0}}), ranges({{5, 0}})},
        {"cut at the end", ranges({{38, 10}}), ranges({{38, 2}})},
        {"past the end", ranges({{50, 3}}), ranges({{40, 0}})},
        {"before the start", ranges({{-3, 5}}), ranges({{0, 2}})},
        {"carets beside a selection go", ranges({{2, 0}, {4, 3}, {9, 0}}), ranges({{4, 3}})},
        {"several carets keep the first", ranges({{7, 0}, {3, 0}}), ranges({{7, 0}})},
    };
    for (const Case& c : cases) {
        controller.setSelectedRanges(c.given);
        EXPECT_EQ(controller.selectedRanges(), c.kept) << c.name;
    }
    controller.setSelectedRanges(ranges({{6, 1}, {1, 2}}));
    EXPECT_EQ(controller.minimumSelectionLocation(), 1);
    EXPECT_EQ(controller.maximumSelectionLocation(), 7);
    controller.setByteArray(bytesOfLength(4));
    EXPECT_EQ(controller.selectedRanges(), ranges({{4, 0}, {1, 2}})) << "new content clamps the selection";
}

TEST_F(HexControllerTest, KeyboardMovesTheCaretAndExtendsFromTheAnchor)
{
    struct Move {
        HexMovement movement;
        bool extend;
    };
    struct Case {
        const char* name;
        HexRange start;
        std::vector<Move> moves;
        HexRange expected;
    };
    using M = HexMovement;
    // 40 bytes, 16 per line, 2 lines shown.
    const Case cases[] = {
        {"right", {5, 0}, {{M::right, false}}, {6, 0}},
        {"left", {5, 0}, {{M::left, false}}, {4, 0}},
        {"left at the start stays", {0, 0}, {{M::left, false}}, {0, 0}},
        {"right at the end stays", {40, 0}, {{M::right, false}}, {40, 0}},
        {"down a line", {5, 0}, {{M::down, false}}, {21, 0}},
        {"up from the first line goes to the start", {5, 0}, {{M::up, false}}, {0, 0}},
        {"down from the last line goes to the end", {30, 0}, {{M::down, false}}, {40, 0}},
        {"right collapses a selection onto its end", {4, 3}, {{M::right, false}}, {7, 0}},
        {"left collapses a selection onto its start", {4, 3}, {{M::left, false}}, {4, 0}},
        {"down from a selection starts at its end", {4, 3}, {{M::down, false}}, {23, 0}},
        {"line start", {20, 0}, {{M::lineStart, false}}, {16, 0}},
        {"line end stops before the line's last byte", {20, 0}, {{M::lineEnd, false}}, {31, 0}},
        {"selecting to the line end takes its last byte", {20, 0}, {{M::lineEnd, true}}, {20, 12}},
        {"page down moves a page less a line", {3, 0}, {{M::pageDown, false}}, {19, 0}},
        {"document end", {3, 0}, {{M::documentEnd, false}}, {40, 0}},
        {"document start", {30, 0}, {{M::documentStart, false}}, {0, 0}},
        {"extend right twice", {5, 0}, {{M::right, true}, {M::right, true}}, {5, 2}},
        {"extend back across the anchor", {5, 0}, {{M::right, true}, {M::left, true}, {M::left, true}}, {4, 1}},
        {"extend down then up returns", {5, 0}, {{M::down, true}, {M::up, true}}, {5, 0}},
    };
    for (const Case& c : cases) {
        controller.setSelectedRanges({c.start});
        for (const Move& move : c.moves)
            controller.moveCaret(move.movement, move.extend);
        EXPECT_EQ(controller.selectedRanges(), ranges({c.expected})) << c.name;
    }
}

TEST_F(HexControllerTest, LinesOfTheContent)
{
    EXPECT_EQ(controller.lineCount(), 3);
    EXPECT_EQ(controller.maximumTopLine(), 1);
    controller.setByteArray(bytesOfLength(32));
    EXPECT_EQ(controller.lineCount(), 2) << "a full last line has no line after it";
    EXPECT_EQ(controller.lineOfOffset(32), 1) << "the caret after the last byte ends the last line";
    controller.setEditable(true);
    EXPECT_EQ(controller.lineCount(), 3) << "editable content has room for the caret after it";
    controller.setByteArray({});
    EXPECT_EQ(controller.lineCount(), 1);
    controller.setEditable(false);
    EXPECT_EQ(controller.lineCount(), 1) << "empty content still has one line";
    controller.setByteArray(bytesOfLength(1000));
    controller.setBytesPerLine(HexController::kUnboundedBytesPerLine);
    EXPECT_EQ(controller.lineCount(), 1);
}

TEST_F(HexControllerTest, ScrollingKeepsTheTopLineInRange)
{
    controller.setByteArray(bytesOfLength(1000));
    controller.setVisibleLineCount(5);
    controller.setTopLine(10);
    controller.setBytesPerLine(8);
    EXPECT_EQ(controller.topLine(), 20) << "the first byte shown stays in the top line";
    controller.setTopLine(1000);
    EXPECT_EQ(controller.topLine(), controller.maximumTopLine());
    EXPECT_EQ(controller.maximumTopLine(), 125 - 5);
    controller.setTopLine(-4);
    EXPECT_EQ(controller.topLine(), 0);

    controller.revealRange({100, 1});
    EXPECT_EQ(controller.topLine(), 8) << "line 12 as the last line shown";
    controller.revealRange({70, 1});
    EXPECT_EQ(controller.topLine(), 8) << "already shown: no scroll";
    controller.revealRange({10, 1});
    EXPECT_EQ(controller.topLine(), 1);
    controller.revealRange({400, 100});
    EXPECT_EQ(controller.topLine(), 50) << "a range taller than the view shows its start";
    controller.revealRange({0, 0});
    EXPECT_EQ(controller.topLine(), 0);
}

TEST_F(HexControllerTest, WheelEventsScrollByLines)
{
    controller.setByteArray(bytesOfLength(1600));
    const auto wheel = [](QPoint pixels, QPoint angle) {
        return QWheelEvent(QPointF(), QPointF(), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    };
    EXPECT_TRUE(controller.scrollByEvent(wheel({}, {0, -120})));
    EXPECT_EQ(controller.topLine(), 3) << "a notch down is three lines";
    const int third = int(controller.lineHeight() / 3) + 1;
    EXPECT_FALSE(controller.scrollByEvent(wheel({0, -third}, {0, -third})));
    EXPECT_FALSE(controller.scrollByEvent(wheel({0, -third}, {0, -third})));
    EXPECT_TRUE(controller.scrollByEvent(wheel({0, -third}, {0, -third}))) << "pixel deltas add up to a line";
    EXPECT_EQ(controller.topLine(), 4);
    EXPECT_TRUE(controller.scrollByEvent(wheel({}, {0, 240})));
    EXPECT_EQ(controller.topLine(), 0);
    EXPECT_FALSE(controller.scrollByEvent(wheel({}, {120, 0}))) << "sideways does not scroll";
}

TEST_F(HexControllerTest, EditingOnlyWhenEditable)
{
    controller.setByteArray(HexByteArray(HexMemorySlice::holding("abcdef")));
    controller.setSelectedRanges({{2, 2}});
    EXPECT_FALSE(controller.insertBytes("X"));
    EXPECT_FALSE(controller.deleteBackward());
    EXPECT_FALSE(controller.insertHexDigit(4));

    controller.setEditable(true);
    const auto content = [this] { return controller.bytes({0, controller.contentsLength()}); };
    EXPECT_TRUE(controller.insertBytes("XY"));
    EXPECT_EQ(content(), QByteArray("abXYef")) << "the selection is replaced";
    EXPECT_EQ(controller.selectedRanges(), ranges({{4, 0}})) << "the caret follows the bytes";
    EXPECT_TRUE(controller.deleteBackward());
    EXPECT_EQ(content(), QByteArray("abXef"));
    EXPECT_TRUE(controller.deleteForward());
    EXPECT_EQ(content(), QByteArray("abXf"));
    controller.setSelectedRanges({{0, 0}});
    EXPECT_FALSE(controller.deleteBackward()) << "nothing before the start";
    controller.setSelectedRanges({{4, 0}});
    EXPECT_FALSE(controller.deleteForward()) << "nothing after the end";
    controller.setSelectedRanges({{1, 2}});
    EXPECT_TRUE(controller.deleteForward());
    EXPECT_EQ(content(), QByteArray("af"));
}

TEST_F(HexControllerTest, TypedHexDigitsPairUpIntoBytes)
{
    controller.setEditable(true);
    controller.setByteArray({});
    for (int digit : {4, 1, 6})
        controller.insertHexDigit(digit);
    EXPECT_EQ(controller.bytes({0, 10}), QByteArray("\x41\x06", 2)) << "an odd last digit is a byte of its own";
    controller.insertHexDigit(0xF);
    EXPECT_EQ(controller.bytes({0, 10}), QByteArray("\x41\x6F", 2));
    controller.insertHexDigit(2);
    controller.moveCaret(HexMovement::left, false);
    controller.moveCaret(HexMovement::right, false);
    controller.insertHexDigit(3);
    EXPECT_EQ(controller.bytes({0, 10}), QByteArray("\x41\x6F\x02\x03", 4)) << "a caret move ends the pair";
}

TEST_F(HexControllerTest, EditsAreUndoneAndRedoneAndOverwritingReplacesBytes)
{
    controller.setEditable(true);
    controller.setByteArray(HexByteArray(HexMemorySlice::holding("abcd")));
    const auto content = [this] { return controller.bytes({0, controller.contentsLength()}); };
    EXPECT_FALSE(controller.canUndo());

    controller.setSelectedRanges({{1, 0}});
    controller.insertBytes("X");
    controller.insertHexDigit(4);
    controller.insertHexDigit(1);
    EXPECT_EQ(content(), QByteArray("aXAbcd"));
    controller.setOverwriting(true);
    controller.insertBytes("YZ");
    EXPECT_EQ(content(), QByteArray("aXAYZd")) << "the bytes after the caret are replaced";
    controller.setSelectedRanges({{5, 0}});
    controller.insertBytes("123");
    EXPECT_EQ(content(), QByteArray("aXAYZ123")) << "past the end the content grows";
    controller.setOverwriting(false);

    struct Step {
        bool (HexController::*action)();
        const char* content;
    };
    const std::vector<Step> steps {
        {&HexController::undo, "aXAYZd"}, {&HexController::undo, "aXAbcd"},
        {&HexController::undo, "aXbcd"}, // the hex pair was one edit
        {&HexController::redo, "aXAbcd"}, {&HexController::undo, "aXbcd"},
        {&HexController::undo, "abcd"},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE((controller.*step.action)());
        EXPECT_EQ(content(), QByteArray(step.content));
    }
    EXPECT_FALSE(controller.undo());
    EXPECT_EQ(controller.selectedRanges(), ranges({{1, 0}})) << "the caret goes back to where the edit began";

    controller.redo();
    controller.insertBytes("!");
    EXPECT_FALSE(controller.canRedo()) << "a new edit drops what could be redone";
    controller.setByteArray(HexByteArray(HexMemorySlice::holding("new")));
    EXPECT_FALSE(controller.canUndo()) << "new content starts a new history";
}

TEST_F(HexControllerTest, ChangesAreReportedOnceWithWhatChanged)
{
    RecordingRepresenter representer;
    controller.addRepresenter(&representer);
    ASSERT_EQ(representer.changes.size(), 1u);
    EXPECT_EQ(representer.changes.front().toInt(), 0x1FFu) << "a new representer hears of everything";
    EXPECT_EQ(representer.controller(), &controller);
    EXPECT_EQ(HexProperties(HexProperty::bytesPerColumn).toInt(), 0x40u);
    EXPECT_EQ(HexProperties(HexProperty::contentValue).toInt(), 0x1u);

    reported.clear();
    controller.setBytesPerColumn(4);
    controller.setBytesPerColumn(4);
    controller.setSelectedRanges({{3, 0}});
    controller.setSelectedRanges({{3, 0}});
    controller.setByteArray(bytesOfLength(2));
    const std::vector<HexProperties> expected {
        HexProperty::bytesPerColumn,
        HexProperty::selectedRanges,
        HexProperty::contentValue | HexProperty::contentLength | HexProperty::selectedRanges,
    };
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(std::vector<HexProperties>(representer.changes.begin() + 1, representer.changes.end()), expected);

    controller.pulseSelection();
    EXPECT_EQ(representer.pulses, 1);
    controller.removeRepresenter(&representer);
    EXPECT_EQ(representer.controller(), nullptr);
    controller.pulseSelection();
    EXPECT_EQ(representer.pulses, 1);
}

} // namespace
} // namespace vardun
