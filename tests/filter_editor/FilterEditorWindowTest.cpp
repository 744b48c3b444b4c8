#include "filter_editor/FilterEditorWindow.h"

#include "filter_editor/CriteriaHeaderView.h"
#include "filter_editor/CriteriaListView.h"
#include "filter_editor/CriterionRowView.h"
#include "filter_editor/FilterIconControls.h"
#include "ui_common/TitleBarTextButton.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <functional>

namespace vardun {
namespace {

std::shared_ptr<FilterRule> ruleWith(const std::vector<FilterSubject>& subjects)
{
    auto rule = std::make_shared<FilterRule>(QStringLiteral("Mine"), FilterIcon(FilterIconColor::teal, "cat.fill"));
    FilterRule::Criteria criteria;
    for (FilterSubject subject : subjects)
        criteria.push_back(std::make_shared<FilterCriterion>(subject));
    rule->setCriteria(criteria);
    return rule;
}

// Picks the entry titled `title` in a pop-up as the user does.
void pick(QComboBox* popUp, const QString& title)
{
    const int index = popUp->findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    popUp->setCurrentIndex(index);
    emit popUp->activated(index);
}

template <class W>
W* controlOf(CriterionRowView* row, CriterionControl::Kind kind, CriterionField field)
{
    for (const auto& [control, widget] : row->expressionControls())
        if (control.kind == kind && control.field == field)
            return qobject_cast<W*>(widget);
    return nullptr;
}

// What each of a row's controls shows, as the model tests describe them.
QString shown(CriterionRowView* row)
{
    QStringList parts;
    for (const auto& [control, widget] : row->expressionControls()) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            parts << label->text();
        else if (auto* popUp = qobject_cast<QComboBox*>(widget))
            parts << QStringLiteral("<%1>").arg(popUp->currentText());
        else if (auto* field = qobject_cast<QLineEdit*>(widget))
            parts << QStringLiteral("[%1|%2]").arg(field->text(), field->placeholderText());
        else if (auto* date = qobject_cast<QDateTimeEdit*>(widget))
            parts << (date->displayFormat().contains(QLatin1String("HH")) ? "@time" : "@date");
    }
    return parts.join(QLatin1Char(' '));
}

class FilterEditorWindowTest : public ::testing::Test {
protected:
    void open(std::shared_ptr<FilterRule> rule)
    {
        original = std::move(rule);
        FilterEditorOptions options;
        options.alertPresenter = [this](QMessageBox* alert, QWidget&, std::function<void(int)> completion) {
            ++alerts;
            alertText = alert->text() + QLatin1Char('/') + alert->informativeText();
            delete alert;
            // Answered later, as a sheet is: the window is still in its
            // close request now.
            QMetaObject::invokeMethod(
                qApp, [completion, answer = alertAnswer] { completion(answer); }, Qt::QueuedConnection);
        };
        options.noticePresenter = [this](const QString& notice) { notices << notice; };
        window = new FilterEditorWindow(
            original,
            [this](const std::shared_ptr<FilterRule>& rule) {
                saved.push_back(rule);
                return outcome;
            },
            options);
        window->showEditor([this](FilterEditorResponse response, const std::shared_ptr<FilterRule>& rule) {
            responses.push_back(response);
            handedBack = rule;
        });
    }
    void TearDown() override
    {
        if (window) {
            alertAnswer = kAlertFirstButtonReturn;
            closeAndAnswer();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void closeAndAnswer()
    {
        window->close();
        QCoreApplication::processEvents();
    }
    std::vector<CriterionRowView*> rows() const { return window->criteriaList()->rows(); }

    std::shared_ptr<FilterRule> original;
    QPointer<FilterEditorWindow> window;
    FilterSaveOutcome outcome = FilterSaveOutcome::success();
    std::vector<std::shared_ptr<FilterRule>> saved;
    std::vector<FilterEditorResponse> responses;
    std::shared_ptr<FilterRule> handedBack;
    int alerts = 0;
    int alertAnswer = kAlertFirstButtonReturn + 1;
    QString alertText;
    QStringList notices;
};

TEST_F(FilterEditorWindowTest, ShowsTheNameInTheTitleAndARowPerCriterionOfEveryKind)
{
    const char* const text = "<contains> [|]";
    const char* const pair = "[|Name] <contains> [|Value]";
    const char* const size = "is <equal to> [|] <Bytes>";
    const std::vector<std::pair<FilterSubject, const char*>> cases {
        {FilterSubject::url, text},
        {FilterSubject::host, text},
        {FilterSubject::path, text},
        {FilterSubject::query, text},
        {FilterSubject::pathAndQuery, text},
        {FilterSubject::queryParameter, pair},
        {FilterSubject::method, "is <GET>"},
        {FilterSubject::scheme, "is <https>"},
        {FilterSubject::statusCode, "is <equal to> [|]"},
        {FilterSubject::clientHTTPVersion, "is <equal to> <HTTP/2>"},
        {FilterSubject::remoteHTTPVersion, "is <equal to> <HTTP/2>"},
        {FilterSubject::protocol, "is <HTTP>"},
        {FilterSubject::requestContentType, "is <Nonempty>"},
        {FilterSubject::responseContentType, "is <JSON>"},
        {FilterSubject::requestHeader, pair},
        {FilterSubject::responseHeader, pair},
        {FilterSubject::requestCookie, pair},
        {FilterSubject::responseCookie, pair},
        {FilterSubject::requestBody, text},
        {FilterSubject::responseBody, text},
        {FilterSubject::requestBodySize, size},
        {FilterSubject::responseBodySize, size},
        {FilterSubject::requestDateTime, "is <exactly> @date"},
        {FilterSubject::process, text},
        {FilterSubject::clientIP, text},
        {FilterSubject::remoteIP, text},
        {FilterSubject::rulesModified, "is <Yes>"},
        {FilterSubject::notes, text},
    };
    ASSERT_EQ(cases.size(), allCases<FilterSubject>().size());
    std::vector<FilterSubject> all;
    for (const auto& [subject, expected] : cases)
        all.push_back(subject);
    open(ruleWith(all));
    EXPECT_EQ(window->nameField()->text(), "Mine");
    EXPECT_EQ(window->nameField()->cursorPosition(), 4);
    EXPECT_EQ(window->windowTitle(), "Filter Editor \u2014 Mine");
    ASSERT_EQ(rows().size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        CriterionRowView* row = rows()[i];
        EXPECT_EQ(row->subjectPopUp()->currentText(), rawValue(all[i]));
        EXPECT_EQ(row->subjectPopUp()->count(), 35) << "with the seven separators";
        EXPECT_TRUE(row->removeButton()->isEnabled());
        EXPECT_EQ(shown(row), QString::fromUtf8(cases[i].second)) << rawValue(all[i]).toStdString();
    }
}

TEST_F(FilterEditorWindowTest, EditingThroughTheRowsWritesTheCopyAndRebuildsForTheOperator)
{
    open(ruleWith({FilterSubject::url, FilterSubject::statusCode, FilterSubject::method, FilterSubject::requestHeader,
                   FilterSubject::requestDateTime}));
    auto r = rows();

    // A new subject brings its default expression; the same one keeps it.
    auto* url = controlOf<QLineEdit>(r[0], CriterionControl::Kind::text, CriterionField::value);
    QTest::keyClicks(url, "abc");
    pick(r[0]->subjectPopUp(), QStringLiteral("URL"));
    EXPECT_EQ(r[0]->criterion()->expression().as<FilterStringExpression>()->value, "abc");
    pick(r[0]->subjectPopUp(), QStringLiteral("Status Code"));
    EXPECT_EQ(shown(r[0]), "is <equal to> [|]");
    pick(r[0]->subjectPopUp(), QStringLiteral("URL"));
    EXPECT_EQ(shown(r[0]), "<contains> [|]") << "the earlier value is gone";

    auto* status = r[1];
    QTest::keyClicks(controlOf<QLineEdit>(status, CriterionControl::Kind::integer, CriterionField::baseline), "200");
    pick(controlOf<QComboBox>(status, CriterionControl::Kind::popUp, CriterionField::comparisonOperator),
         QStringLiteral("in range"));
    QTest::keyClicks(controlOf<QLineEdit>(status, CriterionControl::Kind::integer, CriterionField::upperBound), "299");
    EXPECT_EQ(shown(status), "is <in range> [200|] - [299|]");
    const auto numeric = status->criterion()->expression().as<FilterNumericExpression>();
    EXPECT_EQ(numeric->baseline, 200);
    EXPECT_EQ(numeric->upperBound, 299);

    auto* method = r[2];
    pick(controlOf<QComboBox>(method, CriterionControl::Kind::popUp, CriterionField::selection), QStringLiteral("in"));
    auto* list = controlOf<QLineEdit>(method, CriterionControl::Kind::text, CriterionField::listValue);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->placeholderText(), "GET, POST, \u2026");
    QTest::keyClicks(list, "get");
    EXPECT_EQ(list->text(), "GET");
    EXPECT_EQ(method->criterion()->expression().as<FilterHTTPMethodExpression>()->listValue, "GET");

    auto* header = r[3];
    QTest::keyClicks(controlOf<QLineEdit>(header, CriterionControl::Kind::text, CriterionField::key), "Accept");
    pick(controlOf<QComboBox>(header, CriterionControl::Kind::popUp, CriterionField::comparisonOperator),
         QStringLiteral("is empty"));
    EXPECT_EQ(shown(header), "[Accept|Name] <is empty>");

    auto* date = r[4];
    pick(controlOf<QComboBox>(date, CriterionControl::Kind::popUp, CriterionField::comparisonOperator),
         QStringLiteral("between"));
    EXPECT_EQ(shown(date), "is <between> @time to @time");

    r[4]->enabledBox()->click();
    EXPECT_FALSE(r[4]->criterion()->isEnabled());
    EXPECT_TRUE(r[4]->subjectPopUp()->isEnabled()) << "an unchecked row stays editable";
    EXPECT_EQ(original->criteria()[1]->expression().as<FilterNumericExpression>()->baseline, std::nullopt)
        << "the caller's filter is not touched";
}

TEST_F(FilterEditorWindowTest, RowButtonsAddDuplicateAndRemove)
{
    open(ruleWith({FilterSubject::statusCode}));
    EXPECT_FALSE(rows()[0]->removeButton()->isEnabled()) << "the only row";
    QTest::keyClicks(controlOf<QLineEdit>(rows()[0], CriterionControl::Kind::integer, CriterionField::baseline), "404");

    QTest::mouseClick(rows()[0]->addButton(), Qt::LeftButton);
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(shown(rows()[1]), "is <equal to> [|]");
    EXPECT_TRUE(rows()[0]->removeButton()->isEnabled());

    QTest::mouseClick(rows()[0]->addButton(), Qt::LeftButton, Qt::AltModifier);
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_EQ(shown(rows()[1]), "is <equal to> [404|]") << "Alt duplicates";

    QTest::mouseClick(rows()[2]->removeButton(), Qt::LeftButton);
    QTest::mouseClick(rows()[1]->removeButton(), Qt::LeftButton);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_FALSE(rows()[0]->removeButton()->isEnabled());

    // Dragging a row: on the row below lands after it.
    QTest::mouseClick(rows()[0]->addButton(), Qt::LeftButton);
    pick(rows()[1]->subjectPopUp(), QStringLiteral("Host"));
    EXPECT_TRUE(window->criteriaList()->dropRow(0, 1, true));
    EXPECT_EQ(rows()[0]->subjectPopUp()->currentText(), "Host");
    EXPECT_FALSE(window->criteriaList()->dropRow(1, 1, true)) << "on itself";
}

TEST_F(FilterEditorWindowTest, TheHeaderEditsHowCriteriaCombineAndArranges)
{
    open(ruleWith({FilterSubject::host, FilterSubject::url, FilterSubject::host}));
    CriteriaHeaderView* header = window->criteriaList()->header();
    EXPECT_EQ(header->modifierPopUp()->currentText(), "All");
    pick(header->modifierPopUp(), QStringLiteral("None"));
    EXPECT_EQ(window->model().rule()->modifier(), FilterRuleModifier::none);

    EXPECT_FALSE(header->optionsButton()->isProminent());
    header->wildcardToggle()->click();
    EXPECT_TRUE(window->model().rule()->usesWildcardMatching());
    EXPECT_TRUE(header->optionsButton()->isProminent());
    header->sameSubjectToggle()->click();
    header->wildcardToggle()->click();
    EXPECT_TRUE(header->optionsButton()->isProminent());
    header->sameSubjectToggle()->click();
    EXPECT_FALSE(header->optionsButton()->isProminent());
    // The option's text flips it too.
    auto* wildcardText = header->optionsPopover()->findChildren<QLabel*>().at(1);
    QTest::mouseClick(wildcardText, Qt::LeftButton);
    EXPECT_TRUE(window->model().rule()->usesWildcardMatching());
    EXPECT_TRUE(CriteriaHeaderView::wildcardHelp.contains(QStringLiteral("use \\*, \\?, and \\\\ to match")));

    const auto firstHost = rows()[0]->criterion();
    header->arrangeButton()->click();
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_EQ(rows()[0]->subjectPopUp()->currentText(), "URL");
    EXPECT_EQ(rows()[1]->criterion(), firstHost);
}

TEST_F(FilterEditorWindowTest, TheIconBuilderRestylesTheIcon)
{
    open(ruleWith({FilterSubject::host}));
    window->toggleIconBuilder();
    IconBuilder* builder = window->iconBuilder();
    ASSERT_TRUE(builder);
    ASSERT_EQ(builder->colorButtons().size(), 10u);
    ASSERT_EQ(builder->symbolButtons().size(), 35u);
    builder->colorButtons()[4]->click();
    EXPECT_EQ(window->model().rule()->icon().baseColor(), FilterIconColor::blue);
    builder->symbolButtons()[0]->click();
    EXPECT_EQ(window->model().rule()->icon().symbolName(), "dog.fill");
    EXPECT_EQ(original->icon(), FilterIcon(FilterIconColor::teal, "cat.fill"));
    window->toggleIconBuilder();
    EXPECT_FALSE(window->iconBuilder());
}

TEST_F(FilterEditorWindowTest, SaveStoresTheTrimmedCopyAndClosesWithOK)
{
    open(ruleWith({FilterSubject::host}));
    window->nameField()->selectAll();
    QTest::keyClicks(window->nameField(), "  Shop ");
    EXPECT_EQ(window->windowTitle(), "Filter Editor \u2014   Shop ");
    EXPECT_EQ(window->model().rule()->name(), "Shop");
    QTest::keyClicks(controlOf<QLineEdit>(rows()[0], CriterionControl::Kind::text, CriterionField::value), " a.test ");

    window->saveButton()->click();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->name(), "Shop");
    EXPECT_EQ(saved[0]->id(), original->id());
    EXPECT_EQ(saved[0]->criteria()[0]->expression().as<FilterStringExpression>()->value, "a.test");
    EXPECT_EQ(responses, std::vector {FilterEditorResponse::ok});
    EXPECT_EQ(handedBack, saved[0]);
    EXPECT_EQ(alerts, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "closed";
}

TEST_F(FilterEditorWindowTest, AnEmptyNameOrAFailedStoreKeepsTheWindowOpen)
{
    open(ruleWith({FilterSubject::host}));
    QTest::keyClicks(controlOf<QLineEdit>(rows()[0], CriterionControl::Kind::text, CriterionField::value), "a.test");
    window->nameField()->setText(QStringLiteral("   "));
    window->save();
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->nameField()->text(), "");
    EXPECT_TRUE(responses.empty());

