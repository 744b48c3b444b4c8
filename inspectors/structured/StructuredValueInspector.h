#pragma once

// The JSON tab's value pane: "No Selection" while no node is selected (the
// text pane keeps its last node and text behind it), else the selected
// node's JSON in the text pane. The same selection again (the same node
// from the same outline) changes nothing, so the text is not formatted
// again.

#include "core/flows/JSONNode.h"
#include "inspectors/structured/StructuredNodeViewController.h"

#include <QWidget>

#include <memory>

class QStackedWidget;

namespace vardun {

class AlertPresenter;
class StructuredNoSelectionPlaceholder;
class StructuredTextInspector;

class StructuredValueInspector final : public QWidget {
    Q_OBJECT

public:
    enum class Tab { noSelection = 0, text = 1 };

    // `recentsAutosaveName`: where the text pane's find field keeps its
    // recent searches; `alerts` (the editor's questions) outlives the pane.
    StructuredValueInspector(const QString& recentsAutosaveName, AlertPresenter& alerts, QWidget* parent = nullptr);

    StructuredTextInspector* textInspector() const { return textInspector_; }
    StructuredNoSelectionPlaceholder* noSelectionPlaceholder() const { return noSelectionPlaceholder_; }
    Tab currentTab() const;

    // The tab's selection: a node and the outline it was selected in; none
    // without a node.
    void setSelection(std::shared_ptr<JSONNode> node, JSONOrigin origin);
    // Forgets the node and its text; the placeholder shows.
    void reset();

private:
    QStackedWidget* tabs_;
    StructuredNoSelectionPlaceholder* noSelectionPlaceholder_;
    StructuredTextInspector* textInspector_;
    std::shared_ptr<JSONNode> selectedNode_;
    JSONOrigin selectedOrigin_ = JSONOrigin::original;
};

} // namespace vardun
