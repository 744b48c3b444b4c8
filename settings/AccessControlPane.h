#pragma once

#include "settings/model/AccessRules.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace vardun {

// The sheet in which a new access rule is typed.
class AddAccessRuleSheet : public QDialog {
    Q_OBJECT
public:
    AddAccessRuleSheet(std::function<void(const AccessControlEntry&)> onSubmit, QWidget* parent = nullptr);

    AddAccessRuleModel& model() { return model_; }
    // "Create": hands the rule over while the address is valid.
    bool create();

private:
    void showValidation();

    AddAccessRuleModel model_;
    std::function<void(const AccessControlEntry&)> onSubmit_;
    QLineEdit* network_ = nullptr;
    QPushButton* create_ = nullptr;
};

// The Access Control pane: the rules for clients of other machines, in
// order, and the decision when none matches. Rules show normalised
// (trimmed, lower-cased, one per address) and are stored so only when the
// user edits them; entries this build cannot match show greyed and are kept.
class AccessControlPane : public QWidget {
    Q_OBJECT
public:
    explicit AccessControlPane(QWidget* parent = nullptr);

    void openAddRuleSheet();
    AddAccessRuleSheet* addRuleSheet() const { return sheet_.data(); }
    void submit(const AccessControlEntry& entry);
    // Rows dragged: the rules at `rows` go before `destination`, both
    // offsets in the list shown before the move.
    void moveRules(QList<int> rows, int destination);
    void setSheetRunnerForTesting(std::function<void(QDialog*)> run) { runSheet_ = std::move(run); }

private:
    void showRules();

    QVBoxLayout* rows_ = nullptr;
    QStackedLayout* listStack_ = nullptr;
    QComboBox* defaultDecision_ = nullptr;
    QPointer<AddAccessRuleSheet> sheet_;
    std::function<void(QDialog*)> runSheet_;
};

} // namespace vardun
