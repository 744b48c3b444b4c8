#include "ui_common/NavigationControlBar.h"

namespace vardun {

bool isEqualIdentifier(const QVariant& identifier, const QVariant& other)
{
    return identifier.isValid() && other.isValid() && identifier.metaType() == other.metaType() && identifier == other;
}

NavigationControlController::NavigationControlController(QWidget* parent) : QWidget(parent) {}

NavigationControlController::~NavigationControlController() = default;

void NavigationControlController::setNavigationControl(BaseSegmentedControl* control)
{
    Q_ASSERT(control);
    QObject::disconnect(clickConnection_);
    navigationControl_ = control;
    if (!control)
        return;
    clickConnection_ = connect(control, &BaseSegmentedControl::clicked, this,
                               &NavigationControlController::navigationControlClicked);
    setItems({}, QVariant());
}

void NavigationControlController::setItems(const QList<NavigationItem>& items, const QVariant& selectedIdentifier)
{
    items_ = items;
    if (items_.isEmpty()) {
        clear();
        return;
    }
    itemsDidChange(indexOfIdentifier(selectedIdentifier));
}

void NavigationControlController::setSelectedItem(const QVariant& identifier)
{
    const int index = indexOfIdentifier(identifier);
    if (navigationControl_)
        navigationControl_->setSelectedSegment(index);
    if (index >= 0)
        selectedItem_ = items_[index];
    else
        selectedItem_.reset();
}

void NavigationControlController::adjustNavigationControl()
{
    if (navigationControl_)
        navigationControl_->sizeToFit();
}

void NavigationControlController::navigationControlClicked()
{
    if (!navigationControl_)
        return;
    const int index = navigationControl_->selectedSegment();
    if (index < 0 || index >= items_.size())
        return;
    const NavigationItem item = items_[index];
    if (selectedItem_ && *selectedItem_ == item)
        return;
    selectedItem_ = item;
    if (auto* delegate = delegate_.get())
        delegate->navigationControlControllerDidSelect(*this, item);
}

void NavigationControlController::clear()
{
    if (navigationControl_) {
        navigationControl_->setSegmentCount(0);
        navigationControl_->setSelectedSegment(-1);
    }
    items_.clear();
    selectedItem_.reset();
    adjustNavigationControl();
}

void NavigationControlController::itemsDidChange(int selectedIndex)
{
    if (navigationControl_) {
        navigationControl_->setSegmentCount(static_cast<int>(items_.size()));
        navigationControl_->setSelectedSegment(selectedIndex);
    }
    if (selectedIndex >= 0 && selectedIndex < items_.size())
        selectedItem_ = items_[selectedIndex];
    else
        selectedItem_.reset();
    if (navigationControl_) {
        for (int i = 0; i < items_.size(); ++i)
            navigationControl_->setLabelForSegment(items_[i].title(), i);
    }
    adjustNavigationControl();
}

int NavigationControlController::indexOfIdentifier(const QVariant& identifier) const
{
    for (int i = 0; i < items_.size(); ++i) {
        if (isEqualIdentifier(items_[i].identifier(), identifier))
            return i;
    }
    return -1;
}

} // namespace vardun

#include "moc_NavigationControlBar.cpp"