    window->nameField()->setText(QStringLiteral("Named"));
    outcome = FilterSaveOutcome::failure(QStringLiteral("Failed to save custom filter: disk full"));
    window->save();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->messageLabel()->isVisibleTo(window));
    EXPECT_EQ(window->messageLabel()->text(), "Failed to save custom filter: disk full");
    EXPECT_TRUE(responses.empty());

    outcome = FilterSaveOutcome::success(QStringLiteral("added again"));
    window->save();
    EXPECT_EQ(responses, std::vector {FilterEditorResponse::ok});
    EXPECT_EQ(notices, QStringList {QStringLiteral("added again")});
}

TEST_F(FilterEditorWindowTest, ClosingAsksOnlyWithUnsavedChanges)
{
    open(ruleWith({FilterSubject::host}));
    pick(window->criteriaList()->header()->modifierPopUp(), QStringLiteral("Any"));
    pick(window->criteriaList()->header()->modifierPopUp(), QStringLiteral("All"));
    window->close();
    EXPECT_EQ(alerts, 0) << "a change undone by hand";
    EXPECT_EQ(responses, std::vector {FilterEditorResponse::cancel});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    responses.clear();
    open(ruleWith({FilterSubject::host}));
    QTest::mouseClick(rows()[0]->addButton(), Qt::LeftButton);
    alertAnswer = kAlertFirstButtonReturn + 1; // "Cancel"
    closeAndAnswer();
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(alertText, "Are you sure you want to close the editor?/You have unsaved changes.");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_TRUE(responses.empty());

    alertAnswer = kAlertFirstButtonReturn; // "Close"
    closeAndAnswer();
    EXPECT_EQ(responses, std::vector {FilterEditorResponse::abort});
    ASSERT_TRUE(handedBack);
    EXPECT_EQ(handedBack->criteria().size(), 2u);
    EXPECT_TRUE(saved.empty());
}

