#include "composer/model/ValueLineBreaks.h"

#include <algorithm>

namespace vardun {

namespace {

constexpr char16_t kCarriageReturnMarker = u'\u21B5'; // ↵
constexpr char16_t kLineBreakMarker = u'\u23CE';      // ⏎

// What the user typed or pasted: each marker is the break it stands for.
QString breaksOfMarkers(QString text)
{
    for (QChar& c : text) {
        if (c == QChar(kCarriageReturnMarker))
            c = QLatin1Char('\r');
        else if (c == QChar(kLineBreakMarker))
            c = QLatin1Char('\n');
    }
    return text;
}

} // namespace

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'\n' && u <= u'\r') || u == u'\u0085' || u == u'\u2028' || u == u'\u2029';
}

QString lineBreaksShown(const QString& value)
{
    QString shown = value;
    for (QChar& c : shown) {
        if (c == QLatin1Char('\r'))
            c = QChar(kCarriageReturnMarker);
        else if (isLineBreak(c))
            c = QChar(kLineBreakMarker);
    }
    return shown;
}

QString lineBreaksRestored(const QString& shown, const QString& before)
{
    // One character for one: the text that starts and ends as the value's
    // shown form did is the value's own there.
    const QString was = lineBreaksShown(before);
    const qsizetype most = std::min(shown.size(), was.size());
    qsizetype head = 0;
    while (head < most && shown[head] == was[head])
        ++head;
    qsizetype tail = 0;
    while (tail < most - head && shown[shown.size() - 1 - tail] == was[was.size() - 1 - tail])
        ++tail;
    return before.left(head) + breaksOfMarkers(shown.mid(head, shown.size() - head - tail)) + before.right(tail);
}

} // namespace vardun
