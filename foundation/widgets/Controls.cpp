#include "foundation/widgets/Controls.h"

#include <QAbstractButton>
#include <QFontMetricsF>

namespace vardun {

namespace {

template <class Predicate>
int indexOfSegment(const QButtonGroup& control, Predicate predicate)
{
    const QList<QAbstractButton*> segments = control.buttons();
    for (qsizetype i = 0; i < segments.size(); ++i)
        if (predicate(*segments[i]))
            return static_cast<int>(i);
    return -1;
}

std::optional<QSizeF> labelSizeOf(const QAbstractButton& segment)
{
    if (segment.text().isEmpty())
        return std::nullopt;
    return QFontMetricsF(segment.font()).size(Qt::TextSingleLine | Qt::TextShowMnemonic, segment.text());
}

} // namespace

QList<QSizeF> labelSizes(const QButtonGroup& control)
{
    QList<QSizeF> sizes;
    for (const QAbstractButton* segment : control.buttons())
        if (const std::optional<QSizeF> size = labelSizeOf(*segment))
            sizes.append(*size);
    return sizes;
}

std::optional<QSizeF> labelSize(const QButtonGroup& control, int segment)
{
    const QList<QAbstractButton*> segments = control.buttons();
    if (segment < 0 || segment >= segments.size())
        return std::nullopt;
    return labelSizeOf(*segments[segment]);
}

int keySegment(const QButtonGroup& control)
{
    return indexOfSegment(control, [](const QAbstractButton& segment) { return segment.hasFocus(); });
}

int indexOfHighlightedSegment(const QButtonGroup& control)
{
    return indexOfSegment(control, [](const QAbstractButton& segment) { return segment.isDown(); });
}

void clear(QLineEdit& searchField)
{
    if (searchField.text().isEmpty() || !searchField.isClearButtonEnabled())
        return;
    searchField.clear();
    emit searchField.textEdited(QString());
}

} // namespace vardun
