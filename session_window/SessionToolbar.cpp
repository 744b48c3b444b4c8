#include "session_window/SessionToolbar.h"

#include "hosting/SessionToolbarItems.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowDispatcher.h"
#include "foundation/widgets/MenuItems.h"
#include "ui_common/Commands.h"

#include <QMainWindow>
#include <QPointer>

namespace vardun {

namespace {

QString id(const char* identifier)
{
    return QString::fromLatin1(identifier);
}

} // namespace

SessionToolbar::SessionToolbar(QMainWindow& window, Context context) : QToolBar(&window), context_(std::move(context))
{
    setObjectName(QStringLiteral("SessionWindowToolbar"));
    // Its title names the item that shows and hides it in the window's menu.
    const QString toggleCommand = QStringLiteral("toggleToolbarShown:");
    setWindowTitle(commandTitle(toggleCommand));
    toggleViewAction()->setProperty(kMenuItemSelectorProperty, toggleCommand);
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (const QString& identifier : defaultItemIdentifiers())
        addItem(identifier);
    window.addToolBar(Qt::TopToolBarArea, this);
}

QStringList SessionToolbar::defaultItemIdentifiers()
{
    return {
        id(SessionToolbarItem::toggleSidebar),
        id(StandardToolbarItem::flexibleSpace),
        id(SessionToolbarItem::sessionControlButton),
        id(SessionToolbarItem::sidebarSeparatorSpacing),
        id(StandardToolbarItem::sidebarTrackingSeparator),
        id(SessionToolbarItem::primaryActionsGroup),
        id(StandardToolbarItem::flexibleSpace),
        id(SessionToolbarItem::searchBar),
        id(StandardToolbarItem::flexibleSpace),
        id(SessionToolbarItem::contentTabsGroup),
        id(StandardToolbarItem::inspectorTrackingSeparator),
        id(SessionToolbarItem::listSelectionActionsGroup),
        id(StandardToolbarItem::flexibleSpace),
        id(SessionToolbarItem::toggleInfoBar),
    };
}

QObject* SessionToolbar::item(const QString& identifier) const
{
    return existingToolbarItem(*this, identifier);
}

bool SessionToolbar::addItem(const QString& identifier)
{
    const auto is = [&](const char* name) { return identifier == QLatin1String(name); };
    // The commands may go before the toolbar while the window is torn down.
    QPointer<SessionWindowCommands> commands(&context_.commands);
    QAction* added = nullptr;

    const auto addToggle = [&](const QString& label, const QString& toolTip, const QString& image,
                               QStyle::StandardPixmap fallback, const std::function<void()>& toggle) {
        added = addAction(label);
        added->setToolTip(toolTip);
        setToolbarImage(*added, image, fallback);
        added->setEnabled(bool(toggle));
        if (toggle)
            connect(added, &QAction::triggered, this, toggle);
    };

    if (is(SessionToolbarItem::toggleSidebar)) {
        addToggle(QStringLiteral("Sidebar"), QStringLiteral("Toggle Sidebar"), QStringLiteral("ToolbarLeftSidebar"),
                  QStyle::SP_ArrowLeft, context_.toggleSidebar);
    } else if (is(SessionToolbarItem::toggleInfoBar)) {
        addToggle(QStringLiteral("Dashboard"), QStringLiteral("Toggle Dashboard"),
                  QStringLiteral("ToolbarRightSidebar"), QStyle::SP_ArrowRight, context_.toggleInfoBar);
    } else if (is(SessionToolbarItem::sessionControlButton)) {
        auto* control = new SessionControlToolbarItem(identifier, context_.dispatcher.session(),
                                                      context_.sessionManager, this);
        connect(control, &QAction::triggered, commands, [commands, control] {
            if (commands)
                commands->performSessionControlAction(control);
        });
        addAction(control);
        added = control;
    } else if (is(SessionToolbarItem::sidebarSeparatorSpacing)) {
        added = addWidget(new SidebarSeparatorSpacingToolbarItem(identifier));
    } else if (is(StandardToolbarItem::flexibleSpace)) {
        auto* space = new QWidget;
        space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        added = addWidget(space);
    } else if (is(StandardToolbarItem::sidebarTrackingSeparator)
               || is(StandardToolbarItem::inspectorTrackingSeparator)) {
        added = addSeparator();
    } else if (is(SessionToolbarItem::primaryActionsGroup)) {
        auto* group = new ToolbarItemGroup(identifier, QStringLiteral("Primary Actions"),
                                           ToolbarItemGroup::SelectionMode::momentary);
        auto* status = new QAction(QStringLiteral("View Statuses"));
        status->setObjectName(id(SessionToolbarItem::statusPanelButton));
        setToolbarImage(*status, QStringLiteral("ToolbarMore"), QStyle::SP_FileDialogInfoView);
        auto* compose = new QAction(QStringLiteral("Compose new request"));
        compose->setObjectName(id(SessionToolbarItem::composeButton));
        setToolbarImage(*compose, QStringLiteral("ToolbarCompose"), QStyle::SP_FileDialogNewFolder);
        group->setSubitems({status, compose});
        // Each is enabled once the application provides its window.
        status->setEnabled(bool(commands->services().showStatusPanel));
        compose->setEnabled(bool(commands->services().showComposer));
        group->action = [commands](QObject* sender) {
            if (commands)
                commands->performPrimaryAction(sender);
        };
        added = addWidget(group);
    } else if (is(SessionToolbarItem::searchBar)) {
        if (!context_.searchBarView)
            return false;
        context_.searchBarView->setAccessibleName(QStringLiteral("Search Bar"));
        added = addWidget(context_.searchBarView);
    } else if (is(SessionToolbarItem::contentTabsGroup)) {
        added = addWidget(new ContentTabsToolbarItem(identifier, context_.dispatcher, context_.selectedContentTab));
    } else if (is(SessionToolbarItem::listSelectionActionsGroup)) {
        added = addWidget(new ListSelectionActionsToolbarItem(identifier, context_.dispatcher,
                                                              context_.selectedContentTab, [commands](QObject* sender) {
                                                                  if (commands)
                                                                      commands->performListSelectionAction(sender);
                                                              }));
    } else {
        return false;
    }
    added->setObjectName(identifier);
    return true;
}

} // namespace vardun

#include "moc_SessionToolbar.cpp"
