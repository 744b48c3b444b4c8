#include "hosting/SessionToolbarItems.h"

#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "core/flows/Flow.h"
#include "foundation/widgets/Images.h"
#include "hosting/SessionWindowDispatcher.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace vardun {

void setToolbarImage(QAction& item, const QString& imageName, QStyle::StandardPixmap fallback)
{
    item.setProperty("imageName", imageName);
    if (const auto image = namedImage(imageName, item.text()))
        item.setIcon(image->icon);
    else
        item.setIcon(QApplication::style()->standardIcon(fallback));
}

// MARK: - ToolbarItemGroup

ToolbarItemGroup::ToolbarItemGroup(const QString& identifier, const QString& label, SelectionMode mode, QWidget* parent)
    : QWidget(parent), label_(label), mode_(mode)
{
    setObjectName(identifier);
    setAccessibleName(label);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void ToolbarItemGroup::setSubitems(const QList<QAction*>& subitems)
{
    qDeleteAll(buttons_);
    buttons_.clear();
    subitems_ = subitems;
    for (int index = 0; index < subitems_.size(); ++index) {
        QAction* item = subitems_[index];
        item->setParent(this);
        item->setCheckable(mode_ != SelectionMode::momentary);
        item->setEnabled(groupEnabled_);
        auto* button = new QToolButton(this);
        button->setDefaultAction(item);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        layout()->addWidget(button);
        buttons_.append(button);
        // `triggered` comes after a checkable action has toggled itself.
        connect(item, &QAction::triggered, this, [this, index] { subitemTriggered(index); });
    }
}

QToolButton* ToolbarItemGroup::buttonFor(const QAction* subitem) const
{
    const auto index = subitems_.indexOf(const_cast<QAction*>(subitem));
    return index < 0 ? nullptr : buttons_[index];
}

void ToolbarItemGroup::subitemTriggered(int index)
{
    selectedIndex_ = index;
    if (mode_ == SelectionMode::selectOne) {
        // A click on the selected segment keeps it selected.
        for (int other = 0; other < subitems_.size(); ++other)
            subitems_[other]->setChecked(other == index);
    }
    if (action)
        action(this);
    emit activated();
}

void ToolbarItemGroup::setSelectedIndex(int index)
{
    selectedIndex_ = index;
    if (mode_ == SelectionMode::selectOne) {
        for (int other = 0; other < subitems_.size(); ++other)
            subitems_[other]->setChecked(other == index);
    }
}

bool ToolbarItemGroup::isSelected(int index) const
{
    if (index < 0 || index >= subitems_.size())
        return false;
    return subitems_[index]->isChecked();
}

void ToolbarItemGroup::setSelected(bool selected, int index)
{
    if (index >= 0 && index < subitems_.size() && mode_ != SelectionMode::momentary)
        subitems_[index]->setChecked(selected);
}

void ToolbarItemGroup::setGroupEnabled(bool enabled)
{
    groupEnabled_ = enabled;
    setEnabled(enabled);
    for (QAction* item : subitems_)
        item->setEnabled(enabled);
}

// MARK: - ContentTabsToolbarItem

namespace {

QAction* plainItem(const QString& identifier, const QString& label, const QString& imageName,
                   QStyle::StandardPixmap fallback, const QString& toolTip = {})
{
    auto* item = new QAction(label);
    item->setObjectName(identifier);
    item->setToolTip(toolTip.isEmpty() ? label : toolTip);
    setToolbarImage(*item, imageName, fallback);
    return item;
}

bool showsFlowsTab(const SessionWindowDispatcher& dispatcher)
{
    const ContentAreaHandling* content = dispatcher.contentAreaHandler();
    return !content || content->selectedContentTab() == SessionContentTab::flows;
}

} // namespace

ContentTabsToolbarItem::ContentTabsToolbarItem(const QString& identifier, SessionWindowDispatcher& dispatcher,
                                               Publisher<SessionContentTab> selectedContentTab, QWidget* parent)
    : ToolbarItemGroup(identifier, QStringLiteral("Content View"), SelectionMode::selectOne, parent)
    , dispatcher_(dispatcher)
{
    setSubitems({
        plainItem(QString::fromLatin1(SessionToolbarItem::flowsContentTab), QStringLiteral("Flows"),
                  QStringLiteral("ToolbarList"), QStyle::SP_FileDialogListView),
        plainItem(QString::fromLatin1(SessionToolbarItem::galleryContentTab), QStringLiteral("Gallery"),
                  QStringLiteral("ToolbarGallery"), QStyle::SP_FileDialogContentsView),
        plainItem(QString::fromLatin1(SessionToolbarItem::overviewContentTab), QStringLiteral("Overview"),
                  QStringLiteral("ToolbarStat"), QStyle::SP_FileDialogDetailedView),
    });
    action = [this](QObject* sender) { selectContentTab(sender); };
    const ContentAreaHandling* content = dispatcher_.contentAreaHandler();
    setSelectedIndex(rawValue(content ? content->selectedContentTab() : SessionContentTab::flows));
    QPointer<ContentTabsToolbarItem> self(this);
    selectedContentTabSubscription_ = selectedContentTab.removeDuplicates().sink([self](const SessionContentTab& tab) {
        if (self)
            self->setSelectedIndex(rawValue(tab));
    });
}

void ContentTabsToolbarItem::selectContentTab(QObject*)
{
    const auto tab = sessionContentTab(selectedIndex());
    if (!tab)
        return;
    if (ContentAreaHandling* content = dispatcher_.contentAreaHandler())
        content->selectContentTab(*tab);
}

// MARK: - StarredToolbarItem

StarredToolbarItem::StarredToolbarItem(const QString& identifier, ToolbarItemGroup* itemGroup,
                                       std::shared_ptr<Session> session)
    : QAction(QStringLiteral("Star")), itemGroup_(itemGroup), session_(std::move(session))
{
    setObjectName(identifier);
    setToolbarImage(*this, QStringLiteral("ToolbarStar"), QStyle::SP_DialogYesButton);
}

void StarredToolbarItem::update()
{
    if (!itemGroup_)
        return;
    const auto flows = session_->selectedFlows().value();
    const bool allStarred = !flows.empty() && std::all_of(flows.begin(), flows.end(), [](const auto& flow) {
        return flow->isStarred();
    });
    setToolTip(allStarred ? QStringLiteral("Unstar the selected requests")
                          : QStringLiteral("Star the selected requests"));
    const auto index = itemGroup_->subitems().indexOf(this);
    if (index >= 0)
        itemGroup_->setSelected(itemGroup_->isGroupEnabled() && allStarred, static_cast<int>(index));
}

// MARK: - ListSelectionActionsToolbarItem

ListSelectionActionsToolbarItem::ListSelectionActionsToolbarItem(const QString& identifier,
                                                                 SessionWindowDispatcher& dispatcher,
                                                                 Publisher<SessionContentTab> selectedContentTab,
                                                                 std::function<void(QObject*)> action, QWidget* parent)
    : ToolbarItemGroup(identifier, QStringLiteral("List Actions"), SelectionMode::selectAny, parent)
    , dispatcher_(dispatcher)
{
    this->action = std::move(action);
    auto* star = new StarredToolbarItem(QString::fromLatin1(SessionToolbarItem::starredButton), this,
                                        dispatcher_.session());
    starredItem_ = star;
    setSubitems({star, plainItem(QString::fromLatin1(SessionToolbarItem::deleteButton), QStringLiteral("Delete"),
                                 QStringLiteral("ToolbarClear"), QStyle::SP_TrashIcon,
                                 QStringLiteral("Delete the selected requests"))});
    QPointer<ListSelectionActionsToolbarItem> self(this);
    subscriptions_.insert(selectedContentTab.removeDuplicates().sink([self](const SessionContentTab&) {
        if (self)
            self->update();
    }));
    subscriptions_.insert(
        dispatcher_.session()->selectedFlows().publisher().removeDuplicates().sink([self](const SharedFlowList&) {
            if (self)
                self->update();
        }));
    update();
}

void ListSelectionActionsToolbarItem::update()
{
    setGroupEnabled(showsFlowsTab(dispatcher_) && !dispatcher_.session()->selectedFlows().value().empty());
    if (starredItem_)
        starredItem_->update();
}

// MARK: - SessionControlToolbarItem

SessionControlToolbarItem::SessionControlToolbarItem(const QString& identifier, std::shared_ptr<Session> session,
                                                     SessionManager& sessionManager, QObject* parent)
    : QAction(parent), session_(std::move(session)), sessionManager_(sessionManager)
{
    setObjectName(identifier);
    QPointer<SessionControlToolbarItem> self(this);
    subscriptions_.insert(session_->recordingStatePublisher().sink([self](const bool&) {
        if (self)
            self->update();
    }));
    subscriptions_.insert(sessionManager_.activeSessionPublisher().sink([self](const std::shared_ptr<Session>&) {
        if (self)
            self->update();
    }));
    update();
}

void SessionControlToolbarItem::update()
{
    if (sessionManager_.activeSession() == session_) {
        setText(QStringLiteral("Start/Stop"));
        setToolTip(QStringLiteral("Toggle recording (hold down Alt to also turn the system proxy on or off)"));
        if (session_->isRecording())
            setToolbarImage(*this, QStringLiteral("ToolbarStop"), QStyle::SP_MediaStop);
        else
            setToolbarImage(*this, QStringLiteral("ToolbarStart"), QStyle::SP_MediaPlay);
    } else {
        setText(QStringLiteral("Resume"));
        setToolTip(QStringLiteral("Resume recording in this session"));
        setToolbarImage(*this, QStringLiteral("ToolbarResume"), QStyle::SP_MediaSeekForward);
    }
}

// MARK: - SidebarSeparatorSpacingToolbarItem

SidebarSeparatorSpacingToolbarItem::SidebarSeparatorSpacingToolbarItem(const QString& identifier, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(identifier);
    setFixedSize(4, 36);
}

// MARK: - Lookup

QObject* existingToolbarItem(const QToolBar& toolbar, const QString& identifier)
{
    const QList<QAction*> items = toolbar.actions();
    for (QAction* item : items) {
        if (item->objectName() == identifier)
            return item;
    }
    for (QAction* item : items) {
        if (auto* group = qobject_cast<ToolbarItemGroup*>(toolbar.widgetForAction(item))) {
            for (QAction* subitem : group->subitems()) {
                if (subitem->objectName() == identifier)
                    return subitem;
            }
        }
    }
    return nullptr;
}

QToolBar* toolbarOf(const QMainWindow* window)
{
    return window ? window->findChild<QToolBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void validateStarredToolbarItem(const QMainWindow* window)
{
    const QToolBar* toolbar = toolbarOf(window);
    if (!toolbar)
        return;
    QObject* item = existingToolbarItem(*toolbar, QString::fromLatin1(SessionToolbarItem::starredButton));
    if (auto* starred = qobject_cast<StarredToolbarItem*>(item))
        starred->validate();
}

QWidget* toolbarItemViewer(const QToolBar& toolbar, const QObject* item)
{
    const auto* action = qobject_cast<const QAction*>(item);
    if (!action)
        return nullptr;
    if (QWidget* viewer = toolbar.widgetForAction(const_cast<QAction*>(action)))
        return viewer;
    if (auto* group = qobject_cast<ToolbarItemGroup*>(action->parent()))
        return group->buttonFor(action);
    return nullptr;
}

} // namespace vardun

#include "moc_SessionToolbarItems.cpp"
