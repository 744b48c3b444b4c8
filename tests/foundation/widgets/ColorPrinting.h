#pragma once

// Colours in test failures as their names, not as bytes.

#include <QColor>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QColor& c, std::ostream* os)
{
    *os << c.name(QColor::HexArgb).toStdString();
}
QT_END_NAMESPACE
