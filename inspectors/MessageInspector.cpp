#include "inspectors/MessageInspector.h"

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "foundation/widgets/SystemBeep.h"
#include "foundation/widgets/Windows.h"
#include "inspectors/BodyFiles.h"
#include "inspectors/InspectorRegistry.h"
#include "inspectors/InspectorStates.h"
#include "inspectors/MessageNavigationBarController.h"
#include "inspectors/MessageTabType.h"

#include <QBoxLayout>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>

#include <utility>

namespace vardun {

MessageInspector::MessageInspector(const PrimaryInspectionContext& context, InspectorStates& inspectorStates,
                                   MessageInspectorLayoutMode layoutMode, QWidget* parent)
    : QWidget(parent)
    , inspectorStates_(inspectorStates)
    , topLevelContext_(context)
    , messageLayoutMode_(layoutMode)
    , navigationBarController_(new MessageNavigationBarController)
    , tabView_(new QStackedWidget)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    navigationBarController_->setFixedHeight(30);
    layout->addWidget(navigationBarController_);
    layout->addWidget(tabView_, 1);

    connect(navigationBarController_->categoryButton(), &QToolButton::clicked, this,
            &MessageInspector::categoryButtonClicked);
    navigationBarController_->setDelegate(this);
}

// The inspections own their views: take each out of the tab view (and the
// accessory out of the strip) before its inspection deletes it.
MessageInspector::~MessageInspector()
{
    removeAccessoryView();
    messageAvailabilitySubscription_.reset();
    messageBodyAvailabilitySubscription_.reset();
    for (TabItem& item : tabItems_) {
        if (item.inspection) {
            tabView_->removeWidget(item.view);
            item.view->setParent(nullptr);
        }
    }
}

std::optional<Publisher<std::shared_ptr<Message>>> MessageInspector::messagePublisher(const Flow&) const
{
    return std::nullopt;
}

std::unique_ptr<MessageInspection> MessageInspector::makeTabInspector(const InspectorIdentifier& identifier,
                                                                      const MessageInspectionContext& context) const
{
    return inspectorStates_.makeMessageInspector(identifier, context);
}

bool MessageInspector::tabRequiresBody(const InspectorIdentifier& identifier) const
{
    return requiresBody(identifier);
}

bool MessageInspector::offersTab(const InspectorIdentifier& identifier) const
{
    return identifier == InspectorIdentifier::messageHeaders() || messageInspectorClass(identifier);
}

QList<NavigationItem> MessageInspector::currentNavigationItems() const
{
    const std::shared_ptr<Message> shown = currentMessage();
    QList<NavigationItem> items = shown ? navigationItems(*shown) : defaultNavigationItems();
    items.removeIf([this](const NavigationItem& item) {
        const std::optional<InspectorIdentifier> identifier = inspectorIdentifier(item);
        return !identifier || !offersTab(*identifier);
    });
    // A separator with no tab after it separates nothing.
    if (items.size() > 1 && inspectorIdentifier(items.last()) == InspectorIdentifier::messageSeparator())
        items.removeLast();
    return items;
}

MessageInspectorDisplayCoordinator& MessageInspector::displayCoordinator()
{
    if (!displayCoordinator_)
        displayCoordinator_ = std::make_unique<MessageInspectorDisplayCoordinator>(inspectorSelection());
    return *displayCoordinator_;
}

std::shared_ptr<Message> MessageInspector::currentMessage() const
{
    return flow_ ? message(*flow_) : nullptr;
}

std::optional<ResourceType> MessageInspector::currentResourceType() const
{
    const std::shared_ptr<Message> shown = currentMessage();
    return shown ? tabResourceType(*shown) : std::nullopt;
}

void MessageInspector::inspect(const std::vector<std::shared_ptr<Flow>>& flows)
{
    flow_ = flows.empty() ? nullptr : flows.front();
    subscribeToMessageAvailability();
    updateDisplay(MessageInspectorDisplayEvent::messageChanged());
}

void MessageInspector::reset()
{
    flow_.reset();
    messageAvailabilitySubscription_.reset();
    messageBodyAvailabilitySubscription_.reset();
    MessageInspectorDisplayCoordinator& coordinator = displayCoordinator();
    coordinator.selectedInspector.reset();
    resetInspectors(std::exchange(coordinator.activeInspectors, {}));
}

void MessageInspector::updateDisplay(const MessageInspectorDisplayEvent& event)
{
    const QList<NavigationItem> items = currentNavigationItems();
    const std::optional<ResourceType> resourceType = currentResourceType();
    std::optional<MessageInspectorDisplayCoordinator::Answer> answer = displayCoordinator().operations(event, items,
                                                                                                       resourceType);
    if (!answer)
        return;
    resetInspectors(answer->inspectorsToReset);
    for (const MessageInspectorDisplayOperation& operation : answer->operations) {
        switch (operation.kind) {
        case MessageInspectorDisplayOperation::Kind::setNavigationItems:
            navigationBarController_->setItems(operation.navigationItems, QVariant(operation.inspector.rawValue()));
            break;
        case MessageInspectorDisplayOperation::Kind::displayInspector:
            displayInspector(operation.inspector, operation.forceInspection);
            break;
        }
    }
}

