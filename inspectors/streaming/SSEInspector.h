#pragma once

// The primary inspector of a flow whose response is an event stream: the
// live, filterable and sortable list of its events on the left, the
// selected event in detail on the right. Each inspect() takes a new poller
// from the response, which lists the events again from the first. Main
// thread only.

#include "foundation/utils/Cancellable.h"
#include "inspectors/CombinedInspectors.h"
#include "inspectors/InspectorContexts.h"
#include "inspectors/streaming/SSEDetailController.h"
#include "inspectors/streaming/SSEListController.h"
#include "hosting/InspectorHosting.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace vardun {

class InspectorStates;

class SSEInspector final : public QWidget,
                           public PrimaryInspection,
                           public SSEListControllerDelegate,
                           public SSEDetailControllerDelegate {
    Q_OBJECT

public:
    static std::unique_ptr<SSEInspector> make(const PrimaryInspectionContext& context, InspectorStates& states);
    // `alerts` (the text view's questions) outlives the inspector.
    SSEInspector(const PrimaryInspectionContext& context, AlertPresenter& alerts, QWidget* parent = nullptr);
    ~SSEInspector() override;

    // "MainWindow.SSEInspectorSplitView" or "DetachedWindow.SSEInspectorSplitView".
    static QString splitAutosaveName(InspectorLayoutSurface surface);

    QWidget* view() override { return this; }
    void reset() override;
    // The first flow's events, once its response is there.
    void inspect(const std::vector<std::shared_ptr<Flow>>& flows) override;

    InspectorPanesSplitView* splitView() const { return splitView_; }
    SSEListController* listController() const { return listController_; }
    SSEDetailController* detailController() const { return detailController_; }
    bool isWaitingForResponse() const { return responseSubscription_.has_value(); }
    bool isListCollapsed() const;
    void setListCollapsed(bool collapsed);

    void listControllerDidSelect(SSEListController& controller, const SSEEventHandle& event) override;
    void detailControllerDidRequestToggleList(SSEDetailController& controller) override;

private:
    InspectorPanesSplitView* splitView_;
    SSEListController* listController_;     // In the split view.
    SSEDetailController* detailController_; // In the split view.
    std::optional<AnyCancellable> responseSubscription_;
};

} // namespace vardun
