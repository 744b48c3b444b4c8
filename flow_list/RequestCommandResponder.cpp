#include "flow_list/RequestCommandResponder.h"

#include "sessions/Session.h"
#include "core/flows/Flow.h"
#include "flow_list/FlowListExport.h"
#include "flow_list/FlowListTableView.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "inspectors/BodyFiles.h"
#include "foundation/widgets/ErrorAlert.h"
#include "ui_common/Commands.h"
#include "hosting/RepeatedRequestManager.h"
#include "hosting/SessionToolbarItems.h"
#include "hosting/SessionWindowDefinitions.h"
#include "hosting/SessionWindowDispatcher.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QSet>

#include <algorithm>

namespace vardun {

namespace {

constexpr SelectorCommand<RequestCommandResponder> kCommands[] = {
    {"openRequestInNewWindow:", &RequestCommandResponder::openRequestInNewWindow},
    {"openURLViewer:", &RequestCommandResponder::openURLViewer},
    {"copyURL:", &RequestCommandResponder::copyURL},
    {"copyRequestNumber:", &RequestCommandResponder::copyRequestNumber},
    {"copyAsCurl:", &RequestCommandResponder::copyAsCurl},
    {"copyAsMultilineCurl:", &RequestCommandResponder::copyAsMultilineCurl},
    {"copyAsCSV:", &RequestCommandResponder::copyAsCSV},
    {"copyRequestHeaders:", &RequestCommandResponder::copyRequestHeaders},
    {"copyRequestBody:", &RequestCommandResponder::copyRequestBody},
    {"copyRequest:", &RequestCommandResponder::copyRequest},
    {"copyResponseHeaders:", &RequestCommandResponder::copyResponseHeaders},
    {"copyResponseBody:", &RequestCommandResponder::copyResponseBody},
    {"copyResponse:", &RequestCommandResponder::copyResponse},
    {"saveAsCSV:", &RequestCommandResponder::saveAsCSV},
    {"saveAsHAR:", &RequestCommandResponder::saveAsHAR},
    {"saveRequestBody:", &RequestCommandResponder::saveRequestBody},
    {"saveResponseBody:", &RequestCommandResponder::saveResponseBody},
    {"repeatRequest:", &RequestCommandResponder::repeatRequest},
    {"editRequestInComposer:", &RequestCommandResponder::editRequestInComposer},
    {"toggleStarred:", &RequestCommandResponder::toggleStarred},
    {"deleteRequest:", &RequestCommandResponder::deleteRequest},
};

// More than this many requests are repeated only after asking.
constexpr size_t kRepeatWithoutAskingLimit = 100;

bool defaultWriteText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    // The clipboard reports no failure: read back what it holds.
    return clipboard->text() == text;
}

bool hasBody(const Message* message)
{
    return message && !message->body().isEmpty();
}

QString headerLines(const Message& message)
{
    QStringList lines;
    for (const KeyValue& header : message.headers())
        lines.append(header.description());
    return lines.join(QLatin1Char('\n'));
}

} // namespace

RequestCommandResponder::RequestCommandResponder(FlowListTableView& tableView, std::shared_ptr<FlowList> flowList,
                                                 AlertPresenter& alerts, RequestCommandWindows windows, QObject* parent)
    : QObject(parent)
    , tableView_(&tableView)
    , flowList_(std::move(flowList))
    , alerts_(alerts)
    , services_ {[] { return QGuiApplication::queryKeyboardModifiers(); }, defaultWriteText}
    , windows_(std::move(windows))
{
    auto* menu = new QMenu(&tableView);
    followAlternateItems(*menu);
    tableView.setContextMenu(menu);
    connect(&tableView, &FlowListTableView::contextMenuAboutToShow, this, &RequestCommandResponder::menuWillOpen);
}

// MARK: - Targets

IndexSet RequestCommandResponder::targetRows() const
{
    if (!tableView_)
        return {};
    IndexSet rows = tableView_->selectedAndClickedRowIndexes();
    // Rows the list no longer has (a model running behind) are no targets.
    std::erase_if(rows, [this](std::int64_t row) { return row < 0 || row >= flowList_->count(); });
    return rows;
}

std::vector<RequestCommandResponder::FlowPtr> RequestCommandResponder::targetFlows() const
{
    const IndexSet rows = targetRows();
    return flowList_->flows(RowSet(rows.begin(), rows.end()));
}