void MessageInspector::displayInspector(const InspectorIdentifier& identifier, bool forceInspection)
{
    removeAccessoryView();
    if (!tabItem(identifier)) {
        std::unique_ptr<MessageInspection> inspection = makeTabInspector(identifier, inspectionContext(identifier));
        // A tab whose class is not there (yet) shows an empty view.
        QWidget* view = inspection ? inspection->view() : new QWidget;
        tabView_->addWidget(view);
        tabItems_.push_back({identifier, view, std::move(inspection)});
    }
    TabItem* item = tabItem(identifier);
    if (item->inspection) {
        if (QWidget* accessory = item->inspection->accessoryView()) {
            auto* container = navigationBarController_->accessoryViewContainer();
            static_cast<QBoxLayout*>(container->layout())->addWidget(accessory, 0, Qt::AlignVCenter);
            accessory->show();
            accessoryView_ = accessory;
        }
    }
    tabView_->setCurrentWidget(item->view);

    MessageInspectorDisplayCoordinator& coordinator = displayCoordinator();
    if (forceInspection)
        coordinator.activeInspectors.remove(identifier);
    if (coordinator.activeInspectors.contains(identifier))
        return;
    if (!flow_ || !item->inspection)
        return;
    const std::shared_ptr<Message> shown = message(*flow_);
    if (!shown) {
        item->inspection->clearContent();
        return;
    }
    if (tabRequiresBody(identifier) && !shown->isCompleted()) {
        subscribeToBodyAvailability();
        item->inspection->clearContent();
        return;
    }
    item->inspection->inspect(shown);
    coordinator.activeInspectors.insert(identifier);
}

void MessageInspector::resetInspectors(const QSet<InspectorIdentifier>& identifiers)
{
    for (const InspectorIdentifier& identifier : identifiers) {
        if (MessageInspection* inspection = existingInspector(identifier))
            inspection->reset();
    }
}

void MessageInspector::removeAccessoryView()
{
    QWidget* container = navigationBarController_->accessoryViewContainer();
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        container->layout()->removeWidget(child);
        child->hide();
        child->setParent(nullptr);
    }
    accessoryView_ = nullptr;
}

void MessageInspector::revealBody()
{
    using I = InspectorIdentifier;
    const QString shown = selectedTabItemIdentifier();
    if (shown != I::messageHeaders().rawValue() && shown != I::requestCookies().rawValue()
        && shown != I::responseCookies().rawValue())
        return;
    const QList<NavigationItem>& items = navigationBarController_->items();
    auto offered = [&items](const I& identifier) -> const NavigationItem* {
        for (const NavigationItem& item : items) {
            if (item.identifier() == QVariant(identifier.rawValue()))
                return &item;
        }
        return nullptr;
    };
    const std::optional<ResourceType> type = currentResourceType();
    const NavigationItem* body = nullptr;
    for (const I& candidate :
         {type ? preferredInspector(*type) : I::messageText(), I::messageText(), I::messageHex()}) {
        if (candidate != I::messageHeaders() && (body = offered(candidate)))
            break;
    }
    if (!body)
        return;
    const NavigationItem item = *body;
    navigationBarController_->setSelectedItem(item.identifier());
    navigationControlControllerDidSelect(*navigationBarController_, item);
}

void MessageInspector::navigationControlControllerDidSelect(NavigationControlController&, const NavigationItem& item)
{
    const std::optional<InspectorIdentifier> identifier = inspectorIdentifier(item);
    if (!identifier)
        return;
    inspectorSelection().rememberInspector(identifier, currentResourceType());
    updateDisplay(MessageInspectorDisplayEvent::userSelected(*identifier));
}

void MessageInspector::subscribeToMessageAvailability()
{
    if (!flow_ || message(*flow_))
        return;
    std::optional<Publisher<std::shared_ptr<Message>>> publisher = messagePublisher(*flow_);
    if (!publisher)
        return;
    QPointer<MessageInspector> self(this);
    std::weak_ptr<Flow> awaited = flow_;
    messageAvailabilitySubscription_ = publisher->sink([self, awaited](const std::shared_ptr<Message>&) {
        if (!self)
            return;
        const std::shared_ptr<Flow> flow = awaited.lock();
        if (!flow || self->flow_ != flow)
            return;
        self->messageAvailabilitySubscription_.reset();
        self->updateDisplay(MessageInspectorDisplayEvent::messageBecameAvailable());
    });
}

