#include "session_window/FlowDetailController.h"

#include "foundation/widgets/Images.h"
#include "hosting/InspectorChoice.h"

#include <QEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace vardun {

namespace {

// Stands in for an inspector the states make nothing for: its label, centred.
class InspectorPlaceholder final : public PrimaryInspection {
public:
    explicit InspectorPlaceholder(const QString& title)
    {
        view_->textField()->setText(title);
        QFont font = view_->textField()->font();
        font.setPointSize(13);
        font.setWeight(QFont::DemiBold);
        view_->textField()->setFont(font);
        view_->textField()->setForegroundRole(QPalette::PlaceholderText);
    }
    QWidget* view() override { return view_.get(); }
    void reset() override {}
    void inspect(const std::vector<std::shared_ptr<Flow>>&) override {}

private:
    std::unique_ptr<EmptyStateViewController> view_ = std::make_unique<EmptyStateViewController>();
};

class PlaceholderInspectorStates final : public PrimaryInspectorFactory {
public:
    std::unique_ptr<PrimaryInspection> makePrimaryInspector(const QString& identifier, InspectorLayoutSurface) override
    {
        const QString title = inspectorRepresentation(identifier);
        if (title.isEmpty())
            return nullptr;
        return std::make_unique<InspectorPlaceholder>(title);
    }
};

} // namespace

FlowNoSelectionPlaceholderController::FlowNoSelectionPlaceholderController(QWidget* parent)
    : EmptyStateViewController(parent)
{
    setStackSpacing(0);
    tintImage();
    QFont font = textField()->font();
    font.setPointSize(13);
    font.setWeight(QFont::DemiBold);
    textField()->setFont(font);
    textField()->setForegroundRole(QPalette::PlaceholderText);
    textField()->setText(QStringLiteral("No Selection"));
}

void FlowNoSelectionPlaceholderController::changeEvent(QEvent* event)
{
    EmptyStateViewController::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tintImage();
}

void FlowNoSelectionPlaceholderController::tintImage()
{
    const std::optional<Image> image = namedImage(QStringLiteral("NoSelection"), QStringLiteral("No Selection"));
    if (!image)
        return;
    imageView()->setPixmap(tinted(image->icon, palette().color(QPalette::WindowText)).pixmap(64, 64));
    imageView()->setAccessibleName(image->accessibilityDescription);
}

FlowDetailController::FlowDetailController(std::shared_ptr<PrimaryInspectorFactory> inspectorStates, QWidget* parent)
    : QWidget(parent)
    , inspectorStates_(inspectorStates ? std::move(inspectorStates) : std::make_shared<PlaceholderInspectorStates>())
    , tabView_(new QStackedWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabView_);

    auto* placeholder = new FlowNoSelectionPlaceholderController;
    tabView_->addWidget(placeholder);
    tabItems_.push_back({QString::fromLatin1(InspectorIdentifiers::noSelection), placeholder, nullptr});
    tabView_->setCurrentIndex(0);
}

// The inspections own their views: take each out of the tab view before
// its inspection deletes it.
FlowDetailController::~FlowDetailController()
{
    for (TabItem& item : tabItems_) {
        if (item.inspector) {
            tabView_->removeWidget(item.view);
            item.view->setParent(nullptr);
        }
    }
}

FlowDetailController::TabItem* FlowDetailController::tabItem(const QString& identifier)
{
    for (TabItem& item : tabItems_) {
        if (item.identifier == identifier)
            return &item;
    }
    return nullptr;
}

void FlowDetailController::setSelectedFlows(SharedFlowList flows)
{
    selectedFlows_ = std::move(flows);
    for (const QString& identifier : std::as_const(activeInspectors_)) {
        if (TabItem* item = tabItem(identifier); item && item->inspector)
            item->inspector->reset();
    }
    activeInspectors_.clear();
}

void FlowDetailController::displayInspector(const std::optional<QString>& inspectorIdentifier)
{
    if (!inspectorIdentifier) {
        selectTabItem(QString::fromLatin1(InspectorIdentifiers::noSelection));
        return;
    }
    const QString& identifier = *inspectorIdentifier;
    if (!tabItem(identifier)) {
        std::unique_ptr<PrimaryInspection> inspector = inspectorStates_->makePrimaryInspector(
            identifier, InspectorLayoutSurface::mainWindow);
        // An identifier the states make nothing for shows its label.
        if (!inspector)
            inspector = PlaceholderInspectorStates().makePrimaryInspector(identifier,
                                                                          InspectorLayoutSurface::mainWindow);
        if (!inspector)
            qFatal("No inspector found for indenfier: %s", qPrintable(identifier));
        QWidget* view = inspector->view();
        tabView_->addWidget(view);
        tabItems_.push_back({identifier, view, std::move(inspector)});
    }
    selectTabItem(identifier);
    if (activeInspectors_.contains(identifier))
        return;
    if (TabItem* item = tabItem(identifier); item->inspector) {
        item->inspector->inspect(selectedFlows_.vector());
        activeInspectors_.insert(identifier);
    }
}

bool FlowDetailController::selectTabItem(const QString& identifier)
{
    TabItem* item = tabItem(identifier);
    if (!item)
        return false;
    tabView_->setCurrentWidget(item->view);
    return true;
}

PrimaryInspection* FlowDetailController::shownInspection()
{
    TabItem* item = tabItem(selectedTabItemIdentifier());
    return item ? item->inspector.get() : nullptr;
}

QString FlowDetailController::selectedTabItemIdentifier() const
{
    for (const TabItem& item : tabItems_) {
        if (item.view == tabView_->currentWidget())
            return item.identifier;
    }
    return {};
}

} // namespace vardun

#include "moc_FlowDetailController.cpp"
