#pragma once

// The right-hand side of the rules window: exactly one of the editor (one
// general rule or rule), the rule set's details with "Add Rule", a summary
// of several selected items, or "No Selection". It keeps the workspace's
// current document in step: the document shown in the editor is current,
// any other pane clears it. Panes are made on first use and kept.

#include "rules_window/EditViewController.h"
#include "rules_window/model/RulesDetailViewModels.h"
#include "rules_window/model/RulesFileFindings.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QPushButton;

namespace vardun {

// The rule set's name, its rule count and "Add Rule", which asks the
// sidebar's actions for a new rule in it.
class RuleSetDetailsViewController final : public QWidget {
    Q_OBJECT

public:
    explicit RuleSetDetailsViewController(QWidget* parent = nullptr);
    RuleSetDetailsViewModel& model() { return model_; }
    void update(const RulesOutlineItemPtr& ruleSet);
    QPushButton* addRuleButton() const { return addRuleButton_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* countLabel() const { return countLabel_; }
    // "This rule set is disabled: …", shown only then.
    QLabel* stateLabel() const { return stateLabel_; }

private:
    void refresh();

    RuleSetDetailsViewModel model_;
    QLabel* nameLabel_;
    QLabel* countLabel_;
    QLabel* stateLabel_;
    QPushButton* addRuleButton_;
};

class MultiSelectionDetailsViewController final : public QWidget {
    Q_OBJECT

public:
    explicit MultiSelectionDetailsViewController(QWidget* parent = nullptr);
    MultiSelectionDetailsViewModel& model() { return model_; }
    void update(const std::vector<RulesOutlineItemPtr>& items) { model_.update(items); }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* summaryLabel() const { return summaryLabel_; }

private:
    void refresh();

    MultiSelectionDetailsViewModel model_;
    QLabel* titleLabel_;
    QLabel* summaryLabel_;
};

class PlaceholderViewController final : public QWidget {
    Q_OBJECT

public:
    explicit PlaceholderViewController(QWidget* parent = nullptr);
};

// What the rules check found in the file being edited, above the editor: the
// engine skips such a file, and the bar says why, place by place.
class RulesFindingsBar final : public QFrame {
    Q_OBJECT

public:
    explicit RulesFindingsBar(QWidget* parent = nullptr);
    // Hidden while there is nothing to show.
    void setFindings(const std::vector<RulesFileFinding>& findings);
    const std::vector<RulesFileFinding>& findings() const { return findings_; }
    QLabel* titleLabel() const { return titleLabel_; }
    // One per finding: its place ("Ln 10, Col 8", empty where unknown) and its message.
    std::vector<std::pair<QLabel*, QLabel*>> rows() const;

private:
    std::vector<RulesFileFinding> findings_;
    QLabel* titleLabel_;
    QWidget* rowsWidget_;
};

class RulesDetailViewController final : public QWidget {
    Q_OBJECT

public:
    // `workspace` and `alerts` (the editor's questions) outlive the view.
    RulesDetailViewController(RulesWorkspaceModel& workspace, AlertPresenter& alerts, QWidget* parent = nullptr);

    // "editor", "ruleSetDetails", "multiSelectionDetails" or "placeholder".
    QString selectedPaneIdentifier() const;
    EditViewController* editViewController();
    RuleSetDetailsViewController* ruleSetDetailsViewController();
    MultiSelectionDetailsViewController* multiSelectionDetailsViewController();

    void showPlaceholder();
    // Opens the item's document and shows it; a failure shows the
    // placeholder and "Unable to Open Rule".
    void showEditor(const RulesOutlineItemPtr& item);
    void showRuleSetDetails(const RulesOutlineItemPtr& item);
    void showMultiSelectionDetails(const std::vector<RulesOutlineItemPtr>& items);
    // Only while the editor is the pane shown.
    void refreshEditorIfSelected();
    void saveEditorIfSelected();
    // The edited document's draft takes the editor's text now, with every
    // change notice already arrived (see EditViewController::syncDraftFromEditor).
    void syncEditorDraft();
    // Whether the editor may hold text its document's draft has not taken:
    // then fetchEditorDraft() asks it first.
    bool editorHasUnreportedEdits() const;
    // `done` runs once, on a later turn of the event loop, with the draft
    // up to the editor's text; at once when there is no editor.
    void fetchEditorDraft(std::function<void()> done);
    // The check's latest findings, for the file in the editor.
    void updateFindings(const RulesFileFindings& findings);
    RulesFindingsBar* findingsBar() const { return findingsBar_; }

private:
    void select(const QString& identifier, QWidget* pane);

    RulesWorkspaceModel& workspace_;
    AlertPresenter& alerts_;
    QStackedWidget* tabView_;
    RulesFindingsBar* findingsBar_;
    std::optional<RulesOutlineItemID> editedItem_; // while the editor shows its file
    std::map<QString, QWidget*> panes_;
    QPointer<EditViewController> editViewController_;
    QPointer<RuleSetDetailsViewController> ruleSetDetailsViewController_;
    QPointer<MultiSelectionDetailsViewController> multiSelectionDetailsViewController_;
    QPointer<PlaceholderViewController> placeholderViewController_;
};

} // namespace vardun