TEST_F(FilterEditorWindowTest, IntegerFieldsTakeOnlyWholeNumbersAndSaveRefusesWhatTheFilterWouldIgnore)
{
    open(ruleWith({FilterSubject::statusCode, FilterSubject::requestDateTime}));
    auto* status = rows()[0];
    const struct {
        const char* typed;
        const char* shown;
    } typing[] = {
        {"2x0-0.", "200"},
        {"99999999999999999999", "999999999999999999"}, // a 19th would pass the largest
        {"1,5", "1,5"},
    };
    for (const auto& [typed, expected] : typing) {
        auto* field = controlOf<QLineEdit>(status, CriterionControl::Kind::integer, CriterionField::baseline);
        ASSERT_TRUE(field);
        field->clear();
        QTest::keyClicks(field, typed);
        EXPECT_EQ(field->text(), expected) << typed;
    }
    const auto numeric = status->criterion()->expression().as<FilterNumericExpression>();
    EXPECT_EQ(numeric->baseline, std::nullopt) << "a number not finished yet";

    // A range whose end is below its start.
    pick(controlOf<QComboBox>(status, CriterionControl::Kind::popUp, CriterionField::comparisonOperator),
         QStringLiteral("in range"));
    auto* lower = controlOf<QLineEdit>(status, CriterionControl::Kind::integer, CriterionField::baseline);
    lower->clear();
    QTest::keyClicks(lower, "300");
    QTest::keyClicks(controlOf<QLineEdit>(status, CriterionControl::Kind::integer, CriterionField::upperBound), "200");
    window->save();
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->messageLabel()->isVisibleTo(window));
    EXPECT_EQ(
        window->messageLabel()->text(),
        "Row 1: \u201cStatus Code\u201d: the end of the range is below its start. Correct it or turn the row off.");
    EXPECT_TRUE(responses.empty());

    status->enabledBox()->click();
    window->save();
    EXPECT_EQ(saved.size(), 1u) << "a row turned off is left alone";
    EXPECT_EQ(responses, std::vector {FilterEditorResponse::ok});
}