RequestCommandResponder::FlowPtr RequestCommandResponder::singleTargetFlow() const
{
    const IndexSet rows = targetRows();
    return rows.size() == 1 ? flowList_->at(static_cast<int>(*rows.begin())) : nullptr;
}

QWidget* RequestCommandResponder::tableWindow() const
{
    if (!tableView_ || tableView_->isWindow())
        return nullptr;
    return tableView_->window();
}

QMainWindow* RequestCommandResponder::sessionWindow() const
{
    for (QWidget* widget = tableView_ ? tableView_->parentWidget() : nullptr; widget; widget = widget->parentWidget()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget))
            return window;
    }
    return nullptr;
}

bool RequestCommandResponder::isAltHeld() const
{
    return services_.keyboardModifiers().testFlag(Qt::AltModifier);
}

// MARK: - Validation

bool RequestCommandResponder::handles(const QString& selector)
{
    return handlesSelector(kCommands, selector);
}

bool RequestCommandResponder::perform(const QString& selector, QObject* sender)
{
    return performSelector(*this, kCommands, selector, sender);
}

bool RequestCommandResponder::validateMenuItem(QAction* item)
{
    return item && validate(menuItemSelector(*item), item);
}

bool RequestCommandResponder::validate(const QString& selector, QAction* item)
{
    const auto is = [&](const char* name) { return selector == QLatin1String(name); };
    const IndexSet rows = targetRows();
    const bool any = !rows.empty();
    const FlowPtr single = singleTargetFlow();

    // The windows these open are handed over once they exist.
    if (is("openRequestInNewWindow:"))
        return windows_.showDetachedInspector && single;
    if (is("openURLViewer:"))
        return windows_.showURLViewer && single;
    if (is("editRequestInComposer:"))
        return windows_.editInComposer && single && single->url()->isHTTPFamilyURL();

    if (is("copyRequestHeaders:"))
        return bool(single);
    if (is("copyRequestBody:") || is("copyRequest:") || is("saveRequestBody:"))
        return single && hasBody(single->request().get());
    if (is("copyResponseHeaders:"))
        return single && single->response();
    if (is("copyResponseBody:") || is("copyResponse:"))
        return single && hasBody(single->response().get());
    if (is("saveResponseBody:")) {
        const auto flows = targetFlows();
        return std::any_of(flows.begin(), flows.end(), [](const FlowPtr& f) { return hasBody(f->response().get()); });
    }
    if (is("repeatRequest:")) {
        const auto flows = targetFlows();
        return std::any_of(flows.begin(), flows.end(), [](const FlowPtr& f) { return f->url()->isHTTPFamilyURL(); });
    }
    if (is("toggleStarred:")) {
        if (item) {
            const auto flows = targetFlows();
            const bool allStarred = any && std::all_of(flows.begin(), flows.end(), [](const FlowPtr& f) {
                                        return f->isStarred();
                                    });
            item->setText(allStarred ? QStringLiteral("Unstar") : QStringLiteral("Star"));
            // Only an item that shows an image gets the other one.
            if (!item->icon().isNull()) {
                if (const auto image = symbolImage(allStarred ? QStringLiteral("star.slash") : QStringLiteral("star")))
                    item->setIcon(image->icon);
            }
        }
        return any;
    }
    if (handles(selector))
        return any;
    return true;
}

// MARK: - Pasteboard

void RequestCommandResponder::copyToPasteboard(const QString& text)
{
    if (services_.writeText(text))
        return;
    sessionWindowLog().error("Unable to write text to the clipboard.");
    systemBeep();
}

std::optional<QString> RequestCommandResponder::bodyText(const Body& body)
{
    std::optional<QString> text = body.utf8String();
    if (!text) {
        sessionWindowLog().error("Unable to copy body as text because it cannot be decoded as UTF-8.");
        systemBeep();
    }
    return text;
}

void RequestCommandResponder::copyHeaders(const Message* message)
{
    if (!message) {
        systemBeep();
        return;
    }
    copyToPasteboard(headerLines(*message));
}

void RequestCommandResponder::copyBody(const Message* message)
{
    if (!hasBody(message)) {
        systemBeep();
        return;
    }
    if (const auto text = bodyText(message->body()))
        copyToPasteboard(*text);
}

