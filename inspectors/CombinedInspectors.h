#pragma once

// The request and the response of one flow side by side: their header
// lists (Headers), or a full request and response inspector (Combined).
// Both split their area in two panes, request on the left, whose divider
// position is saved per window kind.

#include "foundation/utils/Cancellable.h"
#include "inspectors/InspectorContexts.h"
#include "hosting/InspectorHosting.h"
#include "inspectors/InspectorPanesSplitView.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class Flow;
class InspectorStates;
class MessageInspection;
class RequestInspector;
class ResponseInspector;

// The split's name for the window kind: "MainWindow" or "DetachedWindow",
// then `suffix` (".CombinedHeadersInspectorSplitView", ...).
QString combinedSplitViewAutosaveName(InspectorLayoutSurface surface, const char* suffix);

// A double click on its divider also fits both tables' last columns.
class CombinedHeadersInspector final : public QWidget, public PrimaryInspection {
    Q_OBJECT

public:
    // The panes are made through the window's states; their tab memory is
    // not used.
    static std::unique_ptr<CombinedHeadersInspector> make(const PrimaryInspectionContext& context,
                                                          InspectorStates& states);
    CombinedHeadersInspector(const PrimaryInspectionContext& context, const InspectorStates& states,
                             QWidget* parent = nullptr);
    ~CombinedHeadersInspector() override;

    QWidget* view() override { return this; }
    // Empties both panes and stops waiting for a response.
    void reset() override;
    // The first flow: its request on the left, its response on the right
    // once it is there.
    void inspect(const std::vector<std::shared_ptr<Flow>>& flows) override;

    InspectorPanesSplitView* splitView() const { return splitView_; }
    // None while the headers tab class is not there; empty views stand in.
    MessageInspection* requestHeadersInspector() const { return requestHeaders_.get(); }
    MessageInspection* responseHeadersInspector() const { return responseHeaders_.get(); }
    const std::shared_ptr<Flow>& flow() const { return flow_; }
    bool isWaitingForResponse() const { return responseSubscription_.has_value(); }

    static MessageInspectionContext requestPaneContext(InspectorLayoutSurface surface);
    static MessageInspectionContext responsePaneContext(InspectorLayoutSurface surface);

private:
    QWidget* paneView(MessageInspection* inspection);

    InspectorPanesSplitView* splitView_;
    std::unique_ptr<MessageInspection> requestHeaders_;
    std::unique_ptr<MessageInspection> responseHeaders_;
    std::optional<AnyCancellable> responseSubscription_;
    std::shared_ptr<Flow> flow_;
};

class CombinedMessagesInspector final : public QWidget, public PrimaryInspection {
    Q_OBJECT

public:
    static std::unique_ptr<CombinedMessagesInspector> make(const PrimaryInspectionContext& context,
                                                           InspectorStates& states);
    CombinedMessagesInspector(const PrimaryInspectionContext& context, InspectorStates& states,
                              QWidget* parent = nullptr);
    ~CombinedMessagesInspector() override;

    QWidget* view() override { return this; }
    void reset() override;
    // Exactly one flow, to both sides.
    void inspect(const std::vector<std::shared_ptr<Flow>>& flows) override;

    InspectorPanesSplitView* splitView() const { return splitView_; }
    RequestInspector* requestInspector() const { return requestInspector_; }
    ResponseInspector* responseInspector() const { return responseInspector_; }

private:
    InspectorPanesSplitView* splitView_;
    RequestInspector* requestInspector_;   // In the split view.
    ResponseInspector* responseInspector_; // In the split view.
};

} // namespace vardun
