#pragma once

// The "JSON" tab: a body that parses as JSON as an outline (left), the
// selected node's JSON (right), and a bar below with the pane switches, the
// selected node's path (a component clicked selects its node) and a
// JSONPath query field. A query replaces the
// outline by its result; "$" or nothing shows the whole body again, and a
// query that is invalid or finds nothing shows "Empty". A body that is not
// JSON shows the first line of the parser's error under a warning sign; a
// body the record limit cut says so instead (in the placeholder when what
// was recorded does not parse, else in a line above the outline).

#include "core/flows/JSONNode.h"
#include "inspectors/InspectorContexts.h"
#include "inspectors/InspectorPanesSplitView.h"
#include "inspectors/MessageInspection.h"
#include "inspectors/structured/StructuredInspectorAccessory.h"
#include "inspectors/structured/StructuredNodeViewController.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace vardun {

class AlertPresenter;
class JSONPathQueryField;
class StructuredEmptyPlaceholder;
class StructuredPathControl;
class StructuredValueInspector;

// The query of one JSON tab: the text typed, and the base path the field's
// Tab completion puts in front of it.
struct JSONPathQuery {
    QString basePath = QStringLiteral("$");
    QString expression;
};

// The state one JSON tab shares between its parts.
struct StructuredNodeState {
    struct Selection {
        std::shared_ptr<JSONNode> node;
        JSONOrigin origin = JSONOrigin::original;
    };
    std::shared_ptr<JSONNode> originalRootNode;
    std::optional<Selection> selection;
    // The last node selected in the whole tree, selected again when the
    // query is cleared.
    std::shared_ptr<JSONNode> selectedOriginalNode;
    JSONPathQuery query;

    // A selection in the whole tree becomes the last one there, and the
    // base path the path of its container: the node itself, else its
    // parent, else "$". One in a query's result changes nothing.
    void syncFromSelection();
    void reset() { *this = StructuredNodeState(); }
};

class StructuredInspector final : public QWidget, public MessageInspection {
    Q_OBJECT

public:
    enum class Tab { placeholder = 0, original = 1, queried = 2 };
    // The pause in typing after which a typed query runs.
    static constexpr int kQueryPause = 300;

    static std::unique_ptr<StructuredInspector> make(const MessageInspectionContext& context, AlertPresenter& alerts);
    // `alerts` (the value pane's editor questions) outlives the inspector.
    StructuredInspector(const MessageInspectionContext& context, AlertPresenter& alerts, QWidget* parent = nullptr);
    ~StructuredInspector() override;

    QWidget* view() override { return this; }
    QWidget* accessoryView() override;
    StructuredInspectorAccessory* accessory() const { return accessory_; }
    void reset() override;
    void clearContent() override {}
    void inspect(const std::shared_ptr<Message>& message) override;

    const StructuredNodeState& nodeState() const { return nodeState_; }
    Tab currentTab() const;
    StructuredNodeViewController* originalNodeViewController() const { return original_; }
    StructuredNodeViewController* queriedNodeViewController() const { return queried_; }
    // The outline shown; none while the placeholder is.
    StructuredNodeViewController* currentNodeViewController() const;
    StructuredValueInspector* valueInspector() const { return valueInspector_; }
    StructuredEmptyPlaceholder* placeholder() const { return placeholder_; }
    QLabel* placeholderLabel() const;
    // Above the outline of a cut body that parsed: the record limit's line.
    QLabel* cutNoticeLabel() const { return cutNoticeLabel_; }
    StructuredPathControl* pathControl() const { return pathControl_; }
    JSONPathQueryField* queryField() const { return queryField_; }
    InspectorPanesSplitView* splitter() const { return splitter_; }
    QToolButton* leftPaneButton() const { return leftPaneButton_; }
    QToolButton* rightPaneButton() const { return rightPaneButton_; }

    // Sets the query field's text, which applies the query.
    void setQuery(const QString& expression);
    // Hides or shows a pane; never both hidden: hiding one while the
    // other is hidden shows the other. Each pane's button is on while its
    // pane shows.
    void toggleLeftPane();
    void toggleRightPane();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updatePaneButtons();
    void showPlaceholder(const QString& error);
    void applyQuery(const QString& expression);
    void applyQueryField();
    void selectionChanged(JSONOrigin origin, std::shared_ptr<JSONNode> node);
    void syncFromSelection();

    MessageInspectionContext context_;
    StructuredNodeState nodeState_;
    QString appliedExpression_;
    InspectorPanesSplitView* splitter_;
    QStackedWidget* nodeTabs_;
    StructuredEmptyPlaceholder* placeholder_;
    StructuredNodeViewController* original_;
    StructuredNodeViewController* queried_;
    StructuredValueInspector* valueInspector_;
    QToolButton* leftPaneButton_;
    QToolButton* rightPaneButton_;
    StructuredPathControl* pathControl_;
    JSONPathQueryField* queryField_;
    QLabel* cutNoticeLabel_;
    QString cutNote_;
    QPointer<StructuredInspectorAccessory> accessory_; // Shown in the tab strip.
    void updateAccessory();
    QTimer queryPause_;
    bool queryTyped_ = false;
};

} // namespace vardun