void RequestCommandResponder::copyMessage(const Message* message, const QString& startLine)
{
    if (!hasBody(message)) {
        systemBeep();
        return;
    }
    const auto body = bodyText(message->body());
    if (!body)
        return;
    QString text = startLine;
    if (!message->headers().empty())
        text += QLatin1Char('\n') + headerLines(*message);
    copyToPasteboard(text + QStringLiteral("\n\n") + *body);
}

void RequestCommandResponder::copyURL(QObject*)
{
    const auto flows = targetFlows();
    if (flows.empty()) {
        systemBeep();
        return;
    }
    QStringList urls;
    for (const FlowPtr& flow : flows)
        urls.append(flow->url()->string());
    copyToPasteboard(urls.join(QLatin1Char('\n')));
}

void RequestCommandResponder::copyRequestNumber(QObject*)
{
    const auto flows = targetFlows();
    if (flows.empty()) {
        systemBeep();
        return;
    }
    QStringList numbers;
    for (const FlowPtr& flow : flows)
        numbers.append(QString::number(flow->number()));
    copyToPasteboard(QLatin1Char('#') + numbers.join(QLatin1Char(';')));
}

void RequestCommandResponder::copyCurlCommands(bool multiline)
{
    const auto flows = targetFlows();
    if (flows.empty()) {
        systemBeep();
        return;
    }
    CurlCommandRenderOptions options;
    if (multiline)
        options.lineMode = CurlCommandRenderOptions::LineMode::multiline;
    QStringList commands;
    try {
        for (const FlowPtr& flow : flows)
            commands.append(flow->request()->toCurlCommand(options));
    } catch (...) {
        showErrorAlert(alerts_, std::current_exception(), tableWindow());
        return;
    }
    copyToPasteboard(commands.join(multiline ? QStringLiteral("\n\n") : QStringLiteral("\n")));
}

void RequestCommandResponder::copyAsCurl(QObject*)
{
    copyCurlCommands(false);
}

void RequestCommandResponder::copyAsMultilineCurl(QObject*)
{
    copyCurlCommands(true);
}

void RequestCommandResponder::copyAsCSV(QObject*)
{
    const auto flows = targetFlows();
    if (flows.empty()) {
        systemBeep();
        return;
    }
    QString csv;
    try {
        csv = Flow::exportCSV(flows);
    } catch (...) {
        showErrorAlert(alerts_, std::current_exception(), tableWindow());
        return;
    }
    copyToPasteboard(csv);
}

const Request* RequestCommandResponder::singleTargetRequest() const
{
    const FlowPtr flow = singleTargetFlow();
    return flow ? flow->request().get() : nullptr;
}

const Response* RequestCommandResponder::singleTargetResponse() const
{
    const FlowPtr flow = singleTargetFlow();
    return flow ? flow->response().get() : nullptr;
}

void RequestCommandResponder::copyRequestHeaders(QObject*)
{
    copyHeaders(singleTargetRequest());
}
void RequestCommandResponder::copyRequestBody(QObject*)
{
    copyBody(singleTargetRequest());
}
void RequestCommandResponder::copyResponseHeaders(QObject*)
{
    copyHeaders(singleTargetResponse());
}
void RequestCommandResponder::copyResponseBody(QObject*)
{
    copyBody(singleTargetResponse());
}

void RequestCommandResponder::copyRequest(QObject*)
{
    const Request* request = singleTargetRequest();
    copyMessage(request, request ? request->requestLine() : QString());
}

void RequestCommandResponder::copyResponse(QObject*)
{
    const Response* response = singleTargetResponse();
    copyMessage(response, response ? response->statusLine() : QString());
}

// MARK: - Saving

void RequestCommandResponder::saveTargetFlows(void (*save)(AlertPresenter& alerts, std::vector<FlowPtr> flows,
                                                           QWidget* window))
{
    QWidget* window = tableWindow();
    auto flows = targetFlows();
    if (!window || flows.empty()) {
        systemBeep();
        return;
    }
    save(alerts_, std::move(flows), window);
}

void RequestCommandResponder::saveAsCSV(QObject*)
{
    saveTargetFlows(saveFlowsAsCSV);
}

void RequestCommandResponder::saveAsHAR(QObject*)
{
    saveTargetFlows(exportFlowsAsHAR);
}

