#pragma once

// A flow table of a session window over engine-made flows, with the
// request command responder on it: the table in the window of the session
// commands' fixture (real session and dispatcher, fake list handler,
// scripted sheets), beeps counted, file panels answered by the test.

#include "flow_list/FlowListTableView.h"
#include "flow_list/RequestCommandResponder.h"
#include "flow_list/model/FlowList.h"
#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/SystemBeep.h"
#include "tests/session_window/SessionCommandsTestSupport.h"

#include <QAbstractTableModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vardun::testing {

// The rows of a FlowList, one column: the least a table needs.
class FlowRowsModel final : public QAbstractTableModel {
public:
    explicit FlowRowsModel(std::shared_ptr<FlowList> list) : list_(std::move(list)) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : list_->count(); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(list_->at(index.row())->number()) : QVariant();
    }
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

private:
    std::shared_ptr<FlowList> list_;
};

// A file panel the test answers: the options it was opened with and the
// answer to give, taken when it opens.
struct ScriptedFilePanels {
    struct Opened {
        QWidget* window;
        FilePanelOptions options;
        std::unique_ptr<QWidget> accessory; // The panel owns it.
    };

    ScriptedFilePanels()
    {
        setFilePanelRunnerForTesting(
            [this](QWidget* window, const FilePanelOptions& options, FilePanelCompletion completion) {
                opened.push_back({window, options, std::unique_ptr<QWidget>(options.accessory)});
                if (beforeAnswer)
                    beforeAnswer(opened.back());
                completion(answer);
            });
    }
    ~ScriptedFilePanels() { setFilePanelRunnerForTesting(nullptr); }

    std::optional<QString> answer;
    // Runs while the panel is up (changes its accessory, say).
    std::function<void(Opened&)> beforeAnswer;
    std::vector<Opened> opened;
};

// The flows a CSV text lists, by the ids of its rows: the other columns
// (the duration of a flow still running) change from one export to the next.
inline QStringList csvFlowIDs(const QString& csv)
{
    const QStringList lines = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty() || !lines[0].startsWith(QStringLiteral("Number,ID,")))
        return {QStringLiteral("<not CSV>")};
    QStringList ids;
    for (qsizetype i = 1; i < lines.size(); ++i)
        ids.append(lines[i].section(QLatin1Char(','), 1, 1));
    return ids;
}

inline QStringList flowIDTexts(std::initializer_list<std::shared_ptr<Flow>> flows)
{
    QStringList ids;
    for (const auto& flow : flows)
        ids.append(flow->flowID().toString(QUuid::WithoutBraces));
    return ids;
}

class RequestCommandsTest : public SessionCommandsTest {
protected:
    using FlowPtr = std::shared_ptr<Flow>;

    void SetUp() override
    {
        SessionCommandsTest::SetUp();
        attachAll();
        setSystemBeepForTesting([this] { ++beeps; });
        table = new FlowListTableView(window.get());
        window->setCentralWidget(table);
        model = std::make_unique<FlowRowsModel>(flowList);
        table->setModel(model.get());
        responder = std::make_unique<RequestCommandResponder>(*table, flowList, sheets);
        responder->services().keyboardModifiers = [this] { return modifiers; };
        responder->setWindowDispatcher(dispatcher.get());
    }
    void TearDown() override
    {
        responder.reset();
        setSystemBeepForTesting(nullptr);
        SessionCommandsTest::TearDown();
    }

    // A captured flow from the request's wire bytes (recorded up to
    // `recordLimit` body bytes, 0: all), answered with the response's when
    // given, admitted to the session and listed.
    FlowPtr addFlow(const std::string& request, const std::optional<std::string>& response = std::nullopt,
                    std::optional<qint64> number = std::nullopt, size_t recordLimit = 0)
    {
        TestFlow made {std::make_shared<ostra::flow::Flow>(ostra::flow::ClientInfo {}), nullptr};
        auto engineRequest = engineMessage(EngineKind::request, request, nullptr, recordLimit);
        made.engine->setRequest(engineRequest);
        made.flow = std::make_shared<Flow>(new ostra_flow {made.engine});
        made.flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(engineRequest)));
        if (response)
            made.respond(*response);
        session->appendFlow(made.flow);
        if (number)
            made.flow->setNumber(*number);
        flowList->append({made.flow});
        list.displayed.append(made.flow->flowID());
        model->reload();
        engineFlows.push_back(made.engine);
        return made.flow;
    }
    FlowPtr addGet(const std::string& url, std::optional<qint64> number = std::nullopt)
    {
        return addFlow("GET " + url + " HTTP/1.1\r\nHost: example.test\r\n\r\n",
                       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello", number);
    }

    // Selects exactly these rows; `clicked` is the row a context menu was
    // opened on (-1: none).
    void selectRows(std::initializer_list<int> rows, int clicked = -1)
    {
        table->clearSelection();
        for (const int row : rows)
            table->selectionModel()->select(model->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->setClickedRow(clicked);
    }

    QString clipboardText() const { return QGuiApplication::clipboard()->text(); }

    std::shared_ptr<FlowList> flowList = std::make_shared<FlowList>();
    FlowListTableView* table = nullptr; // Owned by the window.
    std::unique_ptr<FlowRowsModel> model;
    std::unique_ptr<RequestCommandResponder> responder;
    std::vector<std::shared_ptr<ostra::flow::Flow>> engineFlows;
};

} // namespace vardun::testing
