#pragma once

// The JSON tab's accessory in the message inspector's tab strip: the
// JSONPath query button and the value pane's editor-options button, then
// the accessory divider.

#include "inspectors/AccessoryControls.h"

#include <QToolButton>
#include <QWidget>

#include <functional>

class QMenu;

namespace vardun {

class StructuredInspectorAccessory final : public QWidget {
    Q_OBJECT

public:
    explicit StructuredInspectorAccessory(QWidget* parent = nullptr);

    QToolButton* queryButton() const { return queryButton_; }
    QToolButton* editorOptionsButton() const { return editorOptionsButton_; }
    const EditorOptionsMenuItems& editorOptions() const { return editorOptions_; }

    // What the inspector shows: the query button works while a body's tree
    // is there and is on while a query other than "" or "$" is in force;
    // the options button works while a node is selected.
    void setRootPresent(bool present);
    void setNodeSelected(bool selected);
    void setQueryExpression(const QString& expression);

    // A click on the query button goes to the query; with Alt it clears it.
    std::function<void()> onOpenQuery;
    std::function<void()> onClearQuery;

    QMenu* makeEditorOptionsMenu(QWidget* parent);

public slots:
    void jsonPathQueryButtonClicked();
    void editorOptionsButtonClicked(QObject* sender);
    void editorOptionsMenuItemClicked(QObject* sender);

private:
    QToolButton* queryButton_;
    QToolButton* editorOptionsButton_;
    EditorOptionsMenuItems editorOptions_;
    bool queryInForce_ = false;
};

} // namespace vardun
