#include "filter_editor/model/CriterionControls.h"

#include <QRegularExpression>

#include <limits>
#include <type_traits>

namespace vardun {

namespace {

template <class... F>
struct CriterionOverloads : F... {
    using F::operator()...;
};
// Clang 14 does not deduce an aggregate's template arguments by itself.
template <class... F>
CriterionOverloads(F...) -> CriterionOverloads<F...>;

template <RawValueEnum E>
QStringList menuTitles()
{
    QStringList titles;
    for (const auto& item : filterMenuItems<E>())
        titles.append(item.title);
    return titles;
}

template <RawValueEnum E>
int menuIndex(E value)
{
    const auto items = filterMenuItems<E>();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].representedObject == value)
            return static_cast<int>(i);
    return -1;
}

template <RawValueEnum E>
std::optional<E> menuValue(int index)
{
    const auto items = filterMenuItems<E>();
    if (index < 0 || static_cast<size_t>(index) >= items.size())
        return std::nullopt;
    return items[static_cast<size_t>(index)].representedObject;
}

template <RawValueEnum E>
CriterionControl popUpControl(CriterionField field, E value)
{
    CriterionControl control;
    control.kind = CriterionControl::Kind::popUp;
    control.field = field;
    control.items = menuTitles<E>();
    control.selectedIndex = menuIndex(value);
    return control;
}

CriterionControl wordControl(const char* word)
{
    CriterionControl control;
    control.text = QString::fromUtf8(word);
    return control;
}

CriterionControl textControl(CriterionField field, const QString& value, const QString& placeholder, int minimumWidth)
{
    CriterionControl control;
    control.kind = CriterionControl::Kind::text;
    control.field = field;
    control.text = value;
    control.placeholder = placeholder;
    control.minimumWidth = minimumWidth;
    return control;
}

CriterionControl integerControl(CriterionField field, std::optional<qint64> value)
{
    CriterionControl control;
    control.kind = CriterionControl::Kind::integer;
    control.field = field;
    control.text = value ? QString::number(*value) : QString();
    control.minimumWidth = kCriterionIntegerMinimumWidth;
    control.maximumWidth = kCriterionIntegerMaximumWidth;
    return control;
}

CriterionControl dateControl(CriterionField field, const QDateTime& date, bool showsMinute)
{
    CriterionControl control;
    control.kind = CriterionControl::Kind::date;
    control.field = field;
    control.date = date;
    control.showsMinute = showsMinute;
    return control;
}

QString patternPlaceholder(FilterStringExtOperator op)
{
    return expectsRegexValue(op) ? QStringLiteral("Regular Expression") : QString();
}

bool showsValue(FilterStringExtOperator op)
{
    return op != FilterStringExtOperator::isEmpty && op != FilterStringExtOperator::isNotEmpty;
}

// Writes a pop-up's choice into `target` when the entry holds a value.
template <RawValueEnum E>
bool assignChoice(E& target, int index)
{
    const auto value = menuValue<E>(index);
    if (!value)
        return false;
    target = *value;
    return true;
}

} // namespace

