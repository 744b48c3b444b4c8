#pragma once

// The inspector of a WebSocket flow ("WebSocketInspector"): the message
// list on the left, the selected message on the right, split by a 2-pixel
// divider whose place is kept per window kind. Each inspect() takes a new
// poller from the flow, which reads its messages from the first one.
// Main thread only.

#include "inspectors/CombinedInspectors.h"
#include "inspectors/InspectorContexts.h"
#include "inspectors/streaming/WebSocketMessageDetailController.h"
#include "inspectors/streaming/WebSocketMessageListController.h"
#include "hosting/InspectorHosting.h"

#include <QWidget>

#include <memory>

namespace vardun {

class InspectorStates;

class WebSocketInspector final : public QWidget,
                                 public PrimaryInspection,
                                 public WebSocketMessageListControllerDelegate,
                                 public WebSocketMessageDetailControllerDelegate {
    Q_OBJECT

public:
    // The list and the detail side by side; a double click on the divider
    // gives the list this share of the width.
    using SplitView = InspectorPanesSplitView;
    static constexpr double listDividerRatio = 0.42;

    // "MainWindow.WebSocketInspectorSplitView" or "DetachedWindow....".
    static QString splitViewAutosaveName(InspectorLayoutSurface surface);

    static std::unique_ptr<WebSocketInspector> make(const PrimaryInspectionContext& context, InspectorStates& states);
    // `alerts` (the text view's questions) outlives the inspector.
    WebSocketInspector(InspectorLayoutSurface layoutSurface, AlertPresenter& alerts, QWidget* parent = nullptr);
    ~WebSocketInspector() override;

    QWidget* view() override { return this; }
    void reset() override;
    void inspect(const std::vector<std::shared_ptr<Flow>>& flows) override;

    SplitView* splitView() const { return splitView_; }
    WebSocketMessageListController* messageListController() const { return messageListController_; }
    WebSocketMessageDetailController* messageDetailController() const { return messageDetailController_; }
    bool isListCollapsed() const;

    void listControllerDidSelect(WebSocketMessageListController& controller,
                                 const std::shared_ptr<const WebSocketMessage>& message) override;
    void detailControllerDidRequestToggleList(WebSocketMessageDetailController& controller) override;

private:
    void setListCollapsed(bool collapsed);

    SplitView* splitView_;
    WebSocketMessageListController* messageListController_;
    WebSocketMessageDetailController* messageDetailController_;
};

} // namespace vardun
