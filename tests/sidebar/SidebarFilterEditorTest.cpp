#include "sidebar/SidebarController.h"

#include "core/flows/FlowEvent.h"
#include "filter_editor/CriteriaListView.h"
#include "filter_editor/CriterionRowView.h"
#include "filter_editor/FilterIconControls.h"
#include "filtering/FilterRule.h"
#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "sidebar/CustomFilterEditors.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/model/CustomFilterManager.h"
#include "sidebar/model/SidebarOutlineModel.h"
#include "sidebar/model/SidebarTrafficFeed.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/sessions/SessionTestSupport.h"
#include "tests/support/TestSupport.h"
#include "ui_common/CutPasteNotice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <thread>

namespace vardun {
namespace {

using testing::makeTestFlow;
using testing::ManualScheduler;

// The custom filter editor opened from the sidebar of a live session: what
// it saves is stored, and selecting the stored filter filters the session.
class SidebarFilterEditorTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        manager = std::make_unique<SessionManager>(events.publisher(), scheduler);
        session = manager->newSession();
        filters.filtersSubject().send({});
        filters.load();
        filteredSubscription = session->filteredFlowsPublisher().sink(
            [this](const Session::FilteredFlows& delivery) { deliveries.push_back(delivery.first); });
        sidebar = std::make_unique<SidebarController>(session,
                                                      SidebarServices {filterEditors, &filters, &scheduler, {}});
        sidebar->resize(260, 600);
        FilterEditorOptions& options = editorOptions;
        options.alertPresenter = [](QMessageBox* alert, QWidget&, std::function<void(int)> completion) {
            delete alert;
            QMetaObject::invokeMethod(
                qApp, [completion] { completion(kAlertFirstButtonReturn); }, Qt::QueuedConnection);
        };
        options.noticePresenter = [this](const QString& notice) { notices << notice; };
        sidebar->setFilterEditorOptions(options);
        scheduler.advance(SidebarTrafficFeed::kSliceGap);
    }
    void TearDown() override
    {
        for (FilterEditorWindow* editor : opened)
            if (editor)
                editor->close();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        filteredSubscription.cancel();
        sidebar.reset();
        session.reset();
        manager.reset();
        SettingsTest::TearDown();
    }

    void captureHosts(const std::vector<std::string>& urls)
    {
        std::vector<FlowEvent> batch;
        // "METHOD URL", or a URL alone for GET.
        for (const auto& url : urls) {
            const std::string line = url.find(' ') == std::string::npos ? "GET " + url : url;
            batch.push_back(FlowEvent::newRequest(makeTestFlow(line + " HTTP/1.1\r\n\r\n").flow));
        }
        std::thread worker([&] {
            for (const auto& e : batch)
                events.send(e);
        });
        worker.join();
        scheduler.advance(SessionManager::kBatchInterval);
        scheduler.advance(SidebarTrafficFeed::kCollectionInterval);
    }
    QModelIndex rowTitled(const QString& title)
    {
        for (const QModelIndex& index : sidebar->outlineModel()->allIndexes())
            if (index.data().toString() == title)
                return index;
        return {};
    }
    void selectRow(const QString& title)
    {
        const QModelIndex row = rowTitled(title);
        ASSERT_TRUE(row.isValid()) << title.toStdString();
        sidebar->outlineView()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
    }
    FilterEditorWindow* track(FilterEditorWindow* editor)
    {
        opened.push_back(editor);
        return editor;
    }
    void triggerMenuItem(const QString& row, const QString& title)
    {
        QMenu* menu = sidebar->makeContextMenu(rowTitled(row));
        ASSERT_TRUE(menu);
        for (QAction* action : menu->actions())
            if (action->text() == title)
                action->trigger();
        delete menu;
    }
    // The editor opened last, among those not yet tracked.
    FilterEditorWindow* newestEditor()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<FilterEditorWindow*>(widget))
                if (editor->isVisible()
                    && std::find(opened.begin(), opened.end(), QPointer<FilterEditorWindow>(editor)) == opened.end())
                    return editor;
        return nullptr;
    }
    QStringList storedNames() const
    {
        QStringList names;
        for (const auto& rule : filters.filters())
            names << rule->name();
        return names;
    }
    // The URLs of the flows the session shows now.
    QStringList shownURLs()
    {
        for (int i = 0; i < 10; ++i)
            scheduler.advance(std::chrono::milliseconds(50));
        QStringList urls;
        if (!deliveries.empty())
            for (const auto& flow : deliveries.back())
                urls << flow->request()->url()->string();
        return urls;
    }

    PassthroughSubject<FlowEvent> events;
    ManualScheduler scheduler;
    std::unique_ptr<SessionManager> manager;
    std::shared_ptr<Session> session;
    testing::TemporaryDirectory folder;
    CustomFilterManager filters {folder.path() / "Filters.json"};
    ConsoleAlertPresenter alerts;
    // What the filter editors opened here get: the alerts alone.
    WindowServices filterEditors {alerts};
    std::unique_ptr<SidebarController> sidebar;
    AnyCancellable filteredSubscription;
    std::vector<std::vector<std::shared_ptr<Flow>>> deliveries;
    std::vector<QPointer<FilterEditorWindow>> opened;
    QStringList notices;
    FilterEditorOptions editorOptions;
};

