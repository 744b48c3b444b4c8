#include "settings/model/PortField.h"

namespace vardun {

namespace {
constexpr qint64 kHighestPort = 65535;
}

QString portDisplayText(qint64 port, bool liveUpdate)
{
    if (port == 0 && liveUpdate)
        return {};
    return QString::number(port);
}

PortCommit commitPortText(const QString& text, qint64 storedPort, bool liveUpdate, qint64 lowestPort)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isNumber())
            digits.append(c);
    }
    const PortCommit revert {std::nullopt, portDisplayText(storedPort, liveUpdate)};
    if (digits.isEmpty()) {
        // A live field cleared means no port (0, which it shows empty): what
        // it shows is what is stored, and what the proxy uses.
        if (liveUpdate && lowestPort <= 0 && text.trimmed().isEmpty())
            return {0, QString()};
        return revert;
    }
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return revert;
        value = value * 10 + (c.unicode() - '0');
        if (value > kHighestPort)
            return revert;
    }
    if (value < lowestPort)
        return revert;
    return {value, portDisplayText(value, liveUpdate)};
}

} // namespace vardun
