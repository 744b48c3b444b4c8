#pragma once

// One flow in a window of its own: an address bar under the title, the
// session window's primary inspectors (Headers, Request, Response,
// Combined, and WebSocket or Event Stream where the flow is one) chosen in
// the toolbar, and a "Keep on Top" pin. One window per flow, owned by a
// registry until it closes; a pinned window asks before it closes. Main
// thread only.

#include "detached_inspector/NavigationState.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/widgets/ResponderChain.h"
#include "inspectors/InspectorStates.h"
#include "ui_common/WindowCloseConfirmation.h"
#include "ui_common/WindowServices.h"

#include <QMainWindow>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QStackedWidget;
class QToolBar;

namespace vardun {

class AddressBar;
class Flow;

class DetachedInspectorWindowController final : public QMainWindow, public MenuItemValidation {
    Q_OBJECT

public:
    static constexpr const char* frameAutosaveName = "DetachedInspectorWindow";

    // Brings forward the window of the flow, else makes one with `services`:
    // without their menu bar it has none, and without their reveal its
    // address bar cannot lead back to the flow.
    static DetachedInspectorWindowController* show(const WindowServices& services, const std::shared_ptr<Flow>& flow,
                                                   const QString& sessionTitle, QObject* sender = nullptr);
    static DetachedInspectorWindowController* openController(const QUuid& flowID);

    ~DetachedInspectorWindowController() override;

    const std::shared_ptr<Flow>& flow() const { return flow_; }
    const NavigationState& navigationState() const { return navigationState_; }
    AddressBar& addressBar() const { return *addressBar_; }
    // The toolbar's inspector buttons, in order, and the pin.
    QList<QAction*> navigationActions() const;
    QAction* keepOnTopAction() const { return keepOnTopAction_; }
    // The inspector shown (none: the empty page).
    std::optional<InspectorIdentifier> shownInspector() const;
    // The inspector of the protocol command: WebSocket, else Event Stream.
    std::optional<InspectorIdentifier> protocolInspectorIdentifier() const;
    bool isPinned() const;
    WindowCloseConfirmation& pinnedCloseConfirmation() { return *pinnedCloseConfirmation_; }

    // The inspector commands: enabled for the inspectors the flow offers,
    // checked for the one shown; the protocol command is named after its
    // inspector ("WebSocket", "Event Stream") or "Protocol" when there is none.
    bool validateMenuItem(QAction* item) override;

public slots:
    // Each selects its inspector, or beeps when the flow offers none.
    void showHeadersInspector(QObject* sender = nullptr);
    void showRequestInspector(QObject* sender = nullptr);
    void showResponseInspector(QObject* sender = nullptr);
    void showCombinedMessagesInspector(QObject* sender = nullptr);
    void showProtocolInspector(QObject* sender = nullptr);
    void keepOnTopButtonClicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    DetachedInspectorWindowController(std::shared_ptr<Flow> flow, QString sessionTitle, const WindowServices& services);
    void followFlow();
    void subscribeToFlowCompletion();
    void flowAdvanced();
    void updateNavigation();
    void showInspector(const InspectorIdentifier& identifier, QObject* sender);
    void showContent(const std::optional<InspectorIdentifier>& identifier);
    void applyKeepOnTop(bool pinned);

    std::shared_ptr<Flow> flow_;
    QString sessionTitle_;
    InspectorStates inspectorStates_;
    NavigationState navigationState_;
    std::unique_ptr<WindowCloseConfirmation> pinnedCloseConfirmation_;
    AddressBar* addressBar_;
    QStackedWidget* tabView_;
    QWidget* emptyPage_;
    std::map<QString, std::unique_ptr<PrimaryInspection>> inspectors_;
    QToolBar* toolbar_;
    QActionGroup* navigationGroup_;
    QAction* keepOnTopAction_;
    std::optional<AnyCancellable> responseSubscription_;
    std::optional<AnyCancellable> transactionCompletionSubscription_;
    std::optional<AnyCancellable> flowCompletionSubscription_;
};

} // namespace vardun
