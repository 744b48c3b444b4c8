#pragma once

// The JSON tab's path bar: one component per node from the root of the
// selected node's tree down to that node, titled with the node's key
// literal (array elements in a monospaced font). A click on a component
// asks for its node (onClickPathNode); its context menu's "Copy Path"
// copies that node's JSONPath. Components that do not fit are left out
// from the root's end, the selected node's stays. Never takes the focus.

#include "core/flows/JSONNode.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace vardun {

class StructuredPathControl final : public QWidget {
    Q_OBJECT

public:
    explicit StructuredPathControl(QWidget* parent = nullptr);

    // The path to `node`; none empties the bar.
    void setNode(const std::shared_ptr<JSONNode>& node);
    const std::vector<std::shared_ptr<JSONNode>>& componentNodes() const { return nodes_; }
    QToolButton* componentButton(int index) const;
    // The selected node's JSONPath; empty without one.
    QString pathText() const;

    // "Copy Path" for the component at `index`. Owned by the caller.
    QMenu* makeComponentMenu(int index);
    // The JSONPath of the component's node to the clipboard.
    void copyPath(int index) const;

    std::function<void(const std::shared_ptr<JSONNode>&)> onClickPathNode;

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitComponents();
    void styleComponents();

    QHBoxLayout* row_;
    std::vector<std::shared_ptr<JSONNode>> nodes_;
    std::vector<QToolButton*> buttons_;
    std::vector<QLabel*> separators_;
    QLabel* elision_;
};

} // namespace vardun