void MessageInspector::subscribeToBodyAvailability()
{
    if (!flow_ || messageBodyAvailabilitySubscription_)
        return;
    const std::shared_ptr<Message> shown = message(*flow_);
    if (!shown)
        return;
    QPointer<MessageInspector> self(this);
    std::weak_ptr<Flow> awaitedFlow = flow_;
    std::weak_ptr<Message> awaitedMessage = shown;
    messageBodyAvailabilitySubscription_ = shown->completionPublisher().sink(
        [self, awaitedFlow, awaitedMessage](const std::monostate&) {
            if (!self)
                return;
            const std::shared_ptr<Flow> flow = awaitedFlow.lock();
            const std::shared_ptr<Message> completed = awaitedMessage.lock();
            if (!flow || !completed || self->flow_ != flow || self->message(*flow) != completed)
                return;
            self->messageBodyAvailabilitySubscription_.reset();
            const TabItem* selected = self->selectedTabItem();
            if (selected && selected->inspection && self->tabRequiresBody(selected->identifier))
                self->updateDisplay(MessageInspectorDisplayEvent::bodyBecameAvailable());
        });
}

MessageInspector::TabItem* MessageInspector::tabItem(const InspectorIdentifier& identifier)
{
    for (TabItem& item : tabItems_) {
        if (item.identifier == identifier)
            return &item;
    }
    return nullptr;
}

const MessageInspector::TabItem* MessageInspector::tabItem(const InspectorIdentifier& identifier) const
{
    return const_cast<MessageInspector*>(this)->tabItem(identifier);
}

const MessageInspector::TabItem* MessageInspector::selectedTabItem() const
{
    for (const TabItem& item : tabItems_) {
        if (item.view == tabView_->currentWidget())
            return &item;
    }
    return nullptr;
}

QString MessageInspector::selectedTabItemIdentifier() const
{
    const TabItem* item = selectedTabItem();
    return item ? item->identifier.rawValue() : QString();
}

MessageInspection* MessageInspector::existingInspector(const InspectorIdentifier& identifier) const
{
    const TabItem* item = tabItem(identifier);
    return item ? item->inspection.get() : nullptr;
}

// MARK: - Category menu

std::unique_ptr<QMenu> MessageInspector::makeCategoryMenu()
{
    const std::shared_ptr<Message> shown = currentMessage();
    if (!shown)
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    // The small system font: 11 points where the system font has 13.
    QFont font = menu->font();
    font.setPointSizeF(font.pointSizeF() * 11 / 13);
    menu->setFont(font);

    QMenu* exportMenu = menu->addMenu(QStringLiteral("Export"));
    QAction* exportItem = exportMenu->addAction(messageName() + QStringLiteral(" Body"));
    exportItem->setEnabled(!shown->body().isEmpty());
    std::weak_ptr<Message> exported = shown;
    connect(exportItem, &QAction::triggered, this, [this, exported] {
        if (const std::shared_ptr<Message> message = exported.lock())
            exportBody(message);
        else
            systemBeep();
    });

    menu->addSeparator();
    menu->addSection(QStringLiteral("View as"));
    const std::optional<ResourceType> override = shown->resourceTypeUserOverride();
    for (ResourceType type : viewAsResourceTypes(*shown)) {
        QAction* item = menu->addAction(description(type));
        item->setCheckable(true);
        item->setChecked(override == type);
        connect(item, &QAction::triggered, this, [this, type] { viewAsResourceType(type); });
    }
    return menu;
}

void MessageInspector::categoryButtonClicked()
{
    std::unique_ptr<QMenu> menu = makeCategoryMenu();
    if (!menu) {
        systemBeep();
        return;
    }
    QToolButton* button = navigationBarController_->categoryButton();
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(button->mapToGlobal(QPoint(-6, button->height() + 6)));
}

void MessageInspector::exportBody(const std::shared_ptr<Message>& message)
{
    if (!message || isWindow()) {
        systemBeep();
        return;
    }
    // The panel stands over the tab the body is in, and goes with it.
    saveBody(inspectorStates_.alerts(), BodySaveItem {message, message->suggestedFilename()}, windowOf(this));
}

void MessageInspector::viewAsResourceType(ResourceType type)
{
    const std::shared_ptr<Message> shown = currentMessage();
    if (!shown) {
        systemBeep();
        return;
    }
    const bool wasChosen = shown->resourceTypeUserOverride() == type;
    shown->setResourceTypeUserOverride(wasChosen ? std::nullopt : std::optional<ResourceType>(type));
    const std::optional<ResourceType> tabType = tabResourceType(*shown);
    if (!tabType) {
        updateDisplay(MessageInspectorDisplayEvent::resourceTypeChanged(std::nullopt));
        return;
    }
    const InspectorIdentifier preferred = preferredInspector(*tabType);
    inspectorSelection().rememberInspector(preferred, tabType);
    updateDisplay(MessageInspectorDisplayEvent::resourceTypeChanged(preferred));
}

} // namespace vardun

#include "moc_MessageInspector.cpp"
