#pragma once

// The commands on the flows of one session window's flow table: open, copy,
// save, repeat, edit, star and delete. They act on the selected rows, or on
// the clicked row alone when a context menu was opened outside the
// selection, worked out afresh for every command. Each is a slot named
// after its selector, so the responder chain finds it; a command that
// cannot act beeps and changes nothing. The responder also fills the
// table's context menu each time it opens. Main thread only.

#include "flow_list/model/FlowList.h"
#include "url_viewer/URLViewerRequestContext.h"
#include "foundation/view_utils/IndexSet.h"
#include "foundation/widgets/ResponderChain.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMainWindow;
class QMenu;
class QWidget;

namespace vardun {

class AlertPresenter;
class Body;
class Flow;
class FlowListTableView;
class Message;
class RepeatedRequestManager;
class Request;
class Response;
class SessionWindowDispatcher;

// The windows the commands open, which the application hands to each flow
// list. A window without its function (it does not exist yet) leaves its
// command disabled, and the command beeps when sent anyway.
struct RequestCommandWindows {
    // Brings forward the detached inspector window of the flow, else makes
    // one for it and the session's title.
    std::function<void(const std::shared_ptr<Flow>& flow, const QString& sessionTitle, QObject* sender)>
        showDetachedInspector;
    // Brings forward the URL viewer of `managedID`, else makes one for the URL.
    std::function<void(const QString& url, const URLViewerRequestContext& context, const QUuid& managedID,
                       QObject* sender)>
        showURLViewer;
    // A composer made from the captured request, shown.
    std::function<void(const std::shared_ptr<Request>& request, QObject* sender)> editInComposer;
};

class RequestCommandResponder final : public QObject, public MenuItemValidation {
    Q_OBJECT

public:
    using FlowPtr = std::shared_ptr<Flow>;

    // Gives the table a new, empty context menu, which the responder fills
    // each time it opens. The table and `alerts` (the commands' questions
    // and failures) outlive the responder.
    RequestCommandResponder(FlowListTableView& tableView, std::shared_ptr<FlowList> flowList, AlertPresenter& alerts,
                            RequestCommandWindows windows = {}, QObject* parent = nullptr);

    // Set while the list is shown in a session window, null otherwise (the
    // caller clears them before they go).
    void setWindowDispatcher(SessionWindowDispatcher* dispatcher) { windowDispatcher_ = dispatcher; }
    void setRepeatedRequestManager(RepeatedRequestManager* manager) { repeatedRequestManager_ = manager; }
    SessionWindowDispatcher* windowDispatcher() const { return windowDispatcher_; }
    RepeatedRequestManager* repeatedRequestManager() const { return repeatedRequestManager_; }

    // What the commands need of the desktop; tests replace them.
    struct Services {
        // The modifiers held now (Alt: follow redirects, select backwards).
        std::function<Qt::KeyboardModifiers()> keyboardModifiers;
        // Replaces the clipboard's contents with the text; false when the
        // clipboard did not take it.
        std::function<bool(const QString& text)> writeText;
    };
    Services& services() { return services_; }
    RequestCommandWindows& windows() { return windows_; }

    // The rows and flows a command acts on now.
    IndexSet targetRows() const;
    std::vector<FlowPtr> targetFlows() const;
    // The flow when exactly one row is targeted.
    FlowPtr singleTargetFlow() const;
    // Its messages (owned by the flow).
    const Request* singleTargetRequest() const;
    const Response* singleTargetResponse() const;

    // Runs the command of a selector such as "copyURL:"; false for a
    // selector that is not one of these commands.
    bool perform(const QString& selector, QObject* sender = nullptr);
    static bool handles(const QString& selector);
    // Whether the command of the item (menuItemSelector()) can act;
    // retitles the star item. Items of other commands, and items without
    // one, are enabled.
    bool validateMenuItem(QAction* item) override;

public slots:
    void openRequestInNewWindow(QObject* sender);
    void openURLViewer(QObject* sender);
    void copyURL(QObject* sender);
    void copyRequestNumber(QObject* sender);
    void copyAsCurl(QObject* sender);
    void copyAsMultilineCurl(QObject* sender);
    void copyAsCSV(QObject* sender);
    void copyRequestHeaders(QObject* sender);
    void copyRequestBody(QObject* sender);
    void copyRequest(QObject* sender);
    void copyResponseHeaders(QObject* sender);
    void copyResponseBody(QObject* sender);
    void copyResponse(QObject* sender);
    void saveAsCSV(QObject* sender);
    void saveAsHAR(QObject* sender);
    void saveRequestBody(QObject* sender);
    void saveResponseBody(QObject* sender);
    void repeatRequest(QObject* sender);
    void editRequestInComposer(QObject* sender);
    void toggleStarred(QObject* sender);
    void deleteRequest(QObject* sender);

    // Rebuilds the table's context menu for the rows it will act on; other
    // menus are left alone.
    void menuWillOpen(QMenu* menu);

private:
    bool validate(const QString& selector, QAction* item);
    bool isAltHeld() const;
    // The table's window, null when the table is in none.
    QWidget* tableWindow() const;
    QMainWindow* sessionWindow() const;

    void copyToPasteboard(const QString& text);
    // Beeps and logs when the body is not UTF-8.
    std::optional<QString> bodyText(const Body& body);
    void copyHeaders(const Message* message);
    void copyBody(const Message* message);
    void copyMessage(const Message* message, const QString& startLine);
    void copyCurlCommands(bool multiline);
    // The target flows to `save` with the table's window.
    void saveTargetFlows(void (*save)(AlertPresenter& alerts, std::vector<FlowPtr> flows, QWidget* window));
    void repeatRequests(const std::vector<std::shared_ptr<Request>>& requests, bool followRedirects);

    void buildOneFlowMenu(QMenu& menu);
    void buildSeveralFlowsMenu(QMenu& menu);
    // The submenus' common beginnings ("as curl", "as CSV", ... and a
    // separator), returned to be completed.
    QMenu& addCopySubmenu(QMenu& menu);
    QMenu& addExportSubmenu(QMenu& menu);
    void addStarAndDelete(QMenu& menu);
    // The item of the command table's `selector`, titled as the table says
    // unless `title` is given (the several rows' plurals).
    QAction* addCommand(QMenu& menu, const char* selector, const QString& title = {}, bool alternate = false);
    void validateItems(QMenu& menu);

    QPointer<FlowListTableView> tableView_;
    std::shared_ptr<FlowList> flowList_;
    AlertPresenter& alerts_;
    SessionWindowDispatcher* windowDispatcher_ = nullptr;      // Not owned.
    RepeatedRequestManager* repeatedRequestManager_ = nullptr; // Not owned.
    Services services_;
    RequestCommandWindows windows_;
};

} // namespace vardun
