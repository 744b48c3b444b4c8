#pragma once

// A flow list controller over a real session, shown offscreen, fed with
// engine-made flows through the session's own streams.

#include "sessions/Session.h"
#include "core/flows/Flow.h"
#include "foundation/alerts/Alert.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableModel.h"
#include "flow_list/FlowListTableView.h"
#include "tests/sessions/SessionTestSupport.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QHeaderView>

#include <memory>
#include <optional>
#include <vector>

namespace vardun::testing {

// Records every alert and answers it with the button the test chose, else
// with its last, which changes nothing.
class ScriptedFlowListAlerts final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        shown.push_back(alert);
        return answer.value_or(Alert::firstButtonReturn + static_cast<int>(alert.buttons.size()) - 1);
    }
    std::vector<Alert> shown;
    std::optional<int> answer;
};

class FlowListTest : public SettingsTest {
protected:
    static constexpr int visibleRowCount = 5;

    void SetUp() override
    {
        SettingsTest::SetUp();
        restart();
    }
    void TearDown() override
    {
        controller.reset();
        QCoreApplication::processEvents();
        SettingsTest::TearDown();
    }

    // A new session, without a controller yet: each case of a table starts here.
    void restart()
    {
        controller.reset();
        sentCounts.clear();
        selectedNumbers.clear();
        session = std::make_shared<Session>(QStringLiteral("Session 1"), scheduler);
        filter = std::make_shared<ScriptedFilter>();
        session->setSearchBarFilter(filter);
        counts = session->filteredFlowCountSubject().publisher().sink(
            [this](const qsizetype& n) { sentCounts.push_back(n); });
        selections = session->selectedFlows().publisher().sink([this](const SharedFlowList& flows) {
            selectedNumbers.clear();
            for (const auto& flow : flows)
                selectedNumbers.push_back(flow->number());
        });
    }

    // The controller shown with room for `visibleRowCount` rows.
    FlowListController& show()
    {
        controller = std::make_unique<FlowListController>(alerts);
        controller->setSession(session);
        controller->subscribeToSession();
        const int rowHeight = table().verticalHeader()->defaultSectionSize();
        controller->resize(900, table().horizontalHeader()->sizeHint().height() + visibleRowCount * rowHeight + 2);
        controller->show();
        QCoreApplication::processEvents();
        return *controller;
    }

    FlowListTableView& table() const { return *controller->tableView(); }
    FlowListTableModel& model() const { return *controller->model(); }

    // New flows admitted to the session and published as a supplement;
    // waits until the list has them (the first list comes through the loop).
    std::vector<std::shared_ptr<Flow>> deliver(int count)
    {
        std::vector<std::shared_ptr<Flow>> flows;
        for (int i = 0; i < count; ++i) {
            auto flow = makeFlow("/" + std::to_string(session->allFlows().size() + 1));
            session->appendFlow(flow);
            flows.push_back(flow);
        }
        const int expected = model().rowCount() + count;
        session->evaluateFlows(flows, FlowAdditionAction::supplement);
        spinUntil([&] { return model().rowCount() == expected; });
        return flows;
    }

    // The flows admitted so far that `matches` keeps, published as a replace.
    void refilter(const std::function<bool(const Flow&)>& matches)
    {
        for (const auto& flow : session->allFlows())
            filter->answer(*flow,
                           matches(*flow) ? SessionFilterEvaluation::match() : SessionFilterEvaluation::noMatch());
        session->rematchAllFlows();
    }

    std::vector<qint64> shownNumbers() const
    {
        std::vector<qint64> numbers;
        for (const auto& flow : controller->flowList()->displayedFlows())
            numbers.push_back(flow->number());
        return numbers;
    }
    std::vector<int> selectedRows() const
    {
        std::vector<int> rows;
        for (auto row : table().selectedRows())
            rows.push_back(static_cast<int>(row));
        return rows;
    }
    void select(const std::vector<int>& rows)
    {
        table().clearSelection();
        for (int row : rows)
            table().selectionModel()->select(model().index(row, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QSet<QUuid> idsOfRows(const std::vector<int>& rows) const
    {
        QSet<QUuid> ids;
        for (int row : rows)
            ids.insert(controller->flowList()->at(row)->flowID());
        return ids;
    }

    ManualScheduler scheduler;
    ScriptedFlowListAlerts alerts;
    std::shared_ptr<Session> session;
    std::shared_ptr<ScriptedFilter> filter;
    std::unique_ptr<FlowListController> controller;
    std::vector<qsizetype> sentCounts;
    std::vector<qint64> selectedNumbers;
    AnyCancellable counts;
    AnyCancellable selections;
};

} // namespace vardun::testing
