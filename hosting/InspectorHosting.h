#pragma once

// What the flows pane hosts: the inspectors that show a selection and the
// flow list above them. Until the real ones exist the pane shows stand-ins
// (see FlowDetailController and FlowsViewController).

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

namespace vardun {

class Flow;
class Session;

enum class InspectorLayoutSurface { mainWindow, detachedWindow };

// A top-level inspector: shows the flows it is given until reset.
class PrimaryInspection {
public:
    virtual ~PrimaryInspection() = default;
    // Owned by the inspection (it may be the inspection itself); the detail
    // shows it in its stack and takes it out before the inspection goes.
    virtual QWidget* view() = 0;
    // Forgets the shown flows and their subscriptions.
    virtual void reset() = 0;
    // Headers, Request, Response and Combined get one flow; Statistics two
    // or more.
    virtual void inspect(const std::vector<std::shared_ptr<Flow>>& flows) = 0;
    // Shows the message's body when a tab of the inspector holds it
    // instead (a search matched in the body); nothing by default.
    virtual void revealBody() {}
};

// Makes the window's primary inspectors; the inspectors' InspectorStates,
// which also keeps the window's memory of message tabs, is the real one.
class PrimaryInspectorFactory {
public:
    virtual ~PrimaryInspectorFactory() = default;
    // A new inspector of the class registered for the identifier; null when
    // none is (the no-selection placeholder has none).
    virtual std::unique_ptr<PrimaryInspection> makePrimaryInspector(const QString& inspectorIdentifier,
                                                                    InspectorLayoutSurface layoutSurface) = 0;
};

// The flow list's view, as the flows pane places it above the detail.
class FlowListPane : public QWidget {
public:
    using QWidget::QWidget;
    virtual void setSession(std::shared_ptr<Session> session) = 0;
    // Subscribes to the session's flow streams; runs after setSession().
    virtual void subscribeToSession() = 0;
};

} // namespace vardun
