#include "ui_common/Commands.h"

#include "foundation/widgets/MenuItems.h"

#include <QAction>
#include <QMenu>

#include <utility>

namespace vardun {

namespace {

using Kind = MainMenuRow::Kind;

MainMenuRow command(const char* id, const char* title, QList<QKeySequence> shortcuts = {}, int tag = 0)
{
    MainMenuRow row;
    row.kind = Kind::command;
    row.command = {QString::fromLatin1(id), QString::fromUtf8(title), std::move(shortcuts), tag, false};
    return row;
}

MainMenuRow checkable(const char* id, const char* title)
{
    MainMenuRow row = command(id, title);
    row.command.checkable = true;
    return row;
}

MainMenuRow separator()
{
    return {};
}

// A submenu that another object fills each time it opens.
MainMenuRow filledSubmenu(const char* title)
{
    MainMenuRow row;
    row.kind = Kind::submenu;
    row.submenuTitle = QString::fromUtf8(title);
    return row;
}

MainMenuRow submenu(const char* title, std::vector<MainMenuRow> rows)
{
    MainMenuRow row = filledSubmenu(title);
    row.submenuRows = std::move(rows);
    return row;
}

QList<QKeySequence> ctrl(Qt::Key key)
{
    return {QKeySequence(Qt::CTRL | key)};
}

QList<QKeySequence> ctrlShift(Qt::Key key)
{
    return {QKeySequence(Qt::CTRL | Qt::SHIFT | key)};
}

// The keys are spelled out, not taken from the platform's standard keys:
// those differ between desktops, and the menus must never hold a clash.
std::vector<MainMenuDescription> makeMainMenu()
{
    std::vector<MainMenuDescription> menus;
    menus.push_back({QStringLiteral("&File"),
                     {
                         command("newDocument:", "New Session", ctrl(Qt::Key_N)),
                         command("newWindowForTab:", "New Tab", ctrl(Qt::Key_T)),
                         command("openDocument:", "Open…", ctrl(Qt::Key_O)),
                         filledSubmenu("Open Recent"),
                         command("importHAR:", "Import HAR…", ctrlShift(Qt::Key_O)),
                         command("saveDocument:", "Save…", ctrl(Qt::Key_S)),
                         command("exportHAR:", "Export HAR…", ctrlShift(Qt::Key_E)),
                         separator(),
                         command("newRequest:", "New Request…", ctrlShift(Qt::Key_N)),
                         command("newRule:", "New Rule…"),
                         command("newRuleSet:", "New Rule Set…"),
                         separator(),
                         command("performClose:", "Close Window", ctrl(Qt::Key_W)),
                         separator(),
                         command("openSettings:", "Settings…", ctrl(Qt::Key_Comma)),
                         command("terminate:", "Quit Vardun", ctrl(Qt::Key_Q)),
                     }});
    // The Edit menu's commands go where the focus is.
    menus.push_back({QStringLiteral("&Edit"),
                     {
                         command("undo:", "Undo", ctrl(Qt::Key_Z)),
                         command("redo:", "Redo",
                                 {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}),
                         separator(),
                         command("cut:", "Cut", ctrl(Qt::Key_X)),
                         command("copy:", "Copy", ctrl(Qt::Key_C)),
                         command("paste:", "Paste", ctrl(Qt::Key_V)),
                         command("delete:", "Delete", {QKeySequence(Qt::Key_Delete)}),
                         command("selectAll:", "Select All", ctrl(Qt::Key_A)),
                         separator(),
                         command("formatDocument:", "Format Document"),
                         separator(),
                         // The find panel's items by tag: 1 shows the find bar
                         // (in the flow list: the search bar), 2 and 3 go to the
                         // next and previous match, 7 searches for the selected
                         // text.
                         command("performFindPanelAction:", "Find…", ctrl(Qt::Key_F), 1),
                         command("performFindPanelAction:", "Find Next", ctrl(Qt::Key_G), 2),
                         command("performFindPanelAction:", "Find Previous", ctrlShift(Qt::Key_G), 3),
                         command("performFindPanelAction:", "Use Selection for Find", ctrl(Qt::Key_E), 7),
                         command("centerSelectionInVisibleArea:", "Jump to Selection", ctrl(Qt::Key_J)),
                     }});
    menus.push_back({QStringLiteral("&View"),
                     {
                         command("viewAsList:", "As List", ctrl(Qt::Key_1)),
                         command("viewAsGallery:", "As Gallery", ctrl(Qt::Key_2)),
                         command("viewAsOverview:", "As Overview", ctrl(Qt::Key_3)),
                         separator(),
                         command("toggleList:", "Hide List"),
                         command("toggleInspector:", "Hide Dashboard"),
                         separator(),
                         checkable("showHeadersInspector:", "Headers"),
                         checkable("showRequestInspector:", "Request"),
                         checkable("showResponseInspector:", "Response"),
                         checkable("showCombinedMessagesInspector:", "Combined Messages"),
                         checkable("showProtocolInspector:", "Protocol"),
                         separator(),
                         filledSubmenu("Columns"),
                     }});
    menus.push_back({QStringLiteral("&Session"),
                     {
                         // With Alt the command also restores or applies the system proxy:
                         // Ctrl+Alt+R is its Alt variant.
                         command("toggleRecording:", "Pause Recording",
                                 {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R)}),
                         command("activateSession:", "Activate Session"),
                         separator(),
                         command("clearCurrentList:", "Clear List", ctrl(Qt::Key_K)),
                         command("clearSession:", "Clear Session"),
                         command("clearSessionAndHosts:", "Clear Session and Hosts"),
                         separator(),
                         command("toggleStarredForSelections:", "Star Selected Requests"),
                         // Its key is Edit > Delete's, which reaches it from the list.
                         command("deleteSelectedFlows:", "Delete Selected Requests"),
                         separator(),
                         command("focusList:", "Focus List"),
                         command("selectLastInList:", "Select Last Request"),
                         command("focusSidebar:", "Focus Sidebar"),
                         command("searchInSession:", "Search in Session…", ctrlShift(Qt::Key_F)),
                         command("toggleStatusPanel:", "Status Panel"),
                         separator(),
                         command("focusSearchBar:", "Focus Search Bar"),
                         command("toggleQuickFiltersPanel:", "Toggle Quick Filters"),
                         command("newCustomFilter:", "New Custom Filter"),
                     }});
    menus.push_back({QStringLiteral("&Proxy"),
                     {
                         command("toggleSystemProxy:", "Use as System Proxy"),
                         separator(),
                         command("openRuleManager:", "Rules…", ctrlShift(Qt::Key_R)),
                         submenu("Rule Logs",
                                 {
                                     command("showAllRuleLogs:", "All Rule Logs"),
                                     separator(),
                                     command("showRuleMatchLogs:", "Rule Match Logs"),
                                     command("showRuleUpdateLogs:", "Rule Update Logs"),
                                     command("showRuleFileChangeLogs:", "Rule File Change Logs"),
                                 }),
                     }});
    // A window's tabs go round in either direction; Ctrl+PageDown and
    // Ctrl+PageUp too, as in the desktop's browsers and terminals.
    menus.push_back(
        {QStringLiteral("&Window"),
         {
             command("selectPreviousTab:", "Show Previous Tab",
                     {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)}),
             command("selectNextTab:", "Show Next Tab",
                     {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}),
             separator(),
             command("showGetReady:", "Get Ready"),
         }});
    menus.push_back({QStringLiteral("&Help"),
                     {
                         command("showHelp:", "Vardun Help", {QKeySequence(Qt::Key_F1)}),
                         command("openGitHubIssuesPage:", "Report an Issue"),
                         command("composeSupportEmail:", "Contact Support"),
                         separator(),
                         command("checkForUpdates:", "Check for Updates…"),
                     }});
    return menus;
}

