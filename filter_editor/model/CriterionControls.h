#pragma once

// What a criterion row shows after its subject: the controls of its
// expression, left to right, described as plain values, and the writes
// each control makes into the expression. The choice follows the kind of
// the expression, not the subject. Controls write at once; nothing is
// validated or cleaned here (saving trims the texts).

#include "filtering/FilterRule.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vardun {

// The property of the expression a control is bound to.
enum class CriterionField { none, comparisonOperator, value, key, baseline, upperBound, unit, selection, listValue };

struct CriterionControl {
    enum class Kind {
        word,    // a fixed text: "is", "-", "to"
        popUp,   // one of `items`
        text,    // free text
        integer, // a whole number, or none when empty
        date,    // a date, with hours and minutes or without
    };

    Kind kind = Kind::word;
    CriterionField field = CriterionField::none;
    // word: the word; text and integer: the shown text.
    QString text;
    // popUp: the titles, an empty title for a separator.
    QStringList items;
    int selectedIndex = -1;
    QString placeholder;
    // In pixels; 0 for no bound.
    int minimumWidth = 0;
    int maximumWidth = 0;
    bool forceUppercase = false;
    bool showsMinute = false;
    QDateTime date;

    bool operator==(const CriterionControl&) const = default;
};

inline constexpr int kCriterionTextMinimumWidth = 64;
inline constexpr int kCriterionIntegerMinimumWidth = 40;
inline constexpr int kCriterionIntegerMaximumWidth = 100;
inline constexpr int kCriterionPairKeyWidth = 100;
inline constexpr int kCriterionPairValueMinimumWidth = 40;

std::vector<CriterionControl> criterionControls(const FilterCriterionExpression& expression);

// The subject pop-up: 28 subjects in eight groups (35 entries).
QStringList criterionSubjectItems();
int criterionSubjectIndex(FilterSubject subject);
// The subject at a position of the subject pop-up; none for a separator.
std::optional<FilterSubject> criterionSubjectAt(int index);

// Writes the pop-up entry at `index` into the field; false (and nothing
// written) for a separator, a position outside the menu or a field that is
// no pop-up of this kind.
bool chooseCriterionItem(const FilterCriterionExpression& expression, CriterionField field, int index);
// The whole text as typed, on every change (upper-cased for the method
// list, whose field forces upper case).
void setCriterionText(const FilterCriterionExpression& expression, CriterionField field, const QString& text);
// Text that is no whole number from 0 up makes the value absent.
void setCriterionInteger(const FilterCriterionExpression& expression, CriterionField field, const QString& text);
void setCriterionDate(const FilterCriterionExpression& expression, CriterionField field, const QDateTime& date);

// A whole number from 0 to the largest 64-bit one; blanks around it and
// group separators are allowed; anything else (a fraction, a sign, letters,
// nothing) is none.
std::optional<qint64> parseCriterionInteger(const QString& text);

// How an integer field takes text as it is typed: a whole number as above
// (or nothing), a start of one that typing may finish ("1,2" before
// "1,234"), or text no typing makes a number of (letters, a sign, a
// fraction, more than the largest 64-bit number), which the field refuses.
enum class CriterionIntegerInput { acceptable, intermediate, invalid };
CriterionIntegerInput criterionIntegerInput(const QString& text);

// Why an enabled criterion holds a value the filter cannot use (a number
// missing or out of order, a pattern that does not compile, a value
// without its name), as a sentence naming its subject. Empty when it takes
// part, is turned off, or its text is simply not filled in: the filter
// passes over an empty text as it always has.
QString criterionProblem(const FilterCriterion& criterion);

} // namespace vardun
