#include "filtering/FilterText.h"

namespace vardun {

bool isHorizontalWhitespace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontalWhitespace(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalWhitespace(text.at(start)))
        ++start;
    while (end > start && isHorizontalWhitespace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QStringList methodListNames(const QString& listValue)
{
    QStringList names;
    for (const QString& piece : listValue.split(QLatin1Char(','), Qt::SkipEmptyParts))
        names.append(trimmedHorizontalWhitespace(piece));
    return names;
}

} // namespace vardun
