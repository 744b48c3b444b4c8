#include "info_bar/FlowOverviewViewController.h"

#include "info_bar/GeneralSectionController.h"
#include "info_bar/PayloadSizeSectionController.h"
#include "info_bar/TimingSectionController.h"
#include "info_bar/WebSocketSectionController.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace vardun {

FlowOverviewViewController::FlowOverviewViewController(const WindowServices& services, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("OverviewView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* stack = new QWidget(scroll);
    stack->setAutoFillBackground(false);
    stackView_ = new QVBoxLayout(stack);
    stackView_->setContentsMargins(0, 8, 0, 8);
    stackView_->setSpacing(0);
    stackView_->addStretch(1);
    scroll->setWidget(stack);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    addStackItem(new GeneralSectionController(services), false);
    addStackItem(new PayloadSizeSectionController, true);
    addStackItem(new TimingSectionController, true);
    addStackItem(new WebSocketSectionController, true);
}

void FlowOverviewViewController::addStackItem(StackItemBodyViewController* body, bool showsSeparator)
{
    auto* header = new StackItemHeaderViewController(showsSeparator);
    header->setTitle(body->sectionTitle());
    auto item = std::make_shared<StackItemContainer>(
        StackItemContainer {StackItemHeaderViewController::State::on, body->category(), header, body});
    std::weak_ptr<StackItemContainer> weakItem = item;
    header->disclose = [this, weakItem] {
        if (auto strong = weakItem.lock())
            toggle(*strong);
    };
    connect(body, &StackItemBodyViewController::sectionTitleChanged, header,
            [header, body] { header->setTitle(body->sectionTitle()); });
    // Before the stretch that keeps the sections at the top.
    stackView_->insertWidget(stackView_->count() - 1, header);
    stackView_->insertWidget(stackView_->count() - 1, body);
    applyState(*item);
    stackItems_.push_back(std::move(item));
}

void FlowOverviewViewController::applyState(StackItemContainer& item)
{
    if (item.state == StackItemHeaderViewController::State::on)
        item.body->expand();
    else
        item.body->collapse();
    item.header->updateDisclosure(item.state);
}

void FlowOverviewViewController::toggle(StackItemContainer& item)
{
    item.state = item.state == StackItemHeaderViewController::State::on ? StackItemHeaderViewController::State::off
                                                                        : StackItemHeaderViewController::State::on;
    applyState(item);
}

StackItemBodyViewController* FlowOverviewViewController::body(StackItemCategory category) const
{
    auto* found = item(category);
    return found ? found->body : nullptr;
}

FlowOverviewViewController::StackItemContainer* FlowOverviewViewController::item(StackItemCategory category) const
{
    for (const auto& item : stackItems_) {
        if (item->category == category)
            return item.get();
    }
    return nullptr;
}

void FlowOverviewViewController::inspect(const std::vector<std::shared_ptr<Flow>>& flows)
{
    // The host gives exactly one flow; with none there is nothing to show.
    if (flows.empty() || !flows.front())
        return;
    flow_ = flows.front();
    for (const auto& item : stackItems_) {
        item->header->setTitle(item->body->sectionTitle());
        const std::optional<bool> display = item->body->shouldDisplay(*flow_);
        if (display == false) {
            item->body->reset();
            item->header->setVisible(false);
            item->body->setVisible(false);
            continue;
        }
        if (display == true && item->header->isHidden()) {
            item->header->setVisible(true);
            applyState(*item);
        }
        item->body->present(flow_);
    }
}

void FlowOverviewViewController::reset()
{
    flow_.reset();
    for (const auto& item : stackItems_)
        item->body->reset();
}

} // namespace vardun

#include "moc_FlowOverviewViewController.cpp"
