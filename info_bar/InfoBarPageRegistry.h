#pragma once

// The info bar's pages: the one-flow overview, and the empty gallery,
// multi-flow and session overview pages.

#include "hosting/InfoBarPages.h"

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
// (noSelection included). The application hands it to every session
// window (SessionWindowController::services().makeInfoBarPage).
std::unique_ptr<FlowInspection> makeInfoBarPage(const InfoBarPageIdentifier& identifier);

} // namespace vardun
