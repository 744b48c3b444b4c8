#pragma once

// The info bar page for one selected flow: a stack of collapsible sections
// (General, Payload Size, Timing, WebSocket) built once. Each section keeps
// its expanded or collapsed state from one flow to the next and across
// being hidden; nothing of it is stored. Main thread only.

#include "info_bar/StackItem.h"
#include "info_bar/StackItemHeaderViewController.h"
#include "hosting/InfoBarPages.h"
#include "ui_common/WindowServices.h"

#include <QWidget>

#include <memory>
#include <vector>

class QVBoxLayout;

namespace vardun {

class FlowOverviewViewController final : public QWidget, public FlowInspection {
    Q_OBJECT

public:
    struct StackItemContainer {
        StackItemHeaderViewController::State state = StackItemHeaderViewController::State::on;
        StackItemCategory category;
        StackItemHeaderViewController* header;
        StackItemBodyViewController* body;
    };

    // The windows it opens get `services`.
    explicit FlowOverviewViewController(const WindowServices& services, QWidget* parent = nullptr);

    QWidget* viewController() override { return this; }
    void reset() override;
    void inspect(const std::vector<std::shared_ptr<Flow>>& flows) override;

    const std::vector<std::shared_ptr<StackItemContainer>>& stackItems() const { return stackItems_; }
    const std::shared_ptr<Flow>& flow() const { return flow_; }
    // The section of a category (every category has one).
    StackItemBodyViewController* body(StackItemCategory category) const;
    StackItemContainer* item(StackItemCategory category) const;
    // Expands a collapsed section and collapses an expanded one.
    void toggle(StackItemContainer& item);

private:
    void addStackItem(StackItemBodyViewController* body, bool showsSeparator);
    static void applyState(StackItemContainer& item);

    QVBoxLayout* stackView_;
    std::vector<std::shared_ptr<StackItemContainer>> stackItems_;
    std::shared_ptr<Flow> flow_;
};

} // namespace vardun