TEST_F(FilterEditorWindowTest, TheDatePickerTakesATypedTime)
{
    open(ruleWith({FilterSubject::requestDateTime}));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* row = rows()[0];
    pick(controlOf<QComboBox>(row, CriterionControl::Kind::popUp, CriterionField::comparisonOperator),
         QStringLiteral("before"));
    auto* picker = controlOf<QDateTimeEdit>(row, CriterionControl::Kind::date, CriterionField::baseline);
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->displayFormat(), "yyyy-MM-dd HH:mm");

    QCoreApplication::processEvents(); // The new picker shows and is laid out.
    ASSERT_TRUE(picker->isVisible());

    // Clicked, as the user does, then typed into what has the focus.
    auto* text = picker->findChild<QLineEdit*>();
    ASSERT_TRUE(text);
    QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
    ASSERT_TRUE(picker->hasFocus()) << "the picker takes the focus when clicked";
    picker->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(QApplication::focusWidget(), "14");
    picker->setSelectedSection(QDateTimeEdit::MinuteSection);
    QTest::keyClicks(QApplication::focusWidget(), "30");
    const auto date = row->criterion()->expression().as<FilterDateTimeExpression>();
    EXPECT_EQ(date->baseline().toLocalTime().time(), QTime(14, 30));
}

