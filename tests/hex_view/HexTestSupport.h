#pragma once

#include "foundation/widgets/SystemBeep.h"

#include "hex_view/HexKeys.h"
#include "hex_view/HexViewConfiguration.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <memory>

namespace vardun::testing {

// What the message hex tab will choose in its standalone layout.
inline std::shared_ptr<HexViewConfiguration> standaloneHexConfiguration()
{
    auto configuration = std::make_shared<HexViewConfiguration>();
    configuration->lineNumberFormatKey = &HexKeys::hexLineNumberFormat();
    configuration->lineNumberMinimumDigitCount = 4;
    configuration->lineNumberGutterBackgroundColor = HexViewColor::named(
        QStringLiteral("HexViewLineCountingBackground"));
    configuration->lineNumberGutterBorderColor = HexViewColor::named(QStringLiteral("HexViewLineCountingBorder"));
    configuration->horizontalContainerInset = 8;
    configuration->dividerMinimumWidth = 10;
    configuration->dividerBackgroundColor = HexViewColor::role(QPalette::AlternateBase);
    configuration->dividerBorderColor = HexViewColor::named(QStringLiteral("HexViewDividerBorder"));
    return configuration;
}

inline QByteArray bytesFrom(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

inline void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &event);
}

inline void type(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        press(widget, 0, Qt::NoModifier, QString(c));
}

inline void click(QWidget* widget, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(widget, &event);
}

// Counts the beeps into `count` while it lives.
struct ScopedBeepCounter {
    explicit ScopedBeepCounter(int& count)
    {
        setSystemBeepForTesting([&count] { ++count; });
    }
    ~ScopedBeepCounter() { setSystemBeepForTesting({}); }
};

} // namespace vardun::testing
