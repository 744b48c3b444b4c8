#include "filter_editor/model/CriterionControls.h"

#include <gtest/gtest.h>

#include <functional>

#include <QTime>

namespace vardun {
namespace {

// One line per control: words as they are, pop-ups as <title>, text fields
// as [text|placeholder] (^ when upper-cased), integers as #text, dates as
// @date or @time.
QString describe(const std::vector<CriterionControl>& controls)
{
    QStringList parts;
    for (const auto& c : controls) {
        switch (c.kind) {
        case CriterionControl::Kind::word:
            parts << c.text;
            break;
        case CriterionControl::Kind::popUp:
            parts << QStringLiteral("<%1>").arg(c.selectedIndex >= 0 ? c.items.value(c.selectedIndex) : "?");
            break;
        case CriterionControl::Kind::text:
            parts << QStringLiteral("[%1|%2]%3").arg(c.text, c.placeholder, c.forceUppercase ? "^" : "");
            break;
        case CriterionControl::Kind::integer:
            parts << QStringLiteral("#") + c.text;
            break;
        case CriterionControl::Kind::date:
            parts << (c.showsMinute ? QStringLiteral("@time") : QStringLiteral("@date"));
            break;
        }
    }
    return parts.join(QLatin1Char(' '));
}

const CriterionControl* control(const std::vector<CriterionControl>& controls, CriterionField field,
                                CriterionControl::Kind kind)
{
    for (const auto& c : controls)
        if (c.field == field && c.kind == kind)
            return &c;
    return nullptr;
}

int itemIndex(const CriterionControl& popUp, const QString& title)
{
    return static_cast<int>(popUp.items.indexOf(title));
}

void choose(const FilterCriterionExpression& e, CriterionField field, const QString& title)
{
    const auto controls = criterionControls(e);
    const auto* popUp = control(controls, field, CriterionControl::Kind::popUp);
    ASSERT_TRUE(popUp) << title.toStdString();
    ASSERT_TRUE(chooseCriterionItem(e, field, itemIndex(*popUp, title))) << title.toStdString();
}

TEST(CriterionControls, EverySubjectShowsTheControlsOfItsDefaultExpression)
{
    const std::vector<std::pair<FilterSubject, const char*>> cases {
        {FilterSubject::url, "<contains> [|]"},
        {FilterSubject::host, "<contains> [|]"},
        {FilterSubject::path, "<contains> [|]"},
        {FilterSubject::query, "<contains> [|]"},
        {FilterSubject::pathAndQuery, "<contains> [|]"},
        {FilterSubject::queryParameter, "[|Name] <contains> [|Value]"},
        {FilterSubject::method, "is <GET>"},
        {FilterSubject::scheme, "is <https>"},
        {FilterSubject::statusCode, "is <equal to> #"},
        {FilterSubject::clientHTTPVersion, "is <equal to> <HTTP/2>"},
        {FilterSubject::remoteHTTPVersion, "is <equal to> <HTTP/2>"},
        {FilterSubject::protocol, "is <HTTP>"},
        {FilterSubject::requestContentType, "is <Nonempty>"},
        {FilterSubject::responseContentType, "is <JSON>"},
        {FilterSubject::requestHeader, "[|Name] <contains> [|Value]"},
        {FilterSubject::responseHeader, "[|Name] <contains> [|Value]"},
        {FilterSubject::requestCookie, "[|Name] <contains> [|Value]"},
        {FilterSubject::responseCookie, "[|Name] <contains> [|Value]"},
        {FilterSubject::requestBody, "<contains> [|]"},
        {FilterSubject::responseBody, "<contains> [|]"},
        {FilterSubject::requestBodySize, "is <equal to> # <Bytes>"},
        {FilterSubject::responseBodySize, "is <equal to> # <Bytes>"},
        {FilterSubject::requestDateTime, "is <exactly> @date"},
        {FilterSubject::process, "<contains> [|]"},
        {FilterSubject::clientIP, "<contains> [|]"},
        {FilterSubject::remoteIP, "<contains> [|]"},
        {FilterSubject::rulesModified, "is <Yes>"},
        {FilterSubject::notes, "<contains> [|]"},
    };
    ASSERT_EQ(cases.size(), allCases<FilterSubject>().size());
    for (const auto& [subject, expected] : cases) {
        const FilterCriterion criterion(subject);
        EXPECT_EQ(describe(criterionControls(criterion.expression())), QString::fromUtf8(expected))
            << rawValue(subject).toStdString();
    }
}

// Every entry of every pop-up of every kind writes its value, and the
// pop-up then shows it; separators write nothing.
TEST(CriterionControls, EveryPopUpEntryOfEveryKindIsWrittenAndShown)
{
    for (FilterSubject subject : allCases<FilterSubject>()) {
        const FilterCriterion criterion(subject);
        const auto& e = criterion.expression();
        for (const auto& popUp : criterionControls(e)) {
            if (popUp.kind != CriterionControl::Kind::popUp)
                continue;
            for (int i = 0; i < popUp.items.size(); ++i) {
                const bool separator = popUp.items[i].isEmpty();
                EXPECT_EQ(chooseCriterionItem(e, popUp.field, i), !separator)
                    << rawValue(subject).toStdString() << " " << i;
                if (separator)
                    continue;
                const auto after = criterionControls(e);
                const auto* shown = control(after, popUp.field, CriterionControl::Kind::popUp);
                ASSERT_TRUE(shown);
                EXPECT_EQ(shown->selectedIndex, i) << rawValue(subject).toStdString() << " " << i;
            }
            EXPECT_FALSE(chooseCriterionItem(e, popUp.field, -1));
            EXPECT_FALSE(chooseCriterionItem(e, popUp.field, static_cast<int>(popUp.items.size())));
            EXPECT_FALSE(chooseCriterionItem(e, CriterionField::listValue, 0)) << "no pop-up of this kind";
        }
    }
}

TEST(CriterionControls, TheOperatorDecidesWhichValueControlsShowAndKeepsHiddenValues)
{
    struct Case {
        FilterSubject subject;
        CriterionField field;
        const char* choice;
        const char* expected;
    };
    const std::vector<Case> cases {
        {FilterSubject::url, CriterionField::comparisonOperator, "matches", "<matches> [|Regular Expression]"},
        {FilterSubject::url, CriterionField::comparisonOperator, "does not match",
         "<does not match> [|Regular Expression]"},
        {FilterSubject::query, CriterionField::comparisonOperator, "is empty", "<is empty>"},
        {FilterSubject::notes, CriterionField::comparisonOperator, "is not empty", "<is not empty>"},
        {FilterSubject::statusCode, CriterionField::comparisonOperator, "in range", "is <in range> # - #"},
        {FilterSubject::statusCode, CriterionField::comparisonOperator, "less than", "is <less than> #"},
        {FilterSubject::method, CriterionField::selection, "in", "is <in> [|GET, POST, \u2026]^"},
        {FilterSubject::method, CriterionField::selection, "DELETE", "is <DELETE>"},
        {FilterSubject::requestHeader, CriterionField::comparisonOperator, "matches",
         "[|Name] <matches> [|Regular Expression]"},
        {FilterSubject::requestHeader, CriterionField::comparisonOperator, "is empty", "[|Name] <is empty>"},
        {FilterSubject::requestBodySize, CriterionField::unit, "MB", "is <equal to> # <MB>"},
        {FilterSubject::clientHTTPVersion, CriterionField::value, "HTTP/1.0", "is <equal to> <HTTP/1.0>"},
        {FilterSubject::requestDateTime, CriterionField::comparisonOperator, "before", "is <before> @time"},
        {FilterSubject::requestDateTime, CriterionField::comparisonOperator, "after", "is <after> @time"},
        {FilterSubject::requestDateTime, CriterionField::comparisonOperator, "between", "is <between> @time to @time"},
        {FilterSubject::rulesModified, CriterionField::value, "No", "is <No>"},
        {FilterSubject::responseContentType, CriterionField::value, "SSE/JSONL", "is <SSE/JSONL>"},
    };
    for (const auto& c : cases) {
        const FilterCriterion criterion(c.subject);
        choose(criterion.expression(), c.field, QString::fromUtf8(c.choice));
        EXPECT_EQ(describe(criterionControls(criterion.expression())), QString::fromUtf8(c.expected)) << c.choice;
    }

    // Hidden values stay in the expression and come back with their control.
    const FilterCriterion query(FilterSubject::query);
    setCriterionText(query.expression(), CriterionField::value, QStringLiteral("abc"));
    choose(query.expression(), CriterionField::comparisonOperator, QStringLiteral("is empty"));
    EXPECT_EQ(query.expression().as<FilterStringExtExpression>()->value, "abc");
    choose(query.expression(), CriterionField::comparisonOperator, QStringLiteral("contains"));
    EXPECT_EQ(describe(criterionControls(query.expression())), "<contains> [abc|]");

    const FilterCriterion status(FilterSubject::statusCode);
    setCriterionInteger(status.expression(), CriterionField::baseline, QStringLiteral("200"));
    choose(status.expression(), CriterionField::comparisonOperator, QStringLiteral("in range"));
    setCriterionInteger(status.expression(), CriterionField::upperBound, QStringLiteral("299"));
    EXPECT_EQ(describe(criterionControls(status.expression())), "is <in range> #200 - #299");
    choose(status.expression(), CriterionField::comparisonOperator, QStringLiteral("equal to"));
    EXPECT_EQ(describe(criterionControls(status.expression())), "is <equal to> #200");
    EXPECT_EQ(status.expression().as<FilterNumericExpression>()->upperBound, 299);
}

TEST(CriterionControls, FieldsWriteWhatIsTyped)
{
    const FilterCriterion method(FilterSubject::method);
    choose(method.expression(), CriterionField::selection, QStringLiteral("in"));
    setCriterionText(method.expression(), CriterionField::listValue, QStringLiteral("get, post "));
    EXPECT_EQ(method.expression().as<FilterHTTPMethodExpression>()->listValue, "GET, POST ");

    const FilterCriterion header(FilterSubject::requestHeader);
    setCriterionText(header.expression(), CriterionField::key, QStringLiteral("Accept"));
    setCriterionText(header.expression(), CriterionField::value, QStringLiteral(" json"));
    const auto pair = header.expression().as<FilterPairExpression>();
    EXPECT_EQ(pair->key, "Accept");
    EXPECT_EQ(pair->value, " json") << "trimmed only when saved";
    const auto controls = criterionControls(header.expression());
    EXPECT_EQ(controls[0].minimumWidth, kCriterionPairKeyWidth);
    EXPECT_EQ(controls[0].maximumWidth, kCriterionPairKeyWidth);
    EXPECT_EQ(controls[2].maximumWidth, 0) << "the value widens with the row";

    const FilterCriterion size(FilterSubject::responseBodySize);
    setCriterionInteger(size.expression(), CriterionField::baseline, QStringLiteral("12"));
    EXPECT_EQ(size.expression().as<FilterSizeExpression>()->baseline, 12);
    setCriterionInteger(size.expression(), CriterionField::baseline, QStringLiteral("1x"));
    EXPECT_EQ(size.expression().as<FilterSizeExpression>()->baseline, std::nullopt);

    // Between spans the baseline's whole day; the other operators keep both
    // dates.
    const FilterCriterion date(FilterSubject::requestDateTime);
    const auto e = date.expression().as<FilterDateTimeExpression>();
    const QDateTime noon(QDate(2026, 3, 4), QTime(12, 30));
    setCriterionDate(date.expression(), CriterionField::baseline, noon);
    EXPECT_EQ(e->baseline(), noon);
    choose(date.expression(), CriterionField::comparisonOperator, QStringLiteral("between"));
    EXPECT_EQ(e->baseline(), QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
    EXPECT_EQ(e->upperBound(), QDateTime(QDate(2026, 3, 4), QTime(23, 59, 59)));
    choose(date.expression(), CriterionField::comparisonOperator, QStringLiteral("before"));
    EXPECT_EQ(e->upperBound(), QDateTime(QDate(2026, 3, 4), QTime(23, 59, 59)));
    setCriterionDate(date.expression(), CriterionField::baseline, QDateTime());
    EXPECT_EQ(e->baseline(), QDateTime(QDate(2026, 3, 4), QTime(0, 0))) << "an invalid date writes nothing";
}

TEST(CriterionControls, IntegersAreWholeNumbersFromZero)
{
    const std::vector<std::pair<const char*, std::optional<qint64>>> cases {
        {"", std::nullopt},
        {"42", 42},
        {" 42 ", 42},
        {"0", 0},
        {"1,000", 1000},
        {"1,00", std::nullopt},
        {"-1", std::nullopt},
        {"4.5", std::nullopt},
        {"abc", std::nullopt},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseCriterionInteger(QString::fromUtf8(text)), expected) << text;
}

TEST(CriterionControls, IntegerFieldsRefuseWhatNoTypingMakesANumberOf)
{
    using I = CriterionIntegerInput;
    const std::vector<std::pair<const char*, I>> cases {
        {"", I::acceptable},
        {"  ", I::acceptable},
        {"42", I::acceptable},
        {" 1,000 ", I::acceptable},
        {"1,", I::intermediate},
        {"1,00", I::intermediate},
        {",", I::intermediate},
        {"9223372036854775807", I::acceptable},
        {"9223372036854775808", I::invalid},
        {"-1", I::invalid},
        {"4.5", I::invalid},
        {"12a", I::invalid},
        {"+3", I::invalid},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(criterionIntegerInput(QString::fromUtf8(text)), expected) << text;
        // Whatever the field takes whole is exactly what the criterion reads.
        if (expected == I::acceptable && !QString::fromUtf8(text).trimmed().isEmpty()) {
            EXPECT_TRUE(parseCriterionInteger(QString::fromUtf8(text))) << text;
        }
    }
}

TEST(CriterionControls, AProblemIsNamedForEveryValueTheFilterCannotUse)
{
    struct Case {
        FilterSubject subject;
        std::function<void(const FilterCriterionExpression&)> edit;
        const char* problem;
    };
    const std::vector<Case> cases {
        {FilterSubject::url, [](const auto&) {}, ""},
        {FilterSubject::url,
         [](const auto& e) {
             e.template as<FilterStringExpression>()->comparisonOperator = FilterStringOperator::matches;
             e.template as<FilterStringExpression>()->value = QStringLiteral("(a");
         },
         "\u201cURL\u201d: the regular expression is not valid."},
        {FilterSubject::url,
         [](const auto& e) { e.template as<FilterStringExpression>()->value = QStringLiteral("a"); }, ""},
        {FilterSubject::requestHeader,
         [](const auto& e) { e.template as<FilterPairExpression>()->value = QStringLiteral("json"); },
         "\u201cRequest Header\u201d needs a name."},
        {FilterSubject::method,
         [](const auto& e) { e.template as<FilterHTTPMethodExpression>()->selection = FilterHTTPMethod::inList; }, ""},
        {FilterSubject::requestHeader, [](const auto&) {}, ""},
        {FilterSubject::requestHeader,
         [](const auto& e) {
             e.template as<FilterPairExpression>()->key = QStringLiteral("Accept");
             e.template as<FilterPairExpression>()->comparisonOperator = FilterStringExtOperator::matches;
             e.template as<FilterPairExpression>()->value = QStringLiteral("[");
         },
         "\u201cRequest Header\u201d: the regular expression is not valid."},
        {FilterSubject::statusCode, [](const auto&) {}, "\u201cStatus Code\u201d needs a whole number."},
        {FilterSubject::statusCode,
         [](const auto& e) {
             e.template as<FilterNumericExpression>()->comparisonOperator = FilterNumericOperator::inRange;
             e.template as<FilterNumericExpression>()->baseline = 200;
         },
         "\u201cStatus Code\u201d needs a whole number at both ends of the range."},
        {FilterSubject::statusCode,
         [](const auto& e) {
             e.template as<FilterNumericExpression>()->comparisonOperator = FilterNumericOperator::inRange;
             e.template as<FilterNumericExpression>()->baseline = 200;
             e.template as<FilterNumericExpression>()->upperBound = 200;
         },
         ""},
        {FilterSubject::requestBodySize, [](const auto&) {}, "\u201cRequest Body Size\u201d needs a whole number."},
        {FilterSubject::requestDateTime,
         [](const auto& e) {
             const auto date = e.template as<FilterDateTimeExpression>();
             date->setComparisonOperator(FilterDateTimeOperator::between);
             date->setUpperBound(date->baseline().addSecs(-60));
         },
         "\u201cRequest Date/Time\u201d: the end is before the start."},
        {FilterSubject::requestDateTime,
         [](const auto& e) {
             e.template as<FilterDateTimeExpression>()->setComparisonOperator(FilterDateTimeOperator::between);
         },
         ""},
    };
    for (const auto& [subject, edit, problem] : cases) {
        FilterCriterion criterion(subject);
        edit(criterion.expression());
        EXPECT_EQ(criterionProblem(criterion), QString::fromUtf8(problem)) << rawValue(subject).toStdString();
        criterion.setEnabled(false);
        EXPECT_EQ(criterionProblem(criterion), "") << "a row turned off is no problem";
    }
}

TEST(CriterionControls, TheSubjectMenuHasEightGroups)
{
    const QStringList items = criterionSubjectItems();
    ASSERT_EQ(items.size(), 35);
    EXPECT_EQ(items.count(QString()), 7);
    EXPECT_EQ(items[6], QString()) << "after the first six";
    EXPECT_EQ(criterionSubjectAt(criterionSubjectIndex(FilterSubject::notes)), FilterSubject::notes);
    EXPECT_EQ(criterionSubjectAt(6), std::nullopt);
    EXPECT_EQ(criterionSubjectAt(35), std::nullopt);
}

} // namespace
} // namespace vardun