TEST_F(FilterEditorWindowTest, ClickingTheOpeningButtonAgainClosesItsPopUp)
{
    open(ruleWith({FilterSubject::host}));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    CriteriaHeaderView* header = window->criteriaList()->header();
    struct Opener {
        const char* name;
        QWidget* button;
        std::function<QWidget*()> popUp;
    };
    const std::vector<Opener> openers {
        {"icon", window->iconButton(),
         [this] { return window->iconBuilder() ? window->iconBuilder()->window() : nullptr; }},
        {"options", header->optionsButton(), [header] { return header->sameSubjectToggle()->window(); }},
    };
    // A press outside an open pop-up closes it and is then handed on to
    // what lies under it, unless the pop-up says not to. The offscreen
    // platform hands nothing on, so the pop-up's word is what is checked.
    const QPoint elsewhere = window->mapToGlobal(QPoint(4, window->height() - 4));
    for (const auto& [name, button, popUp] : openers) {
        const QPoint onButton = button->mapToGlobal(button->rect().center());
        for (const QPoint& at : {elsewhere, onButton, elsewhere}) {
            QTest::mouseClick(button, Qt::LeftButton);
            QWidget* shownPopUp = popUp();
            ASSERT_TRUE(shownPopUp && shownPopUp->isVisible()) << name;
            ASSERT_EQ(QApplication::activePopupWidget(), shownPopUp) << name;
            QTest::mousePress(shownPopUp->windowHandle(), Qt::LeftButton, {}, shownPopUp->mapFromGlobal(at));
            EXPECT_FALSE(shownPopUp->isVisible()) << name;
            EXPECT_EQ(shownPopUp->testAttribute(Qt::WA_NoMouseReplay), at == onButton)
                << name << ": only a press on the opening button is kept from reopening it";
            QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, window->mapFromGlobal(at));
            QCoreApplication::processEvents();
        }
    }
}

TEST_F(FilterEditorWindowTest, ACloseRequestAnswersWhetherTheWindowClosed)
{
    open(ruleWith({FilterSubject::host}));
    QTest::mouseClick(rows()[0]->addButton(), Qt::LeftButton);
    std::vector<bool> answers;
    const auto record = [&answers](bool closed) { answers.push_back(closed); };

    alertAnswer = kAlertFirstButtonReturn + 1; // "Cancel"
    window->requestClose(record);
    EXPECT_TRUE(answers.empty()) << "not before the question is answered";
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, std::vector {false});
    EXPECT_TRUE(window->isVisible());

    alertAnswer = kAlertFirstButtonReturn; // "Close"
    window->requestClose(record);
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, (std::vector {false, true}));
    EXPECT_EQ(responses, std::vector {FilterEditorResponse::abort});
    EXPECT_EQ(alerts, 2);
}

} // namespace
} // namespace vardun
