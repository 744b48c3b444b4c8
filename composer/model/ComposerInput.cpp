#include "composer/model/ComposerInput.h"

#include <algorithm>

namespace vardun {

std::optional<QString> curlCommandFromPasted(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() > 4 && trimmed.startsWith(QStringLiteral("curl")) && trimmed.at(4).isSpace())
        return trimmed;
    return std::nullopt;
}

QString trimmedURLText(const QString& text)
{
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

std::optional<std::optional<quint64>> timeoutFromText(const QString& text)
{
    if (text.isEmpty())
        return std::optional<quint64>();
    QString digits = text;
    if (digits.startsWith(QLatin1Char('+')))
        digits.remove(0, 1);
    else if (digits.startsWith(QLatin1Char('-')))
        return std::nullopt; // never a positive number
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    bool ok = false;
    const quint64 seconds = digits.toULongLong(&ok);
    if (!ok || seconds == 0)
        return std::nullopt;
    return std::optional<quint64>(seconds);
}

QString timeoutText(std::optional<quint64> seconds)
{
    return seconds ? QString::number(*seconds) : QString();
}

std::optional<quint64> incrementedTimeout(std::optional<quint64> seconds, quint64 step)
{
    const quint64 current = std::min(seconds.value_or(0), kTimeoutStepperLimit);
    return std::min(current + step, kTimeoutStepperLimit);
}

std::optional<quint64> decrementedTimeout(std::optional<quint64> seconds, quint64 step)
{
    if (!seconds)
        return std::nullopt;
    if (*seconds > step)
        return *seconds - step;
    return std::nullopt;
}

} // namespace vardun
