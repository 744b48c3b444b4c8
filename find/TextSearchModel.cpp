#include "find/TextSearchModel.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Colors.h"
#include "ui_common/NamedViewColors.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <cmath>

namespace vardun {

const QList<TextRange>* RowMatchingResult::ranges(int cell) const
{
    for (const CellMatchingRanges& entry : matches) {
        if (entry.cell == cell)
            return &entry.ranges;
    }
    return nullptr;
}

std::optional<RowMatchingResult::Match> RowMatchingResult::firstMatch() const
{
    if (matches.empty() || matches.front().ranges.isEmpty())
        return std::nullopt;
    return Match {matches.front().cell, matches.front().ranges.constFirst()};
}

std::optional<RowMatchingResult::Match> RowMatchingResult::lastMatch() const
{
    if (matches.empty() || matches.back().ranges.isEmpty())
        return std::nullopt;
    return Match {matches.back().cell, matches.back().ranges.constLast()};
}

std::vector<CellMatchingRanges> RowMatchingResult::reversedMatches(int upToCell) const
{
    std::vector<CellMatchingRanges> reversed(matches.rbegin(), matches.rend());
    const auto start = std::find_if(reversed.begin(), reversed.end(),
                                    [upToCell](const CellMatchingRanges& entry) { return entry.cell <= upToCell; });
    if (start == reversed.end())
        return reversed;
    return std::vector<CellMatchingRanges>(start, reversed.end());
}

std::optional<int> RowMatchingResult::matchIndex(int cell, const TextRange& range) const
{
    int before = 0;
    for (const CellMatchingRanges& entry : matches) {
        if (entry.cell == cell) {
            const qsizetype index = entry.ranges.indexOf(range);
            if (index < 0)
                return std::nullopt;
            return before + int(index);
        }
        before += int(entry.ranges.size());
    }
    return std::nullopt;
}

int RowMatchingResult::rangeCount() const
{
    int count = 0;
    for (const CellMatchingRanges& entry : matches)
        count += int(entry.ranges.size());
    return count;
}

TextFindableTableListStylePolicy::ResolvedStyle TextFindableTableListStylePolicy::resolvedStyle(int fontSize)
{
    ResolvedStyle style;
    style.gridStyleMask = fontSize > 15 ? GridStyle::solidHorizontal : GridStyle::dashedHorizontal;
    style.cellInsetsScale = 1 + 0.9 * (1 - std::exp(-0.22 * std::max(0, fontSize - 11)));
    return style;
}

SearchHighlightedAttributes& SearchHighlightedAttributes::shared()
{
    static SearchHighlightedAttributes* const instance = new SearchHighlightedAttributes;
    return *instance;
}

SearchHighlightedAttributes::SearchHighlightedAttributes()
{
    focusedHighlightedAttributes_.setForeground(Qt::black);
    focusedHighlightedAttributes_.setBackground(
        requiredNamedViewColor(QStringLiteral("SearchableLabelFocused"), QApplication::palette()));
    // The desktop has no find-highlight colour of its own: the yellow of
    // find highlights everywhere.
    focusedEmphasizedAttributes_.setForeground(Qt::black);
    focusedEmphasizedAttributes_.setBackground(QColor(0xFF, 0xFF, 0x00));
    if (qApp)
        qApp->installEventFilter(this);
    updateForAppearance(QApplication::palette());
}

bool SearchHighlightedAttributes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        updateForAppearance(QApplication::palette());
    return QObject::eventFilter(watched, event);
}

void SearchHighlightedAttributes::updateForAppearance(const QPalette& palette)
{
    const QColor selectedText = palette.color(QPalette::Active, QPalette::HighlightedText);
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    if (appearanceOf(palette) == Appearance::light) {
        QColor shade(0, 0, 0);
        shade.setAlphaF(0.5);
        highlightedAttributes_.setForeground(selectedText);
        highlightedAttributes_.setBackground(shade);
        emphasizedAttributes_.setForeground(selectedText);
        emphasizedAttributes_.setBackground(blended(shade, 0.15, accent).value_or(shade));
    } else {
        QColor translucentAccent = accent;
        translucentAccent.setAlphaF(0.5);
        highlightedAttributes_.setForeground(selectedText);
        highlightedAttributes_.setBackground(translucentAccent);
        emphasizedAttributes_.setForeground(Qt::black);
        emphasizedAttributes_.setBackground(Qt::white);
    }
}

HighlightFormats SearchHighlightedAttributes::formats() const
{
    return HighlightFormats {highlightedAttributes_, focusedHighlightedAttributes_, emphasizedAttributes_,
                             focusedEmphasizedAttributes_};
}

} // namespace vardun

#include "moc_TextSearchModel.cpp"
