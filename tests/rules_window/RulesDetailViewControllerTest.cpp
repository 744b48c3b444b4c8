// The rules window's right-hand side over a real folder and the real editor
// page: which pane shows, the current document kept in step, the rule set's
// "Add Rule" request, and a document that cannot be opened.

#include "rules_window/RulesDetailViewController.h"
#include "rules_window/model/RulesOutlineViewModel.h"
#include "tests/rules_window/RulesWindowTestSupport.h"
#include "tests/support/EditorRenderer.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace vardun {
namespace {

namespace fs = std::filesystem;
using ID = RulesOutlineItemID;
using testing::RulesRoot;

class RulesDetailViewControllerTest : public ::testing::Test {
protected:
    RulesRoot root;
    fs::path profile = root.makeProfile(QStringLiteral("P"));
    RulesWorkspaceModel workspace {root.libraryStore(), root.remover()};
    RulesOutlineViewModel outline {workspace.documentStore()};
    testing::ScriptedPrompter prompter;
    testing::ContinuingAlerts alerts;
    QWidget window;
    RulesDetailViewController* detail = nullptr;
    QStringList currents;
    AnyCancellable subscription;

    void SetUp() override
    {
        testing::keepEditorRendererRunning();
        workspace.reload();
        outline.rebuild(workspace.snapshot().profile);
        detail = new RulesDetailViewController(workspace, alerts, &window);
        window.resize(700, 500);
        detail->resize(700, 500);
        window.show();
        bool first = true;
        subscription = workspace.currentDocuments().sink([this, first](const RuleDocumentPtr& document) mutable {
            if (!std::exchange(first, false))
                currents.append(document ? persistentString(document->itemID) : QStringLiteral("none"));
        });
    }
    RulesOutlineItemPtr item(const ID& id) { return outline.item(id); }
};

const ID kDetailWelcome = ID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")});

TEST_F(RulesDetailViewControllerTest, TheEditorShowsOneFileAndMakesItCurrent)
{
    EXPECT_EQ(detail->selectedPaneIdentifier(), QStringLiteral("placeholder"));
    detail->showEditor(item(kDetailWelcome));
    EXPECT_EQ(detail->selectedPaneIdentifier(), QStringLiteral("editor"));
    ASSERT_TRUE(workspace.currentDocument());
    EXPECT_EQ(detail->editViewController()->editingDocument(), workspace.currentDocument());
    detail->showEditor(item(kDetailWelcome));
    EXPECT_EQ(currents, QStringList {"rule:Examples/Welcome"}) << "the same document publishes nothing";

    detail->showPlaceholder();
    detail->showPlaceholder();
    EXPECT_EQ(currents, (QStringList {"rule:Examples/Welcome", "none"}));
    detail->showEditor(item(kDetailWelcome));
    EXPECT_EQ(currents.last(), QStringLiteral("rule:Examples/Welcome")) << "reopened from the store";
}

TEST_F(RulesDetailViewControllerTest, AFileThatCannotBeOpenedShowsThePlaceholderAndSaysSo)
{
    detail->showEditor(item(kDetailWelcome));
    fs::remove(profile / "logging.toml");
    testing::ScopedLogCapture log;
    detail->showEditor(item(ID::generalRule(RulesGeneralRuleID::logging)));
    EXPECT_EQ(detail->selectedPaneIdentifier(), QStringLiteral("placeholder"));
    EXPECT_FALSE(workspace.currentDocument());
    ASSERT_EQ(prompter.messages(), QStringList {"Unable to Open Rule"});
    EXPECT_TRUE(prompter.alerts[0].informativeText.startsWith(QStringLiteral("Rule document does not exist at: ")));
}

TEST_F(RulesDetailViewControllerTest, TheRuleSetPaneCountsItsRulesAndAsksForANewOne)
{
    workspace.profileStore()->setItemsEnabled({}, {}, {RuleIdentifier {"Examples", "Welcome"}}, false);
    workspace.reload();
    outline.rebuild(workspace.snapshot().profile);
    detail->showRuleSetDetails(item(ID::ruleSet(QStringLiteral("Examples"))));
    auto* pane = detail->ruleSetDetailsViewController();
    EXPECT_EQ(detail->selectedPaneIdentifier(), QStringLiteral("ruleSetDetails"));
    EXPECT_EQ(pane->nameLabel()->text(), QStringLiteral("Examples"));
    EXPECT_EQ(pane->countLabel()->text(), QStringLiteral("1 Rule in this set (1 Disabled)"));
    EXPECT_FALSE(pane->stateLabel()->isVisibleTo(detail));

    // A set that is off says so under its count.
    workspace.profileStore()->setItemsEnabled({}, {QStringLiteral("Examples")}, {}, false);
    workspace.reload();
    outline.rebuild(workspace.snapshot().profile);
    detail->showRuleSetDetails(item(ID::ruleSet(QStringLiteral("Examples"))));
    EXPECT_EQ(pane->countLabel()->text(), QStringLiteral("1 Rule in this set (1 Disabled)"));
    EXPECT_TRUE(pane->stateLabel()->isVisibleTo(detail));
    EXPECT_EQ(pane->stateLabel()->text(), QStringLiteral("This rule set is disabled: none of its rules apply."));

    QVariantMap posted;
    QObject::connect(&RulesNotificationCenter::shared(), &RulesNotificationCenter::posted, detail,
                     [&](const QString& name, const QVariantMap& userInfo) {
                         if (name == QLatin1String("OSTRulesAddRuleRequested"))
                             posted = userInfo;
                     });
    pane->addRuleButton()->click();
    EXPECT_EQ(posted, (QVariantMap {{QStringLiteral("RulesAddRuleRuleSetNameKey"), QStringLiteral("Examples")}}));
}

TEST_F(RulesDetailViewControllerTest, SeveralItemsShowTheirSummaryAndClearTheCurrentDocument)
{
    detail->showEditor(item(kDetailWelcome));
    detail->showMultiSelectionDetails({item(ID::ruleSet(QStringLiteral("Examples"))), item(kDetailWelcome)});
    EXPECT_EQ(detail->selectedPaneIdentifier(), QStringLiteral("multiSelectionDetails"));
    EXPECT_EQ(detail->multiSelectionDetailsViewController()->titleLabel()->text(), QStringLiteral("2 Items Selected"));
    EXPECT_EQ(detail->multiSelectionDetailsViewController()->summaryLabel()->text(),
              QStringLiteral("1 Rule Set \u2022 1 Rule"));
    EXPECT_FALSE(workspace.currentDocument());
}

TEST_F(RulesDetailViewControllerTest, SaveAndRefreshReachTheEditorOnlyWhileItShows)
{
    detail->showEditor(item(kDetailWelcome));
    const auto document = workspace.currentDocument();
    document->updateDraftText(QStringLiteral("edited = 1\n"));
    detail->editViewController()->showDocument(document);
    detail->showRuleSetDetails(item(ID::ruleSet(QStringLiteral("Examples"))));
    detail->saveEditorIfSelected();
    EXPECT_NE(RulesRoot::read(profile / "Examples/Welcome.toml"), "edited = 1\n");
    detail->showEditor(item(kDetailWelcome));
    detail->saveEditorIfSelected();
    ASSERT_TRUE(
        testing::spinUntil([&] { return !detail->editViewController()->isSavePending(); }, std::chrono::seconds(60)));
    EXPECT_EQ(RulesRoot::read(profile / "Examples/Welcome.toml"), "edited = 1\n");
}

TEST_F(RulesDetailViewControllerTest, ModelsDroppedBeforeAnyFileShowedMakeTheEditor)
{
    workspace.onRemoveEditorModels({QStringLiteral("m")});
    EXPECT_EQ(detail->selectedPaneIdentifier(), QStringLiteral("placeholder"));
    EXPECT_TRUE(detail->editViewController()->modelContentGenerations().isEmpty());
}

} // namespace
} // namespace vardun
