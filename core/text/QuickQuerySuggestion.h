#pragma once

// Completions of the "#" word typed in the search bar, as the engine orders
// them.

#include "core/text/QuickQuery.h"

#include <QString>

#include <cstddef>
#include <variant>
#include <vector>

struct ostra_quick_query_suggestion;

namespace vardun {

// The form of expression a field takes.
enum class QuickQueryFieldSuggestionKind { text, pair, size, numeric };

struct QuickQueryFieldSuggestion {
    QuickQueryFieldSuggestionKind kind = QuickQueryFieldSuggestionKind::text;
    ParsedQuickQueryField field = ParsedQuickQueryField::url;
    bool operator==(const QuickQueryFieldSuggestion&) const = default;
};

struct QuickQuerySuggestion {
    // `field` or `command`.
    std::variant<QuickQueryFieldSuggestion, ParsedQuickQueryCommand> value;

    static QuickQuerySuggestion field(QuickQueryFieldSuggestion suggestion) { return {suggestion}; }
    static QuickQuerySuggestion command(ParsedQuickQueryCommand command) { return {command}; }
    const QuickQueryFieldSuggestion* fieldSuggestion() const { return std::get_if<QuickQueryFieldSuggestion>(&value); }
    const ParsedQuickQueryCommand* commandSuggestion() const { return std::get_if<ParsedQuickQueryCommand>(&value); }
    bool operator==(const QuickQuerySuggestion&) const = default;

    // `text`: what follows the "#" (possibly empty). Never fails.
    static std::vector<QuickQuerySuggestion> suggestions(const QString& text);
    // The engine's records in order, those it cannot represent left out.
    static std::vector<QuickQuerySuggestion> fromRecords(const ostra_quick_query_suggestion* records, size_t count);
};

} // namespace vardun