void RequestCommandResponder::saveRequestBody(QObject*)
{
    QWidget* window = tableWindow();
    const FlowPtr flow = singleTargetFlow();
    if (!window || !flow || !hasBody(flow->request().get())) {
        systemBeep();
        return;
    }
    saveBody(alerts_, {flow->request(), flow->request()->suggestedFilename()}, window);
}

void RequestCommandResponder::saveResponseBody(QObject*)
{
    QWidget* window = tableWindow();
    if (!window) {
        systemBeep();
        return;
    }
    std::vector<BodySaveItem> items;
    for (const FlowPtr& flow : targetFlows()) {
        if (flow->response())
            items.push_back({flow->response(), flow->response()->suggestedFilename()});
    }
    saveBodies(alerts_, std::move(items), window);
}

// MARK: - Repeating

void RequestCommandResponder::repeatRequest(QObject*)
{
    std::vector<std::shared_ptr<Request>> requests;
    for (const FlowPtr& flow : targetFlows()) {
        if (flow->url()->isHTTPFamilyURL())
            requests.push_back(flow->request());
    }
    if (requests.empty()) {
        systemBeep();
        return;
    }
    // Read now: the answer to the question below comes later.
    const bool followRedirects = isAltHeld();
    if (requests.size() <= kRepeatWithoutAskingLimit) {
        repeatRequests(requests, followRedirects);
        return;
    }
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = QStringLiteral("Are you sure you want to repeat %1 requests?").arg(requests.size());
    alert.informativeText = QStringLiteral("Vardun will repeat each selected request once.");
    alert.buttons = {QStringLiteral("Repeat"), QStringLiteral("Cancel")};
    QPointer<RequestCommandResponder> self(this);
    alerts_.beginSheet(alert, tableWindow(), [self, requests, followRedirects](AlertResult result) {
        if (result.response == Alert::firstButtonReturn && self)
            self->repeatRequests(requests, followRedirects);
    });
}

void RequestCommandResponder::repeatRequests(const std::vector<std::shared_ptr<Request>>& requests,
                                             bool followRedirects)
{
    if (!repeatedRequestManager_) {
        systemBeep();
        return;
    }
    bool anyFailed = false;
    for (const auto& request : requests)
        anyFailed |= !repeatedRequestManager_->repeatRequest(*request, followRedirects);
    if (anyFailed)
        systemBeep();
}

// MARK: - Windows

void RequestCommandResponder::openRequestInNewWindow(QObject* sender)
{
    const auto& show = windows_.showDetachedInspector;
    const FlowPtr flow = singleTargetFlow();
    if (!show || !flow || !windowDispatcher_) {
        systemBeep();
        return;
    }
    show(flow, windowDispatcher_->session()->title(), sender);
}

void RequestCommandResponder::openURLViewer(QObject* sender)
{
    const auto& show = windows_.showURLViewer;
    const FlowPtr flow = singleTargetFlow();
    if (!show || !flow || !windowDispatcher_) {
        systemBeep();
        return;
    }
    show(flow->url()->string(), {flow->number(), windowDispatcher_->session()->title()}, flow->flowID(), sender);
}

void RequestCommandResponder::editRequestInComposer(QObject* sender)
{
    const auto& edit = windows_.editInComposer;
    const FlowPtr flow = singleTargetFlow();
    if (!edit || !flow || !flow->url()->isHTTPFamilyURL()) {
        systemBeep();
        return;
    }
    edit(flow->request(), sender);
}

// MARK: - Star and delete

void RequestCommandResponder::toggleStarred(QObject*)
{
    if (!windowDispatcher_) {
        systemBeep();
        return;
    }
    QSet<QUuid> flowIDs;
    for (const FlowPtr& flow : targetFlows())
        flowIDs.insert(flow->flowID());
    if (!windowDispatcher_->toggleStarred(flowIDs)) {
        systemBeep();
        return;
    }
    validateStarredToolbarItem(sessionWindow());
}

void RequestCommandResponder::deleteRequest(QObject*)
{
    QSet<QUuid> flowIDs;
    QList<QUuid> callIDs;
    for (const FlowPtr& flow : targetFlows()) {
        flowIDs.insert(flow->flowID());
        if (const auto callID = flow->callID())
            callIDs.append(*callID);
    }
    // Alt keeps the selection from moving on to the row after the deleted ones.
    const bool movesSelection = !isAltHeld();
    if (!windowDispatcher_ || !windowDispatcher_->removeFlows(flowIDs, movesSelection)) {
        systemBeep();
        return;
    }
    // Deleted repeats stop their calls still in flight.
    if (repeatedRequestManager_)
        repeatedRequestManager_->cancelCalls(callIDs);
}