CommandDescription other(const char* id, const char* title, bool checkable = false)
{
    return {QString::fromLatin1(id), QString::fromUtf8(title), {}, 0, checkable};
}

// The commands that only the tray and the context menus send (some of
// theirs are the main menu's: Copy, Delete, New Rule…, Quit Vardun). A title
// that follows what the item acts on ("Unstar", "Delete 3 Filters", a
// column's or an address's name) is set where the item is made; the table
// holds the plain one.
std::vector<CommandDescription> makeOtherCommands()
{
    return {
        // The flow list's rows.
        other("openRequestInNewWindow:", "Open in New Window"),
        other("openURLViewer:", "Open URL Viewer"),
        other("copyURL:", "Copy URL"),
        other("copyAsCurl:", "as curl"),
        other("copyAsMultilineCurl:", "as Multiline curl"),
        other("copyAsCSV:", "as CSV"),
        other("copyRequestNumber:", "Number"),
        other("copyRequestHeaders:", "Request Headers"),
        other("copyRequestBody:", "Request Body"),
        other("copyRequest:", "Request Headers and Body"),
        other("copyResponseHeaders:", "Response Headers"),
        other("copyResponseBody:", "Response Body"),
        other("copyResponse:", "Response Headers and Body"),
        other("saveAsCSV:", "as CSV"),
        other("saveAsHAR:", "as HAR"),
        other("saveRequestBody:", "Request Body"),
        other("saveResponseBody:", "Response Body"),
        other("repeatRequest:", "Repeat"),
        other("editRequestInComposer:", "Edit in Composer…"),
        other("toggleStarred:", "Star"),
        other("deleteRequest:", "Delete"),
        // The column headers' menus (the flow list's also in View > Columns).
        other("clearSorting:", "Clear Sorting"),
        other("toggleColumn:", "Show Column", true),
        other("selectCustomColumn:", "Show Custom Column"),
        other("addCustomColumn:", "Add Custom Column…"),
        other("resetColumns:", "Reset Columns"),
        // The inspectors: their tables, stream lists, image view, JSON tree.
        other("copyRow:", "Copy"),
        other("clearStreamList:", "Clear"),
        other("clearRecordedMessages:", "Clear Recorded Messages"),
        other("clearReceivedEvents:", "Clear Received Events"),
        other("quickLook:", "Quick Preview"),
        other("copyImage:", "Copy Image"),
        other("saveImage:", "Save Image As…"),
        other("share:", "Share…"),
        other("collapseNode:", "Collapse Node"),
        other("expandNode:", "Expand Node"),
        other("collapseAll:", "Collapse All"),
        other("expandAll:", "Expand All"),
        other("useAsQuery:", "Use as Query"),
        other("copyPath:", "Copy Path"),
        other("copyKey:", "Copy Key"),
        other("copyValue:", "Copy Value"),
        other("copyCompactJSON:", "Copy Compact JSON"),
        // The session search's results.
        other("collapse:", "Collapse"),
        other("expand:", "Expand"),
        other("showInSession:", "Show in Session"),
        // The session window's sidebar.
        other("newFilter:", "New Filter…"),
        other("editFilter:", "Edit…"),
        other("duplicateFilter:", "Duplicate…"),
        other("togglePinnedApplication:", "Pin Application"),
        other("togglePinnedClient:", "Pin Client"),
        other("togglePinnedHost:", "Pin Host"),
        // The rules window's sidebar (and the certificate's icon).
        other("showInFolder:", "Show in Folder"),
        other("restoreDefault:", "Restore Default"),
        other("enableItems:", "Enable"),
        other("disableItems:", "Disable"),
        other("rename:", "Rename…"),
        other("duplicate:", "Duplicate"),
        // The session window's toolbar.
        other("toggleToolbarShown:", "Toolbar", true),
        // The tray.
        other("toggleActiveSessionRecording:", "Enable Recording", true),
        other("toggleHTTPProxy:", "Enable Proxy Server", true),
        other("copyProxyAddress:", "Copy Address"),
        other("copyShellExports:", "Copy Shell Exports"),
        other("toggleMCPServer:", "Enable MCP Server", true),
        other("activateRulesProfile:", "Use Profile", true),
        other("manageRules:", "Manage Rules..."),
        other("showMainWindow:", "Show Main Window"),
    };
}

