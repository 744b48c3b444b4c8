#include "inspectors/structured/StructuredValueInspector.h"

#include "inspectors/structured/StructuredPlaceholders.h"
#include "inspectors/structured/StructuredTextInspector.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace vardun {

StructuredValueInspector::StructuredValueInspector(const QString& recentsAutosaveName, AlertPresenter& alerts,
                                                   QWidget* parent)
    : QWidget(parent)
    , tabs_(new QStackedWidget(this))
    , noSelectionPlaceholder_(new StructuredNoSelectionPlaceholder)
    , textInspector_(new StructuredTextInspector(recentsAutosaveName, alerts))
{
    setObjectName(QStringLiteral("StructuredValueInspector"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    tabs_->addWidget(noSelectionPlaceholder_);
    tabs_->addWidget(textInspector_);
    tabs_->setCurrentIndex(static_cast<int>(Tab::noSelection));
}

StructuredValueInspector::Tab StructuredValueInspector::currentTab() const
{
    return static_cast<Tab>(tabs_->currentIndex());
}

void StructuredValueInspector::setSelection(std::shared_ptr<JSONNode> node, JSONOrigin origin)
{
    if (node == selectedNode_ && (!node || origin == selectedOrigin_))
        return;
    selectedNode_ = std::move(node);
    selectedOrigin_ = origin;
    if (!selectedNode_) {
        tabs_->setCurrentIndex(static_cast<int>(Tab::noSelection));
        return;
    }
    tabs_->setCurrentIndex(static_cast<int>(Tab::text));
    textInspector_->setNode(selectedNode_);
}

void StructuredValueInspector::reset()
{
    selectedNode_.reset();
    textInspector_->setNode(nullptr);
    tabs_->setCurrentIndex(static_cast<int>(Tab::noSelection));
}

} // namespace vardun

#include "moc_StructuredValueInspector.cpp"