std::vector<CriterionControl> criterionControls(const FilterCriterionExpression& expression)
{
    using F = CriterionField;
    std::vector<CriterionControl> controls;
    std::visit(
        CriterionOverloads {
            [&](const std::shared_ptr<FilterBooleanExpression>& e) {
                controls.push_back(wordControl("is"));
                controls.push_back(popUpControl(F::value, e->value ? FilterBooleanValue::yes : FilterBooleanValue::no));
            },
            [&](const std::shared_ptr<FilterStringExpression>& e) {
                controls.push_back(popUpControl(F::comparisonOperator, e->comparisonOperator));
                controls.push_back(textControl(F::value, e->value,
                                               patternPlaceholder(extendedOperator(e->comparisonOperator)),
                                               kCriterionTextMinimumWidth));
            },
            [&](const std::shared_ptr<FilterStringExtExpression>& e) {
                controls.push_back(popUpControl(F::comparisonOperator, e->comparisonOperator));
                if (showsValue(e->comparisonOperator))
                    controls.push_back(textControl(F::value, e->value, patternPlaceholder(e->comparisonOperator),
                                                   kCriterionTextMinimumWidth));
            },
            [&](const std::shared_ptr<FilterNumericExpression>& e) {
                controls.push_back(wordControl("is"));
                controls.push_back(popUpControl(F::comparisonOperator, e->comparisonOperator));
                controls.push_back(integerControl(F::baseline, e->baseline));
                if (e->comparisonOperator == FilterNumericOperator::inRange) {
                    controls.push_back(wordControl("-"));
                    controls.push_back(integerControl(F::upperBound, e->upperBound));
                }
            },
            [&](const std::shared_ptr<FilterSizeExpression>& e) {
                controls.push_back(wordControl("is"));
                controls.push_back(popUpControl(F::comparisonOperator, e->comparisonOperator));
                controls.push_back(integerControl(F::baseline, e->baseline));
                controls.push_back(popUpControl(F::unit, e->unit));
            },
            [&](const std::shared_ptr<FilterHTTPMethodExpression>& e) {
                controls.push_back(wordControl("is"));
                controls.push_back(popUpControl(F::selection, e->selection));
                if (e->selection == FilterHTTPMethod::inList) {
                    auto field = textControl(F::listValue, e->listValue.toUpper(), QStringLiteral("GET, POST, \u2026"),
                                             kCriterionTextMinimumWidth);
                    field.forceUppercase = true;
                    controls.push_back(field);
                }
            },
            [&](const std::shared_ptr<FilterHTTPVersionExpression>& e) {
                controls.push_back(wordControl("is"));
                controls.push_back(popUpControl(F::comparisonOperator, e->comparisonOperator));
                controls.push_back(popUpControl(F::value, e->value));
            },
            [&](const std::shared_ptr<FilterPairExpression>& e) {
                auto key = textControl(F::key, e->key, QStringLiteral("Name"), kCriterionPairKeyWidth);
                key.maximumWidth = kCriterionPairKeyWidth;
                controls.push_back(key);
                controls.push_back(popUpControl(F::comparisonOperator, e->comparisonOperator));
                if (showsValue(e->comparisonOperator)) {
                    const QString placeholder = expectsRegexValue(e->comparisonOperator)
                                                    ? QStringLiteral("Regular Expression")
                                                    : QStringLiteral("Value");
                    controls.push_back(textControl(F::value, e->value, placeholder, kCriterionPairValueMinimumWidth));
                }
            },
            [&](const std::shared_ptr<FilterDateTimeExpression>& e) {
                controls.push_back(wordControl("is"));
                controls.push_back(popUpControl(F::comparisonOperator, e->comparisonOperator()));
                switch (e->comparisonOperator()) {
                case FilterDateTimeOperator::exactly:
                    controls.push_back(dateControl(F::baseline, e->baseline(), false));
                    break;
                case FilterDateTimeOperator::before:
                case FilterDateTimeOperator::after:
                    controls.push_back(dateControl(F::baseline, e->baseline(), true));
                    break;
                case FilterDateTimeOperator::between:
                    controls.push_back(dateControl(F::baseline, e->baseline(), true));
                    controls.push_back(wordControl("to"));
                    controls.push_back(dateControl(F::upperBound, e->upperBound(), true));
                    break;
                }
            },
            [&]<class T>(const std::shared_ptr<FilterListExpression<T>>& e) {
                controls.push_back(wordControl("is"));
                controls.push_back(popUpControl(F::value, e->value));
            },
        },
        expression.value());
    return controls;
}

QStringList criterionSubjectItems()
{
    QStringList titles;
    for (const auto& item : filterSubjectMenuItems())
        titles.append(item.title);
    return titles;
}

int criterionSubjectIndex(FilterSubject subject)
{
    const auto items = filterSubjectMenuItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].representedObject == subject)
            return static_cast<int>(i);
    return -1;
}

std::optional<FilterSubject> criterionSubjectAt(int index)
{
    const auto items = filterSubjectMenuItems();
    if (index < 0 || static_cast<size_t>(index) >= items.size())
        return std::nullopt;
    return items[static_cast<size_t>(index)].representedObject;
}

bool chooseCriterionItem(const FilterCriterionExpression& expression, CriterionField field, int index)
{
    using F = CriterionField;
    return std::visit(CriterionOverloads {
                          [&](const std::shared_ptr<FilterBooleanExpression>& e) {
                              const auto value = field == F::value ? menuValue<FilterBooleanValue>(index)
                                                                   : std::nullopt;
                              if (value)
                                  e->value = *value == FilterBooleanValue::yes;
                              return value.has_value();
                          },
                          [&](const std::shared_ptr<FilterStringExpression>& e) {
                              return field == F::comparisonOperator && assignChoice(e->comparisonOperator, index);
                          },
                          [&](const std::shared_ptr<FilterStringExtExpression>& e) {
                              return field == F::comparisonOperator && assignChoice(e->comparisonOperator, index);
                          },
                          [&](const std::shared_ptr<FilterNumericExpression>& e) {
                              return field == F::comparisonOperator && assignChoice(e->comparisonOperator, index);
                          },
                          [&](const std::shared_ptr<FilterSizeExpression>& e) {
                              if (field == F::comparisonOperator)
                                  return assignChoice(e->comparisonOperator, index);
                              return field == F::unit && assignChoice(e->unit, index);
                          },
                          [&](const std::shared_ptr<FilterHTTPMethodExpression>& e) {
                              return field == F::selection && assignChoice(e->selection, index);
                          },
                          [&](const std::shared_ptr<FilterHTTPVersionExpression>& e) {
                              if (field == F::comparisonOperator)
                                  return assignChoice(e->comparisonOperator, index);
                              return field == F::value && assignChoice(e->value, index);
                          },
                          [&](const std::shared_ptr<FilterPairExpression>& e) {
                              return field == F::comparisonOperator && assignChoice(e->comparisonOperator, index);
                          },
                          [&](const std::shared_ptr<FilterDateTimeExpression>& e) {
                              const auto op = field == F::comparisonOperator ? menuValue<FilterDateTimeOperator>(index)
                                                                             : std::nullopt;
                              if (op)
                                  e->setComparisonOperator(*op);
                              return op.has_value();
                          },
                          [&]<class T>(const std::shared_ptr<FilterListExpression<T>>& e) {
                              return field == F::value && assignChoice(e->value, index);
                          },
                      },
                      expression.value());
}