void collect(const std::vector<MainMenuRow>& rows, std::vector<CommandDescription>& into)
{
    for (const MainMenuRow& row : rows) {
        if (row.kind == Kind::command)
            into.push_back(row.command);
        else if (row.kind == Kind::submenu)
            collect(row.submenuRows, into);
    }
}

} // namespace

const std::vector<MainMenuDescription>& mainMenuDescription()
{
    static const std::vector<MainMenuDescription> menus = makeMainMenu();
    return menus;
}

const std::vector<CommandDescription>& allCommands()
{
    static const std::vector<CommandDescription> commands = [] {
        std::vector<CommandDescription> all;
        for (const MainMenuDescription& menu : mainMenuDescription())
            collect(menu.rows, all);
        for (CommandDescription& command : makeOtherCommands())
            all.push_back(std::move(command));
        return all;
    }();
    return commands;
}

const CommandDescription* commandDescription(const QString& id, int tag)
{
    const CommandDescription* first = nullptr;
    for (const CommandDescription& command : allCommands()) {
        if (command.id != id)
            continue;
        if (command.tag == tag)
            return &command;
        if (!first)
            first = &command;
    }
    return first;
}

QString commandTitle(const QString& id, int tag)
{
    const CommandDescription* command = commandDescription(id, tag);
    Q_ASSERT_X(command, "commandTitle", "a command the table does not know");
    return command ? command->title : id;
}

QAction* addCommandItem(QMenu& menu, const QString& id, const QString& title, int tag)
{
    const CommandDescription* command = commandDescription(id, tag);
    Q_ASSERT_X(command, "addCommandItem", "a command the table does not know");
    QAction* item = menu.addAction(title.isEmpty() && command ? command->title : title);
    item->setProperty(kMenuItemSelectorProperty, id);
    item->setProperty(kMenuItemTagProperty, tag);
    item->setCheckable(command && command->checkable);
    return item;
}

} // namespace vardun
