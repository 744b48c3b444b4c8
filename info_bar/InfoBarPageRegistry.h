#pragma once

// The info bar's pages: the one-flow overview, and the empty gallery,
// multi-flow and session overview pages.

#include "hosting/InfoBarPages.h"
#include "ui_common/WindowServices.h"

#include <QWidget>

#include <memory>

namespace vardun {

// A page that shows an empty view and keeps nothing.
class EmptyInfoBarPage final : public QWidget, public FlowInspection {
public:
    explicit EmptyInfoBarPage(QWidget* parent = nullptr) : QWidget(parent) {}
    QWidget* viewController() override { return this; }
    void reset() override {}
    void inspect(const std::vector<std::shared_ptr<Flow>>&) override {}
};

// A new page for a registered identifier; nothing for the others
// (noSelection included). The windows a page opens get `services`. The
// application hands it to every session window
// (SessionWindowServices::makeInfoBarPage).
std::unique_ptr<FlowInspection> makeInfoBarPage(const InfoBarPageIdentifier& identifier,
                                                const WindowServices& services);

} // namespace vardun