void setCriterionText(const FilterCriterionExpression& expression, CriterionField field, const QString& text)
{
    using F = CriterionField;
    if (auto e = expression.as<FilterStringExpression>(); e && field == F::value)
        e->value = text;
    else if (auto e = expression.as<FilterStringExtExpression>(); e && field == F::value)
        e->value = text;
    else if (auto e = expression.as<FilterHTTPMethodExpression>(); e && field == F::listValue)
        e->listValue = text.toUpper();
    else if (auto e = expression.as<FilterPairExpression>()) {
        if (field == F::key)
            e->key = text;
        else if (field == F::value)
            e->value = text;
    }
}

void setCriterionInteger(const FilterCriterionExpression& expression, CriterionField field, const QString& text)
{
    const auto value = parseCriterionInteger(text);
    if (auto e = expression.as<FilterNumericExpression>()) {
        if (field == CriterionField::baseline)
            e->baseline = value;
        else if (field == CriterionField::upperBound)
            e->upperBound = value;
    } else if (auto e = expression.as<FilterSizeExpression>(); e && field == CriterionField::baseline) {
        e->baseline = value;
    }
}

void setCriterionDate(const FilterCriterionExpression& expression, CriterionField field, const QDateTime& date)
{
    auto e = expression.as<FilterDateTimeExpression>();
    if (!e || !date.isValid())
        return;
    if (field == CriterionField::baseline)
        e->setBaseline(date);
    else if (field == CriterionField::upperBound)
        e->setUpperBound(date);
}

std::optional<qint64> parseCriterionInteger(const QString& text)
{
    static const QRegularExpression grouped(QStringLiteral("^(\\d+|\\d{1,3}(,\\d{3})+)$"));
    const QString trimmed = text.trimmed();
    if (!grouped.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = QString(trimmed).remove(QLatin1Char(',')).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

CriterionIntegerInput criterionIntegerInput(const QString& text)
{
    if (text.trimmed().isEmpty() || parseCriterionInteger(text))
        return CriterionIntegerInput::acceptable;
    static const QRegularExpression partial(QStringLiteral("^\\s*[\\d,]*\\s*$"));
    if (!partial.match(text).hasMatch())
        return CriterionIntegerInput::invalid;
    // Commas still out of place may yet be mended; too many digits never.
    const QString digits = QString(text).remove(QLatin1Char(',')).trimmed();
    bool fits = digits.isEmpty();
    if (!fits)
        digits.toLongLong(&fits);
    return fits ? CriterionIntegerInput::intermediate : CriterionIntegerInput::invalid;
}

QString criterionProblem(const FilterCriterion& criterion)
{
    if (!criterion.isEnabled() || criterion.expression().isValid())
        return {};
    const QString subject = QStringLiteral("\u201c%1\u201d").arg(rawValue(criterion.subject()));
    const auto& expression = criterion.expression();
    // A text not filled in is left to the filter, which passes over it (a
    // new filter's first row is such a one); a text that is there but
    // unusable can only be a pattern that does not compile.
    const QString badPattern = subject + QStringLiteral(": the regular expression is not valid.");
    if (auto e = expression.as<FilterStringExpression>())
        return e->value.isEmpty() ? QString() : badPattern;
    if (auto e = expression.as<FilterStringExtExpression>())
        return e->value.isEmpty() ? QString() : badPattern;
    if (auto e = expression.as<FilterPairExpression>()) {
        if (e->key.isEmpty())
            return e->value.isEmpty() ? QString() : subject + QStringLiteral(" needs a name.");
        return e->value.isEmpty() ? QString() : badPattern;
    }
    if (expression.as<FilterHTTPMethodExpression>())
        return {};
    if (auto e = expression.as<FilterNumericExpression>()) {
        if (e->comparisonOperator != FilterNumericOperator::inRange)
            return subject + QStringLiteral(" needs a whole number.");
        if (!e->baseline || !e->upperBound)
            return subject + QStringLiteral(" needs a whole number at both ends of the range.");
        return subject + QStringLiteral(": the end of the range is below its start.");
    }
    if (expression.as<FilterSizeExpression>())
        return subject + QStringLiteral(" needs a whole number.");
    if (expression.as<FilterDateTimeExpression>())
        return subject + QStringLiteral(": the end is before the start.");
    return subject + QStringLiteral(" is not complete.");
}

} // namespace vardun
