#include "foundation/utils/PatternValidity.h"
#include "foundation/widgets/EventExtensions.h"
#include "foundation/widgets/TextMetrics.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace vardun {
namespace {

QMouseEvent mouse(QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    return QMouseEvent(type, QPointF(1, 1), QPointF(1, 1), button,
                       type == QEvent::MouseButtonRelease ? Qt::NoButton : button, modifiers);
}

TEST(EventExtensionsTest, SecondaryMouseDown)
{
    const struct {
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool secondary;
    } cases[] = {
        {QEvent::MouseButtonPress, Qt::RightButton, {}, true},
        {QEvent::MouseButtonDblClick, Qt::RightButton, {}, true},
        {QEvent::MouseButtonRelease, Qt::RightButton, {}, false},
        {QEvent::MouseButtonPress, Qt::LeftButton, Qt::MetaModifier, true},
        {QEvent::MouseButtonPress, Qt::LeftButton, Qt::MetaModifier | Qt::ShiftModifier, true},
        {QEvent::MouseButtonPress, Qt::LeftButton, Qt::ControlModifier, false},
        {QEvent::MouseButtonPress, Qt::LeftButton, {}, false},
        {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::MetaModifier, false},
        {QEvent::MouseButtonPress, Qt::MiddleButton, {}, false},
    };
    for (const auto& c : cases) {
        const QMouseEvent event = mouse(c.type, c.button, c.modifiers);
        EXPECT_EQ(isSecondaryMouseDown(event), c.secondary) << c.type << " " << c.button << " " << c.modifiers.toInt();
    }
    EXPECT_FALSE(isSecondaryMouseDown(QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::MetaModifier)));
}

TEST(EventExtensionsTest, ModifiersKeepOnlyTheKeysAUserHolds)
{
    const QKeyEvent event(QEvent::KeyPress, Qt::Key_5,
                          Qt::KeypadModifier | Qt::GroupSwitchModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(modifiers(event), Qt::ShiftModifier | Qt::AltModifier);
}

TEST(EventExtensionsTest, MouseMovedEventIsInTheWindowsCoordinates)
{
    EXPECT_EQ(mouseMovedEvent(nullptr, {}), nullptr);
    QWidget window;
    window.setGeometry(100, 50, 200, 100);
    window.show();
    QCursor::setPos(window.screen(), 130, 70);
    const auto event = mouseMovedEvent(&window, Qt::AltModifier);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type(), QEvent::MouseMove);
    EXPECT_EQ(event->position(), window.mapFromGlobal(QPointF(QCursor::pos(window.screen()))));
    EXPECT_EQ(event->button(), Qt::NoButton);
    EXPECT_EQ(event->buttons(), Qt::NoButton);
    EXPECT_EQ(event->modifiers(), Qt::AltModifier);
}

TEST(TextMetricsTest, LineHeightRoundsTheSumUp)
{
    EXPECT_EQ(lineHeight(10.2, -2.5, 0), 13);
    EXPECT_EQ(lineHeight(10, 3, 0), 13);
    EXPECT_EQ(lineHeight(10, 2.5, 0.5), 13);
    QFont font;
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    EXPECT_EQ(lineHeight(font), std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()));
}

TEST(TextMetricsTest, TheEditorsFontIsTheStoredOneWhenInstalledElseARealFixedWidthFamily)
{
    const QString fallback = monospaceFontFamily(QString());
    ASSERT_FALSE(fallback.isEmpty());
    // A page would read the alias as a family of that name and fall back
    // to a proportional font.
    EXPECT_NE(fallback, QStringLiteral("monospace"));
    const QFontMetricsF metrics {QFont(fallback)};
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')))
        << fallback.toStdString() << " has letters of one width";

    // fonts-dejavu-core is installed with the build's packages.
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans Mono")));
    const struct {
        const char* stored;
        QString drawn;
    } cases[] = {
        {"DejaVu Sans Mono", QStringLiteral("DejaVu Sans Mono")},
        {"dejavu sans MONO", QStringLiteral("DejaVu Sans Mono")},
        // Installed, if proportional: the user chose it.
        {"DejaVu Sans", QStringLiteral("DejaVu Sans")},
        // The stored default, which Linux does not have: fontconfig would
        // draw a look-alike under its name.
        {"Menlo", fallback},
        {"My \"Mono\"", fallback},
        {"monospace", fallback},
        {"", fallback},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(monospaceFontFamily(QString::fromUtf8(c.stored)), c.drawn) << c.stored;
        EXPECT_EQ(monospaceFontList(QString::fromUtf8(c.stored)),
                  QLatin1Char('"') + c.drawn + QStringLiteral("\", monospace"))
            << c.stored;
    }
}

TEST(TextMetricsTest, LabelSizeBreaksOnlyAtLineBreaks)
{
    QFont font;
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    const QString line = QStringLiteral("GET /index.html HTTP/1.1 with a long line that is never wrapped");
    const QSizeF one = labelSize(line, font);
    EXPECT_DOUBLE_EQ(one.width(), metrics.horizontalAdvance(line));
    EXPECT_DOUBLE_EQ(one.height(), metrics.height());
    EXPECT_GT(labelSize(line + QStringLiteral("\nsecond"), font).height(), one.height());
}

TEST(PatternValidityTest, Patterns)
{
    const struct {
        const char* pattern;
        QRegularExpression::PatternOptions options;
        bool valid;
    } cases[] = {
        {"^GET /api/.*$", {}, true},
        {"", {}, true},
        {"(unclosed", {}, false},
        {"[z-a]", {}, false},
        {"a{2,1}", {}, false},
        {"(?i)host", QRegularExpression::CaseInsensitiveOption, true},
        {"(?<name>x)(?<name>y)", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPatternValid(QString::fromUtf8(c.pattern), c.options), c.valid) << c.pattern;
}

} // namespace
} // namespace vardun
