#include "filtering/SearchBarQueryText.h"

#include "core/text/QuickQuery.h"
#include "core/text/QuickQuerySuggestion.h"
#include "foundation/settings_keys/RawValueEnum.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace vardun {

namespace {

bool isCharacterBoundary(const QString& text, qsizetype position)
{
    if (position < 0 || position > text.size())
        return false;
    if (position == 0 || position == text.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

QString suggestionName(ParsedQuickQueryField field)
{
    return QLatin1Char('#') + rawValue(field);
}

// The UTF-16 position of a UTF-8 byte offset of `text`; none when the
// offset is beyond the text or not on a character's start.
std::optional<qsizetype> positionOfByteOffset(const QString& text, int64_t offset)
{
    if (offset < 0)
        return std::nullopt;
    int64_t bytes = 0;
    qsizetype i = 0;
    while (i < text.size() && bytes < offset) {
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : text.at(i).unicode();
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        i += c >= 0x10000 ? 2 : 1;
    }
    if (bytes != offset || !isCharacterBoundary(text, i))
        return std::nullopt;
    return i;
}

} // namespace

std::optional<SearchBarTextRange> completionTokenRange(const QString& text, qsizetype caret)
{
    if (!isCharacterBoundary(text, caret))
        return std::nullopt;
    qsizetype start = 0;
    bool insideQuotes = false;
    for (qsizetype i = 0; i < caret; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"'))
            insideQuotes = !insideQuotes;
        else if (!insideQuotes && (c == QLatin1Char(' ') || c == QLatin1Char('\t')))
            start = i + 1;
    }
    if (insideQuotes || start >= caret || text.at(start) != QLatin1Char('#'))
        return std::nullopt;
    return SearchBarTextRange {start, caret - start};
}

std::optional<SearchBarAutocompleteResult> autocompleteSuggestions(const QString& text,
                                                                   SearchBarTextRange selectedRange)
{
    if (selectedRange.length != 0)
        return std::nullopt;
    const auto word = completionTokenRange(text, selectedRange.location);
    if (!word)
        return std::nullopt;
    const QString typed = text.mid(word->location, word->length);
    std::vector<SearchBarAutocompleteSuggestion> suggestions;
    for (const auto& suggestion : QuickQuerySuggestion::suggestions(typed.mid(1))) {
        if (suggestion.commandSuggestion()) {
            suggestions.push_back({QStringLiteral("#help"), QStringLiteral("#help")});
        } else if (const auto* field = suggestion.fieldSuggestion()) {
            const QString name = suggestionName(field->field);
            if (field->kind == QuickQueryFieldSuggestionKind::pair)
                suggestions.push_back({name + QStringLiteral("[name]"), name + QLatin1Char('[')});
            else
                suggestions.push_back({name, name});
        }
    }
    if (suggestions.empty())
        return std::nullopt;
    if (suggestions.size() == 1 && suggestions.front().insertion == typed)
        return std::nullopt;
    return SearchBarAutocompleteResult {std::move(suggestions), *word};
}

std::vector<SearchBarTextRange> highlightRanges(const QString& text)
{
    std::vector<SearchBarTextRange> ranges;
    const ParsedQuickQuery query(text);
    for (const auto& expression : query.expressions) {
        if (!expression)
            continue;
        std::optional<ParsedQuickQueryRange> range = expression->prefixRange;
        if (expression->kind == ParsedQuickQueryExpressionKind::ordinal)
            range = expression->sourceRange;
        if (!range || range->end < range->start)
            continue;
        const auto start = positionOfByteOffset(text, range->start);
        const auto end = positionOfByteOffset(text, range->end);
        if (start && end)
            ranges.push_back({*start, *end - *start});
    }
    return ranges;
}

} // namespace vardun