// The editor keeps no frame: it opens centred on the screen of the window
// it was opened from, not at the screen's edge.
TEST_F(SidebarFilterEditorTest, TheEditorOpensCentredOnItsWindowsScreen)
{
    sidebar->show();
    sidebar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sidebar.get()));
    FilterEditorWindow* editor = track(sidebar->openFilterEditor(CustomFilterEditMode::create, nullptr));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    const QRect available = sidebar->screen()->availableGeometry();
    EXPECT_TRUE(editor->width() <= available.width() && editor->height() <= available.height());
    const QPoint offset = editor->geometry().center() - available.center();
    EXPECT_LE(std::abs(offset.x()), 2);
    EXPECT_LE(std::abs(offset.y()), 2);
}

TEST_F(SidebarFilterEditorTest, ANewFilterIsSavedStoredAndFiltersTheSession)
{
    captureHosts({"http://a.test/one", "http://b.test/two", "http://a.test/three"});
    FilterEditorWindow* editor = track(sidebar->openFilterEditor(CustomFilterEditMode::create, nullptr));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->nameField()->text(), "New Filter");

    CriterionRowView* row = editor->criteriaList()->rows().at(0);
    row->subjectPopUp()->setCurrentIndex(row->subjectPopUp()->findText(QStringLiteral("Host")));
    emit row->subjectPopUp()->activated(row->subjectPopUp()->currentIndex());
    for (const auto& [control, widget] : row->expressionControls())
        if (control.kind == CriterionControl::Kind::text)
            if (auto* field = qobject_cast<QLineEdit*>(widget)) {
                field->setText(QStringLiteral("a.test "));
                emit field->textEdited(field->text());
            }
    editor->nameField()->setText(QStringLiteral("Only A"));
    editor->save();

    EXPECT_EQ(storedNames(), (QStringList {"My Custom", "Only A"}));
    EXPECT_EQ(CustomFilterManager(folder.path() / "Filters.json").load().size(), 2u) << "on disk";
    EXPECT_EQ(CustomFilterEditors::openCount(), 0u);

    selectRow(QStringLiteral("Only A"));
    EXPECT_EQ(shownURLs(), (QStringList {"http://a.test/one", "http://a.test/three"}));
}

