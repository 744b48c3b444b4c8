#pragma once

// The search bar's text services: the completions of the "#" word being
// typed and the parts of a query set in the emphasised face. Pure, main
// thread; the engine parses and suggests.

#include <QString>

#include <optional>
#include <vector>

namespace vardun {

struct SearchBarAutocompleteSuggestion {
    QString title;     // what the completion panel shows
    QString insertion; // what replaces the typed word
    bool operator==(const SearchBarAutocompleteSuggestion&) const = default;
};

// A range of UTF-16 positions of a QString.
struct SearchBarTextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    bool operator==(const SearchBarTextRange&) const = default;
};

struct SearchBarAutocompleteResult {
    std::vector<SearchBarAutocompleteSuggestion> suggestions;
    SearchBarTextRange replacementRange; // the typed word
};

// The word ending at `caret` that starts with "#": words are separated by
// spaces and tabs outside double quotes. None inside an open quote, for a
// word that does not start with "#", or a caret that is not on a character
// boundary.
std::optional<SearchBarTextRange> completionTokenRange(const QString& text, qsizetype caret);

// What the engine offers for the word before the caret; none for a
// selection, no word, no suggestions, or the one suggestion already typed.
std::optional<SearchBarAutocompleteResult> autocompleteSuggestions(const QString& text,
                                                                   SearchBarTextRange selectedRange);

// The ranges to emphasise, in order: the "#name" (or "#help") of each term
// that has one, and flow-number terms whole.
std::vector<SearchBarTextRange> highlightRanges(const QString& text);

} // namespace vardun
