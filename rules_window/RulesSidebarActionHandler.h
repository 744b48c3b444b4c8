#pragma once

// Every change of the rules library asked for in the sidebar: it asks for
// names, confirms, calls the displayed profile's store, drops the documents
// the change made stale, reloads the workspace and tells the sidebar what to
// select and which rule sets stay expanded. Each failure ends in one alert
// whose title names the operation; a request with nothing to act on beeps.
// Dialogs are sheets on the sidebar's window; without a window none shows
// (and a question counts as cancelled). The presenting view owns the
// handler: it goes with the sidebar, and so stops hearing requests made
// after its workspace has gone. Main thread only.

#include "foundation/widgets/RevealInFileManager.h"
#include "rules_window/RulesPrompter.h"
#include "rules_window/model/RulesOutlineViewModel.h"
#include "rules_window/model/RulesWorkspaceModel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QMimeData;

namespace vardun {

enum class RulesMoveConflictChoice { keepBoth, replace, cancel };

class RulesSidebarActionHandler final : public QObject {
    Q_OBJECT

public:
    using Items = std::vector<RulesOutlineItemPtr>;
    using ExpansionChange = std::function<QSet<QString>(QSet<QString>)>;

    // `presentingView` becomes the parent: the handler lives no longer than it.
    RulesSidebarActionHandler(RulesWorkspaceModel& workspace, RulesOutlineViewModel& viewModel,
                              QWidget* presentingView);

    // The drag type of sidebar items: the application's id + ".RulesOutlineItem".
    static QString pasteboardType();
    // The .toml files of a drag or the clipboard that may become rules (not
    // state.toml in any case, not hidden), in order.
    static QList<QUrl> ruleFileURLs(const QMimeData* data, bool skipHidden = true);

    // Called at the end of a change with the items to select.
    std::function<void(const QList<RulesOutlineItemID>&)> onSelectItems;
    // Applies a change to the remembered expanded rule sets of the profile.
    std::function<void(const ExpansionChange&)> onUpdateExpandedRuleSets = [](const ExpansionChange&) {};
    // How files are shown in the file manager (tests replace it).
    FileRevealer revealer = FileRevealer::system();

    void promptForNewRuleSet();
    void promptForNewRule(const RulesOutlineItemPtr& ruleSet);
    void promptToRenameRuleSet(const RulesOutlineItemPtr& ruleSet);
    void promptToRenameRule(const RulesOutlineItemPtr& rule);

    void createRuleSet(const QString& name);
    void createRule(const QString& name, const QString& ruleSetName);
    void renameRuleSet(const QString& from, const QString& to);
    void renameRule(const RuleIdentifier& rule, const QString& to);
    void duplicateRuleSet(const RulesOutlineItemPtr& ruleSet);
    void duplicateRule(const RulesOutlineItemPtr& rule);
    void setItemsEnabled(const Items& items, bool enabled);
    void showInFileManager(const Items& items);
    void copyItems(const Items& items);
    bool canPaste(const RulesOutlineItemPtr& item) const;
    void pasteRules(const RulesOutlineItemPtr& item);
    // Whether the files became rules (a refused or failed import did not).
    bool importRuleFiles(const QList<QUrl>& urls, const RulesOutlineItemPtr& item);

    // Drops: whether they were carried out. A negative index is the end.
    bool reorderRuleSets(const Items& items, qsizetype index);
    bool reorderRules(const Items& items, const RulesOutlineItemPtr& ruleSet, qsizetype index);
    bool moveRules(const Items& items, const RulesOutlineItemPtr& destination, std::optional<qsizetype> index);
    // Confirms, then moves rule sets and rules to the Trash; general rules
    // are left out.
    void deleteItems(const Items& items);
    void restoreGeneralRuleToDefault(const RulesOutlineItemPtr& item);

    // The delete confirmation's texts.
    static std::pair<QString, QString> deleteAlertTexts(const Items& ruleSets, const Items& rules,
                                                        bool hasUnsavedChanges);

private:
    QWidget* presentingWindow() const;
    void showError(const QString& title, const std::exception_ptr& error);
    RulesProfileStore& requireProfileStore() const;
    // The common end of a change once the store call succeeded.
    void finishChange(const QString& failureTitle, const ExpansionChange& expansion,
                      const std::vector<RuleDocumentPtr>& staleDocuments, const QList<RulesOutlineItemID>& select);
    bool runChange(const QString& failureTitle, const std::function<void()>& change);
    void promptForName(const RulesNamePrompt& prompt, std::function<void(const QString&)> run);
    bool importFiles(const QList<QUrl>& urls, const RulesOutlineItemPtr& ruleSet, const QString& failureTitle);
    RulesMoveConflictChoice askMoveConflictPolicy(const QString& destination, qsizetype conflicts,
                                                  const QString& conflictingRule, bool hasUnsavedChanges);
    bool confirmDiscardingChanges(const QString& title, const QString& message);
    void performDelete(const Items& ruleSets, const Items& rules, const std::vector<RuleDocumentPtr>& documents);
    void observeAddRuleRequests();

    RulesWorkspaceModel& workspace_;
    RulesOutlineViewModel& viewModel_;
    QPointer<QWidget> presentingView_;
};

} // namespace vardun