// Rows of several kinds set up through the editor's controls, saved, then
// the saved filter selected: the session shows the flows it matches.
TEST_F(SidebarFilterEditorTest, CriteriaOfEachKindSavedFilterTheSession)
{
    captureHosts({"http://a.test/api/users?page=2", "POST http://b.test/login", "http://a.test/image.png",
                  "http://b.test:8080/api/items?page=10"});
    const auto pickIn = [](QComboBox* popUp, const char* title) {
        ASSERT_TRUE(popUp);
        const int index = popUp->findText(QString::fromUtf8(title));
        ASSERT_GE(index, 0) << title;
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);
    };
    const auto typeIn = [](CriterionRowView* row, CriterionField field, const char* text) {
        for (const auto& [control, widget] : row->expressionControls())
            if (control.field == field && control.kind != CriterionControl::Kind::popUp)
                if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                    edit->setText(QString::fromUtf8(text));
                    emit edit->textEdited(edit->text());
                    return;
                }
        FAIL() << "no field for " << text;
    };
    const auto popUpOf = [](CriterionRowView* row, CriterionField field) -> QComboBox* {
        for (const auto& [control, widget] : row->expressionControls())
            if (control.field == field && control.kind == CriterionControl::Kind::popUp)
                return qobject_cast<QComboBox*>(widget);
        return nullptr;
    };
    using F = CriterionField;
    struct Case {
        const char* name;
        std::function<void(CriterionRowView*)> setUp;
        QStringList shown;
    };
    const std::vector<Case> cases {
        {"Host equals",
         [&](CriterionRowView* row) {
             pickIn(row->subjectPopUp(), "Host");
             pickIn(popUpOf(row, F::comparisonOperator), "equals");
             typeIn(row, F::value, " A.TEST ");
         },
         {"http://a.test/api/users?page=2", "http://a.test/image.png"}},
        {"Path starts with",
         [&](CriterionRowView* row) {
             pickIn(row->subjectPopUp(), "Path");
             pickIn(popUpOf(row, F::comparisonOperator), "starts with");
             typeIn(row, F::value, "/api/");
         },
         {"http://a.test/api/users?page=2", "http://b.test:8080/api/items?page=10"}},
        {"Method in a list",
         [&](CriterionRowView* row) {
             pickIn(row->subjectPopUp(), "Method");
             pickIn(popUpOf(row, F::selection), "in");
             typeIn(row, F::listValue, "post, put");
         },
         {"http://b.test/login"}},
        {"Query parameter equals",
         [&](CriterionRowView* row) {
             pickIn(row->subjectPopUp(), "Query Parameter");
             typeIn(row, F::key, "page");
             pickIn(popUpOf(row, F::comparisonOperator), "equals");
             typeIn(row, F::value, "10");
         },
         {"http://b.test:8080/api/items?page=10"}},
        {"URL matches",
         [&](CriterionRowView* row) {
             pickIn(popUpOf(row, F::comparisonOperator), "matches");
             typeIn(row, F::value, "\\.png$");
         },
         {"http://a.test/image.png"}},
        {"Query is empty",
         [&](CriterionRowView* row) {
             pickIn(row->subjectPopUp(), "Query");
             pickIn(popUpOf(row, F::comparisonOperator), "is empty");
         },
         {"http://b.test/login", "http://a.test/image.png"}},
    };
    for (const auto& c : cases) {
        FilterEditorWindow* editor = track(sidebar->openFilterEditor(CustomFilterEditMode::create, nullptr));
        ASSERT_TRUE(editor);
        c.setUp(editor->criteriaList()->rows().at(0));
        editor->nameField()->setText(QString::fromUtf8(c.name));
        editor->save();
        ASSERT_TRUE(storedNames().contains(QString::fromUtf8(c.name))) << c.name;
        selectRow(QString::fromUtf8(c.name));
        EXPECT_EQ(shownURLs(), c.shown) << c.name;
    }
}

