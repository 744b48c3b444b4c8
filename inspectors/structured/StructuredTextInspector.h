#pragma once

// The JSON tab's value pane: the selected node as pretty-printed JSON in
// the code editor, following the tab's own wrap, guide and invisibles
// switches and the viewer's indent settings. A container is formatted on
// the thread pool (the root of a 10 MB body takes the engine over 100 ms):
// the text shown stays until the new one is built, and a build superseded
// by another node or a clear is dropped.

#include "core/flows/JSONNode.h"
#include "inspectors/BackgroundBuild.h"
#include "inspectors/TextInspector.h"

#include <memory>

namespace vardun {

class StructuredTextInspector final : public TextInspector {
    Q_OBJECT

public:
    // `recentsAutosaveName`: where the find field keeps its recent
    // searches; `alerts` (the editor's questions) outlives the view.
    StructuredTextInspector(const QString& recentsAutosaveName, AlertPresenter& alerts, QWidget* parent = nullptr);

    const std::shared_ptr<JSONNode>& node() const { return node_; }
    // Shows the node (none empties the pane).
    void setNode(std::shared_ptr<JSONNode> node);

    EditorOptions extraEditorOptions() const override;
    bool hasContent() const override { return node_ != nullptr; }
    void reloadContent() override;
    // Whether a node's text is being built off the main thread.
    bool isBuildingText() const { return build_.isRunning(); }

private:
    std::shared_ptr<JSONNode> node_;
    BackgroundBuild build_ {this};
};

} // namespace vardun