// MARK: - Context menu

QAction* RequestCommandResponder::addCommand(QMenu& menu, const char* selector, const QString& title, bool alternate)
{
    const QString action = QString::fromLatin1(selector);
    const QString shown = title.isEmpty() ? commandTitle(action) : title;
    QAction* item = alternate ? addAlternateItem(menu, shown, std::nullopt, action, QString(), 0)
                              : addItem(menu, shown, std::nullopt, action, QString(), 0);
    connect(item, &QAction::triggered, this, [this, item, action] { perform(action, item); });
    return item;
}

void RequestCommandResponder::menuWillOpen(QMenu* menu)
{
    if (!menu || !tableView_ || menu != tableView_->contextMenu())
        return;
    // The submenus of the last opening go with their items.
    for (QMenu* submenu : menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        delete submenu;
    menu->clear();
    const size_t rows = tableView_->contextMenuRowIndexes().size();
    if (rows == 1)
        buildOneFlowMenu(*menu);
    else if (rows > 1)
        buildSeveralFlowsMenu(*menu);
    validateItems(*menu);
}

void RequestCommandResponder::validateItems(QMenu& menu)
{
    for (QAction* item : menu.actions()) {
        if (QMenu* submenu = item->menu())
            validateItems(*submenu);
        else if (!item->isSeparator())
            item->setEnabled(validateMenuItem(item));
    }
}

QMenu& RequestCommandResponder::addCopySubmenu(QMenu& menu)
{
    auto* copy = new QMenu(QStringLiteral("Copy"), &menu);
    menu.addMenu(copy);
    addCommand(*copy, "copyAsCurl:");
    addCommand(*copy, "copyAsMultilineCurl:", {}, true);
    addCommand(*copy, "copyAsCSV:");
    copy->addSeparator();
    return *copy;
}

QMenu& RequestCommandResponder::addExportSubmenu(QMenu& menu)
{
    auto* exportMenu = new QMenu(QStringLiteral("Export"), &menu);
    menu.addMenu(exportMenu);
    addCommand(*exportMenu, "saveAsCSV:");
    addCommand(*exportMenu, "saveAsHAR:");
    exportMenu->addSeparator();
    return *exportMenu;
}

void RequestCommandResponder::buildOneFlowMenu(QMenu& menu)
{
    addCommand(menu, "openRequestInNewWindow:");
    addCommand(menu, "openURLViewer:");
    menu.addSeparator();
    addCommand(menu, "copyURL:");

    QMenu& copy = addCopySubmenu(menu);
    addCommand(copy, "copyRequestNumber:");
    copy.addSeparator();
    addCommand(copy, "copyRequestHeaders:");
    addCommand(copy, "copyRequestBody:");
    addCommand(copy, "copyRequest:", {}, true);
    addCommand(copy, "copyResponseHeaders:");
    addCommand(copy, "copyResponseBody:");
    addCommand(copy, "copyResponse:", {}, true);

    QMenu& exportMenu = addExportSubmenu(menu);
    addCommand(exportMenu, "saveRequestBody:");
    addCommand(exportMenu, "saveResponseBody:");

    menu.addSeparator();
    addCommand(menu, "repeatRequest:");
    addCommand(menu, "editRequestInComposer:");
    addStarAndDelete(menu);
}

void RequestCommandResponder::buildSeveralFlowsMenu(QMenu& menu)
{
    addCommand(menu, "copyURL:", QStringLiteral("Copy URLs"));
    addCommand(addCopySubmenu(menu), "copyRequestNumber:", QStringLiteral("Numbers"));
    addCommand(addExportSubmenu(menu), "saveResponseBody:", QStringLiteral("Response Bodies"));
    menu.addSeparator();
    addCommand(menu, "repeatRequest:");
    addStarAndDelete(menu);
}

void RequestCommandResponder::addStarAndDelete(QMenu& menu)
{
    menu.addSeparator();
    addCommand(menu, "toggleStarred:");
    addCommand(menu, "deleteRequest:");
}

} // namespace vardun

#include "moc_RequestCommandResponder.cpp"