// A long body copied from elsewhere and pasted as a criterion's value: far
// too long for a pattern, the saved filter finds it as written, in any case;
// the field tells where it cut the paste.
TEST_F(SidebarFilterEditorTest, ALongPastedValueIsFoundAsWritten)
{
    std::string pasted;
    for (int i = 0; pasted.size() < 70'000; ++i)
        pasted += "{\"n\": " + std::to_string(i) + ", \"v\": \"(a+b)*[C]?\"} ";
    pasted.resize(70'000);
    std::string lower = pasted;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::string almost = lower;
    almost[40'000] = '#'; // past the first 32 Ki
    std::vector<FlowEvent> batch;
    for (const auto& [url, body] :
         {std::pair {"http://a.test/hay", std::string("hay")}, std::pair {"http://a.test/almost", almost},
          std::pair {"http://a.test/it", lower}}) {
        auto flow = makeTestFlow("POST " + std::string(url)
                                 + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
                        .flow;
        flow->request()->setCompleted(true);
        batch.push_back(FlowEvent::newRequest(flow));
    }
    std::thread worker([&] {
        for (const auto& e : batch)
            events.send(e);
    });
    worker.join();
    scheduler.advance(SessionManager::kBatchInterval);
    scheduler.advance(SidebarTrafficFeed::kCollectionInterval);

    FilterEditorWindow* editor = track(sidebar->openFilterEditor(CustomFilterEditMode::create, nullptr));
    ASSERT_TRUE(editor);
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    CriterionRowView* row = editor->criteriaList()->rows().at(0);
    row->subjectPopUp()->setCurrentIndex(row->subjectPopUp()->findText(QStringLiteral("Request Body")));
    emit row->subjectPopUp()->activated(row->subjectPopUp()->currentIndex());
    QLineEdit* value = nullptr;
    for (const auto& [control, widget] : row->expressionControls())
        if (control.field == CriterionField::value && control.kind == CriterionControl::Kind::text)
            value = qobject_cast<QLineEdit*>(widget);
    ASSERT_TRUE(value);
    QTest::mouseClick(value, Qt::LeftButton, {}, value->rect().center());
    ASSERT_TRUE(testing::spinUntil([&] { return value->hasFocus(); }));
    QApplication::clipboard()->setText(QString::fromStdString(pasted));
    QTest::keyClick(value, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(value->text().size(), kSearchFieldMaximumLength);
    auto* notice = value->findChild<CutPasteNotice*>();
    if (!notice)
        notice = editor->findChild<CutPasteNotice*>();
    ASSERT_TRUE(notice);
    ASSERT_TRUE(testing::spinUntil([&] { return notice->isVisible(); })) << "the cut paste was not told";
    EXPECT_EQ(notice->textLabel()->text(),
              "The pasted text was cut to its first 65,536 characters, as many as the field holds.");
    editor->nameField()->setText(QStringLiteral("Pasted"));
    editor->save();
    ASSERT_TRUE(storedNames().contains(QStringLiteral("Pasted")));

    selectRow(QStringLiteral("Pasted"));
    EXPECT_EQ(shownURLs(), (QStringList {"http://a.test/it"}));
}

TEST_F(SidebarFilterEditorTest, EditDuplicateAndNewFromTheMenuOneEditorPerFilter)
{
    auto first = std::make_shared<FilterRule>(QStringLiteral("First"), FilterIcon());
    auto second = std::make_shared<FilterRule>(QStringLiteral("Second"), FilterIcon());
    filters.filtersSubject().send({first, second});
    sidebar = std::make_unique<SidebarController>(session, SidebarServices {filterEditors, &filters, &scheduler, {}});
    sidebar->setFilterEditorOptions(editorOptions);

    triggerMenuItem(QStringLiteral("First"), QStringLiteral("Edit\u2026"));
    FilterEditorWindow* edit = track(CustomFilterEditors::editorFor(first->id()));
    ASSERT_TRUE(edit);
    triggerMenuItem(QStringLiteral("First"), QStringLiteral("Edit\u2026"));
    EXPECT_EQ(CustomFilterEditors::openCount(), 1u) << "brought forward, not opened again";

    triggerMenuItem(QStringLiteral("First"), QStringLiteral("Duplicate\u2026"));
    ASSERT_TRUE(track(newestEditor()));
    triggerMenuItem(QStringLiteral("First"), QStringLiteral("Duplicate\u2026"));
    ASSERT_TRUE(track(newestEditor()));
    EXPECT_EQ(CustomFilterEditors::openCount(), 3u) << "each copy has an id of its own";
    for (FilterEditorWindow* editor : opened)
        EXPECT_EQ(editor->model().response(), FilterEditorResponse::cancel);
    // Closing a copy's editor unsaved stores nothing and frees its entry.
    opened.back()->close();
    EXPECT_EQ(CustomFilterEditors::openCount(), 2u);
    EXPECT_EQ(storedNames(), (QStringList {"First", "Second"}));

    edit->nameField()->setText(QStringLiteral("First, edited"));
    edit->save();
    EXPECT_EQ(storedNames(), (QStringList {"First, edited", "Second"}));

    // A duplicate goes after the filter it copies.
    FilterEditorWindow* copy = track(sidebar->openFilterEditor(CustomFilterEditMode::duplicate, filters.filters()[0]));
    copy->save();
    EXPECT_EQ(storedNames(), (QStringList {"First, edited", "First, edited", "Second"}));
    EXPECT_NE(filters.filters()[1]->id(), filters.filters()[0]->id());

    // New Filter with a filter selected goes after it; with none selected,
    // at the end.
    selectRow(QStringLiteral("First, edited"));
    sidebar->newCustomFilter();
    FilterEditorWindow* added = track(newestEditor());
    ASSERT_TRUE(added);
    added->nameField()->setText(QStringLiteral("Third"));
    added->save();
    EXPECT_EQ(storedNames(), (QStringList {"First, edited", "Third", "First, edited", "Second"}));

    selectRow(QStringLiteral("All Requests"));
    sidebar->newCustomFilter();
    FilterEditorWindow* appended = track(newestEditor());
    ASSERT_TRUE(appended);
    appended->save();
    EXPECT_EQ(storedNames().last(), "New Filter");
}

TEST_F(SidebarFilterEditorTest, AFilterDeletedWhileEditedIsAddedBackAndOneSavedAfterTheWindowClosedIsKept)
{
    auto mine = std::make_shared<FilterRule>(QStringLiteral("Mine"), FilterIcon());
    filters.filtersSubject().send({mine});
    FilterEditorWindow* edit = track(sidebar->openFilterEditor(CustomFilterEditMode::edit, mine));
    filters.deleteFilters({mine});
    sidebar.reset(); // the session window closes

    edit->nameField()->setText(QStringLiteral("Mine again"));
    edit->save();
    EXPECT_EQ(storedNames(), QStringList {"Mine again"});
    EXPECT_NE(filters.filters()[0]->id(), mine->id());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("added again as a new filter")));
}

TEST_F(SidebarFilterEditorTest, AFailedStoreKeepsTheEditorOpenWithTheReason)
{
    std::filesystem::remove_all(folder.path());
    std::ofstream(folder.path(), std::ios::binary) << "not a folder";
    FilterEditorWindow* editor = track(sidebar->openFilterEditor(CustomFilterEditMode::create, nullptr));
    editor->save();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->messageLabel()->text(), "Failed to save custom filter: URL already exists as a file.");
    EXPECT_EQ(storedNames(), QStringList {"My Custom"});
    EXPECT_EQ(CustomFilterEditors::openCount(), 1u);
}

TEST_F(SidebarFilterEditorTest, AFailedStoreOfAnEditKeepsTheEditorAndTheStoredFilterAsTheyWere)
{
    auto mine = std::make_shared<FilterRule>(QStringLiteral("Mine"), FilterIcon());
    filters.filtersSubject().send({mine});
    FilterEditorWindow* edit = track(sidebar->openFilterEditor(CustomFilterEditMode::edit, mine));
    ASSERT_TRUE(edit);
    std::filesystem::remove_all(folder.path());
    std::ofstream(folder.path(), std::ios::binary) << "not a folder";

    edit->nameField()->setText(QStringLiteral("Renamed"));
    edit->save();
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->messageLabel()->text(), "Failed to save custom filter: URL already exists as a file.");
    EXPECT_EQ(storedNames(), QStringList {"Mine"}) << "the list in memory is the one before the edit";
    EXPECT_EQ(filters.filters()[0], mine);
    EXPECT_EQ(CustomFilterEditors::openCount(), 1u);
    EXPECT_EQ(edit->model().response(), FilterEditorResponse::cancel);
    EXPECT_TRUE(edit->model().needsCloseConfirmation()) << "the rename is still unsaved";

    // Once the folder can be written again, the same editor saves.
    std::filesystem::remove(folder.path());
    std::filesystem::create_directories(folder.path());
    edit->save();
    EXPECT_EQ(storedNames(), QStringList {"Renamed"});
    EXPECT_EQ(filters.filters()[0]->id(), mine->id());
    EXPECT_EQ(CustomFilterEditors::openCount(), 0u);
}

} // namespace
} // namespace vardun
