// The rules sidebar over a real rules folder: restoring expansion, selection
// and scroll position after reloads and profile switches, what it remembers
// per profile, unsaved marks, context menus and commands, drag and drop.

#include "foundation/widgets/SystemBeep.h"
#include "rules/RulesFileTransaction.h"
#include "rules/RulesStateFiles.h"
#include "rules_window/RulesSidebarController.h"
#include "rules_window/model/RulesSidebarMemory.h"
#include "tests/platform/ScratchDesktop.h"
#include "tests/rules_window/RulesWindowTestSupport.h"
#include "tests/support/Pixels.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace vardun {
namespace {

namespace fs = std::filesystem;
using ID = RulesOutlineItemID;
using testing::RulesRoot;

class RecordingSidebarDelegate final : public QObject, public RulesSidebarControllerDelegate {
public:
    void sidebarSelectionDidChange(const std::vector<RulesOutlineItemPtr>& items) override
    {
        QStringList titles;
        for (const auto& item : items)
            titles.append(item->title);
        reports.append(titles.join(QLatin1Char(',')));
    }
    QStringList reports;
};

class RulesSidebarControllerTest : public ::testing::Test {
protected:
    RulesRoot root;
    RulesWorkspaceModel workspace {root.libraryStore(), root.remover()};
    RulesOutlineViewModel outline {workspace.documentStore()};
    testing::ScriptedPrompter prompter;
    QWidget window;
    RulesSidebarController* sidebar = nullptr;
    RecordingSidebarDelegate delegate;
    AnyCancellable rebuilds;
    int beeps = 0;

    void SetUp() override
    {
        setSystemBeepForTesting([this] { ++beeps; });
        QGuiApplication::clipboard()->clear(); // no rule files to paste
        root.makeProfile(QStringLiteral("P"));
        // Each rule's text names its rule set, so that a moved rule is told
        // from one that stayed.
        for (const std::string set : {"A", "B", "C"}) {
            RulesRoot::replace(root.profile("P") / set / "one.toml", "one = \"" + set + "\"\n");
            RulesRoot::replace(root.profile("P") / set / "two.toml", "two = \"" + set + "\"\n");
        }
        sidebar = new RulesSidebarController(workspace, outline, &window);
        sidebar->setDelegate(&delegate);
        sidebar->actionHandler()->revealer = {[](const QStringList&) { return true; }, {}};
        rebuilds = workspace.snapshots().sink([this](const RulesWorkspaceSnapshot& snapshot) {
            outline.rebuild(snapshot.profile);
            sidebar->profilePickerController()->reloadProfiles();
        });
        window.resize(260, 600);
        sidebar->resize(260, 600);
        window.show();
    }
    void TearDown() override
    {
        setSystemBeepForTesting({});
        RulesSidebarMemory::expandedRuleSetsKey().reset();
        RulesSidebarMemory::selectedItemKey().reset();
    }

    RulesSidebarOutlineView& view() { return *sidebar->outlineView(); }
    QModelIndex index(const ID& id) { return view().itemModel()->indexOf(id); }
    static ID set(const char* name) { return ID::ruleSet(QString::fromUtf8(name)); }
    static ID rule(const char* ruleSet, const char* name)
    {
        return ID::rule({QString::fromUtf8(ruleSet), QString::fromUtf8(name)});
    }
    void select(std::initializer_list<ID> ids)
    {
        QItemSelection selection;
        for (const ID& id : ids)
            selection.select(index(id), index(id));
        view().selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QStringList selectedTitles()
    {
        QStringList titles;
        for (const auto& item : view().selectedOutlineItems())
            titles.append(item->title);
        return titles;
    }
    QStringList menuTitles(QMenu* menu)
    {
        QStringList titles;
        if (!menu)
            return titles;
        for (QAction* action : menu->actions())
            titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        delete menu;
        return titles;
    }
    void reload(std::optional<QString> profile = std::nullopt) { workspace.reload(profile); }
    // A right-click on the row as the user makes it: the menu that opens, if any.
    QMenu* rightClick(const QModelIndex& row)
    {
        const QPoint at = view().visualRect(row).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view().viewport()->mapToGlobal(at));
        QApplication::sendEvent(view().viewport(), &event);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    // Chooses the item by a click, so that the menu closes before it acts.
    static void choose(QMenu& menu, const QString& title)
    {
        for (QAction* action : menu.actions()) {
            if (action->text() == title) {
                QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
                return;
            }
        }
        ADD_FAILURE() << "no item " << title.toStdString();
        menu.close();
    }
    // A drop as the outline gets it from a drag (which offers a copy only):
    // entering, moving over `at` in the viewport, dropping; whether the drop
    // was taken.
    bool drop(const QMimeData& data, QPoint at)
    {
        QWidget* viewport = view().viewport();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(viewport, &leave);
            return false;
        }
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        dropped.ignore();
        QApplication::sendEvent(viewport, &dropped);
        return dropped.isAccepted();
    }
    QPoint on(const QModelIndex& row) { return view().visualRect(row).center(); }
    QPoint above(const QModelIndex& row) { return view().visualRect(row).topLeft() + QPoint(40, 1); }
    // A rule file outside the rules folder on the clipboard.
    void copyRuleFile(const testing::TemporaryDirectory& outside, const char* name)
    {
        RulesRoot::replace(outside.path() / name, "pasted = 1\n");
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(pathText(outside.path() / name))});
        QGuiApplication::clipboard()->setMimeData(data);
    }
};

TEST_F(RulesSidebarControllerTest, TheFirstLoadShowsBothCategoriesExpandedAndRuleSetsAsRemembered)
{
    RulesSidebarMemory::storeExpandedRuleSets(QStringLiteral("P"), {QStringLiteral("B")});
    reload();
    const auto* model = view().itemModel();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_TRUE(view().isExpanded(model->index(0, 0)));
    EXPECT_TRUE(view().isExpanded(model->index(1, 0)));
    EXPECT_FALSE(view().isExpanded(index(set("A"))));
    EXPECT_TRUE(view().isExpanded(index(set("B"))));
    EXPECT_EQ(delegate.reports, QStringList {""}) << "one report, at the end";
}

TEST_F(RulesSidebarControllerTest, AReloadOfTheSameProfileKeepsTheSelection)
{
    reload();
    select({set("A"), set("C")});
    delegate.reports.clear();
    RulesRoot::replace(root.profile("P") / "A" / "three.toml", "three = 3\n");
    reload();
    EXPECT_EQ(selectedTitles(), (QStringList {"A", "C"}));
    EXPECT_EQ(delegate.reports, QStringList {"A,C"});
}

TEST_F(RulesSidebarControllerTest, TheRememberedItemStandsInForAnEmptySelection)
{
    reload();
    select({set("B")});
    EXPECT_EQ(RulesSidebarMemory::selectedItem(QStringLiteral("P")), QStringLiteral("ruleSet:B"));
    view().selectionModel()->clearSelection();
    RulesSidebarMemory::storeSelectedItem(QStringLiteral("P"), QStringLiteral("ruleSet:C"));
    RulesRoot::replace(root.profile("P") / "A" / "three.toml", "three = 3\n");
    reload();
    EXPECT_EQ(selectedTitles(), QStringList {"C"});
}

TEST_F(RulesSidebarControllerTest, ASwitchShowsTheOtherProfilesRememberedState)
{
    root.makeProfile(QStringLiteral("Q"));
    RulesSidebarMemory::storeSelectedItem(QStringLiteral("Q"), QStringLiteral("general:logging"));
    RulesSidebarMemory::storeExpandedRuleSets(QStringLiteral("Q"), {QStringLiteral("Examples")});
    reload(QStringLiteral("P"));
    select({set("A")});
    reload(QStringLiteral("Q"));
    EXPECT_EQ(selectedTitles(), QStringList {"Logging"});
    EXPECT_TRUE(view().isExpanded(index(set("Examples"))));
    reload(QStringLiteral("P"));
    EXPECT_EQ(selectedTitles(), QStringList {"A"});
}

TEST_F(RulesSidebarControllerTest, ARememberedRuleInACollapsedRuleSetIsNotSelectedButAPendingOneIs)
{
    RulesSidebarMemory::storeSelectedItem(QStringLiteral("P"), QStringLiteral("rule:A/one"));
    reload();
    EXPECT_TRUE(selectedTitles().isEmpty());

    sidebar->selectItems({rule("B", "new")});
    EXPECT_TRUE(selectedTitles().isEmpty()) << "not there yet";
    sidebar->selectItems({});
    RulesRoot::replace(root.profile("P") / "B" / "new.toml", "n = 1\n");
    reload();
    EXPECT_EQ(selectedTitles(), QStringList {"new"});
    EXPECT_TRUE(view().isExpanded(index(set("B"))));
    EXPECT_EQ(RulesSidebarMemory::expandedRuleSets(QStringLiteral("P")), QSet<QString> {"B"});
}

TEST_F(RulesSidebarControllerTest, OnlyASingleSelectionIsRemembered)
{
    reload();
    view().expand(index(set("A")));
    select({rule("A", "one")});
    EXPECT_EQ(RulesSidebarMemory::selectedItem(QStringLiteral("P")), QStringLiteral("rule:A/one"));
    select({rule("A", "one"), rule("A", "two")});
    EXPECT_FALSE(RulesSidebarMemory::selectedItem(QStringLiteral("P")));
}

TEST_F(RulesSidebarControllerTest, ExpansionIsRememberedSortedAndCategoriesAreNot)
{
    reload();
    view().expand(index(set("B")));
    view().expand(index(set("A")));
    EXPECT_EQ(RulesSidebarMemory::expandedRuleSetsKey().get().at(QStringLiteral("P")), (QStringList {"A", "B"}));
    view().collapse(index(set("A")));
    view().collapse(index(set("B")));
    EXPECT_TRUE(RulesSidebarMemory::expandedRuleSetsKey().get().empty());
    view().collapse(view().itemModel()->index(0, 0));
    EXPECT_TRUE(RulesSidebarMemory::expandedRuleSetsKey().get().empty());
    reload(QStringLiteral("P"));
    RulesRoot::replace(root.profile("P") / "A" / "three.toml", "three = 3\n");
    reload();
    EXPECT_TRUE(view().isExpanded(view().itemModel()->index(0, 0))) << "a restore expands every category";
}

TEST_F(RulesSidebarControllerTest, ARowShowsItsDocumentsUnsavedChanges)
{
    reload();
    const auto document = workspace.openDocument(rule("A", "one"));
    EXPECT_FALSE(index(rule("A", "one")).data(RulesSidebarItemModel::unsavedRole).toBool());
    document->updateDraftText(QStringLiteral("edited"));
    EXPECT_TRUE(index(rule("A", "one")).data(RulesSidebarItemModel::unsavedRole).toBool());
    workspace.saveDocuments({{document, false}});
    EXPECT_FALSE(index(rule("A", "one")).data(RulesSidebarItemModel::unsavedRole).toBool());
}

// A rule set turned off from its menu takes its rules with it: none of them
// is drawn as active any more, and turned on again they are, by their own
// switches.
TEST_F(RulesSidebarControllerTest, TheRulesOfADisabledRuleSetAreDrawnAsNotActive)
{
    reload();
    workspace.profileStore()->setItemsEnabled({}, {}, {RuleIdentifier {"A", "two"}}, false);
    reload();
    view().expand(index(set("A")));
    const auto drawn = [&](const ID& id) {
        return index(id).data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
    };
    const QImage active = rulesItemIcon({QStringLiteral("RuleDoc"), {}}).pixmap(16, 16).toImage();
    const QImage inactive = rulesItemIcon({QStringLiteral("RuleDocDisabled"), {}}).pixmap(16, 16).toImage();
    ASSERT_NE(active, inactive);
    struct Step {
        const char* choice;
        bool one; // whether "one" is drawn active; "two" is off by itself
    };
    for (const Step& step : {Step {"Disable", false}, Step {"Enable", true}}) {
        SCOPED_TRACE(step.choice);
        QMenu* menu = rightClick(index(set("A")));
        ASSERT_TRUE(menu);
        choose(*menu, QString::fromLatin1(step.choice));
        EXPECT_EQ(drawn(rule("A", "one")), step.one ? active : inactive);
        EXPECT_EQ(drawn(rule("A", "two")), inactive);
        EXPECT_EQ(drawn(rule("B", "one")), active) << "another set is untouched";
    }
}

// Rows of a window in the background are drawn at half their opacity, as
// the session sidebar's are: each pixel halfway between what the front
// window draws and the sidebar's own background; whole again in front.
TEST_F(RulesSidebarControllerTest, AnInactiveWindowsRowsAreDrawnAtHalfOpacity)
{
    reload();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // A category row and an item row, in the window's picture.
    std::vector<QRect> rows;
    for (const QModelIndex& row : {view().itemModel()->index(0, 0), index(set("A"))}) {
        const QRect at = view().visualRect(row);
        ASSERT_TRUE(at.isValid());
        rows.emplace_back(view().viewport()->mapTo(&window, QPoint(0, at.top())),
                          QSize(view().viewport()->width(), at.height()));
    }
    const auto picture = [this] { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QImage front = picture();

    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QImage back;
    ASSERT_TRUE(testing::spinUntil([&] { return (back = picture()) != front; })) << "the rows recede";
    EXPECT_TRUE(testing::drawnAtHalfOpacity(front, back, rows));

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(testing::spinUntil([&] {
        return testing::picturesOf(picture(), rows) == testing::picturesOf(front, rows);
    })) << "whole again in front";
}

TEST_F(RulesSidebarControllerTest, ANewRuleGoesIntoTheOneSelectedRuleSet)
{
    reload();
    view().expand(index(set("A")));
    EXPECT_FALSE(sidebar->ruleSetForNewRule());
    select({rule("A", "one")});
    ASSERT_TRUE(sidebar->ruleSetForNewRule());
    EXPECT_EQ(sidebar->ruleSetForNewRule()->title, QStringLiteral("A"));
    select({set("B")});
    EXPECT_EQ(sidebar->ruleSetForNewRule()->title, QStringLiteral("B"));
    select({set("A"), set("B")});
    EXPECT_FALSE(sidebar->ruleSetForNewRule());
    select({ID::generalRule(RulesGeneralRuleID::logging)});
    EXPECT_FALSE(sidebar->ruleSetForNewRule());
}

// Show in Folder picked in a row's menu with no file manager to show the
// item, on a desktop that cannot open its folder either: the failure is
// told over the window, as every failed launch is.
TEST_F(RulesSidebarControllerTest, ShowInFolderThatTheDesktopCannotOpenIsTold)
{
    testing::FakeXdgEmail tools;
    tools.installFailingXdgOpen();
    testing::ScopedEnv path("PATH", tools.path());
    sidebar->actionHandler()->revealer = {[](const QStringList&) { return false; }, FileRevealer::system().openFolder};
    reload();
    QMenu* menu = rightClick(index(set("B")));
    ASSERT_NE(menu, nullptr);
    choose(*menu, QStringLiteral("Show in Folder"));
    ASSERT_TRUE(testing::spinUntil([&] { return !prompter.alerts.empty(); })) << "the failure was not told";
    const QString folder = QString::fromStdString(root.profile("P").string());
    EXPECT_EQ(prompter.alerts[0].messageText, QStringLiteral("“%1” could not be opened.").arg(folder));
    EXPECT_TRUE(prompter.alerts[0].informativeText.startsWith(
        QStringLiteral("The desktop could not open the folder: set a file manager as the default for folders")))
        << prompter.alerts[0].informativeText.toStdString();
    EXPECT_EQ(prompter.alerts[0].style, AlertStyle::warning);
    EXPECT_EQ(prompter.windows[0], window.window());
}

TEST_F(RulesSidebarControllerTest, ContextMenusOfferWhatTheirItemsAllow)
{
    reload();
    view().expand(index(set("A")));
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(index(set("B")))),
              (QStringList {"Show in Folder", "-", "New Rule…", "New Rule Set…", "-", "Disable", "Rename…", "-", "Copy",
                            "Duplicate", "Delete"}));

    workspace.profileStore()->setItemsEnabled({}, {}, {RuleIdentifier {"A", "two"}}, false);
    RulesRoot::replace(root.profile("P") / "A" / "three.toml", "three = 3\n");
    reload();
    select({rule("A", "one"), rule("A", "two"), rule("A", "three")});
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(index(rule("A", "two")))),
              (QStringList {"Show 3 Items in Folder", "-", "New Rule…", "-", "Enable 3 Items", "Disable 3 Items", "-",
                            "Copy 3 Items", "Delete 3 Items"}));

    select({ID::generalRule(RulesGeneralRuleID::logging), set("B"), rule("A", "one")});
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(index(rule("A", "one")))).last(), QStringLiteral("Delete 2 Items"));
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(index(set("C"))))[0], QStringLiteral("Show in Folder"))
        << "a row outside the selection acts alone";
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(index(ID::generalRule(RulesGeneralRuleID::logging)))),
              (QStringList {"Show 3 Items in Folder", "-", "Restore Default", "Disable 3 Items", "-", "Copy 3 Items"}));

    const auto* model = view().itemModel();
    EXPECT_TRUE(menuTitles(sidebar->makeContextMenu(model->index(0, 0))).isEmpty()) << "General Rules: no menu";
    EXPECT_EQ(menuTitles(sidebar->makeContextMenu(model->index(1, 0))), (QStringList {"Expand All", "Collapse All"}));
}

TEST_F(RulesSidebarControllerTest, PasteFromAMenuGoesIntoTheRowClickedAndAMenulessRowIsForgotten)
{
    reload();
    testing::TemporaryDirectory outside;
    copyRuleFile(outside, "pasted.toml");
    select({set("A")});
    QMenu* menu = rightClick(index(set("B")));
    ASSERT_TRUE(menu);
    choose(*menu, QStringLiteral("Paste"));
    EXPECT_TRUE(fs::exists(root.profile("P") / "B" / "pasted.toml"));
    EXPECT_FALSE(fs::exists(root.profile("P") / "A" / "pasted.toml"));
    EXPECT_FALSE(view().clickedIndex().isValid());

    select({set("C")});
    EXPECT_FALSE(rightClick(view().itemModel()->index(0, 0))) << "General Rules: no menu";
    EXPECT_FALSE(view().clickedIndex().isValid());
    sidebar->paste(nullptr);
    EXPECT_TRUE(fs::exists(root.profile("P") / "C" / "pasted.toml")) << "Edit > Paste acts on the selection";
    EXPECT_EQ(beeps, 0);
    QGuiApplication::clipboard()->clear();
}

// "Restore Default" picked in a general file's menu: the user's file goes
// to the Trash, whose record names the file's own place in the profile
// (not the folder the change parked it in), so that restoring it from a
// file manager puts it back there.
TEST_F(RulesSidebarControllerTest, RestoreDefaultLeavesTheUsersFileInTheTrashRecordedAtItsPlace)
{
    testing::TemporaryDirectory data;
    testing::ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
    root.removeWith = trashItemRemover();
    const fs::path file = root.profile("P") / "certificates.toml";
    RulesRoot::replace(file, "# mine\n");
    reload();
    QMenu* menu = rightClick(index(ID::generalRule(RulesGeneralRuleID::certificates)));
    ASSERT_TRUE(menu);
    choose(*menu, QStringLiteral("Restore Default"));
    ASSERT_NE(RulesRoot::read(file), "# mine\n") << "the default was not written";

    const fs::path trash = data.path() / "Trash";
    EXPECT_EQ(RulesRoot::read(trash / "files" / "certificates.toml"), "# mine\n");
    std::ifstream record(trash / "info" / "certificates.toml.trashinfo");
    std::optional<fs::path> recorded;
    for (std::string line; std::getline(record, line);)
        if (line.starts_with("Path="))
            recorded = QUrl::fromPercentEncoding(QByteArray::fromStdString(line.substr(5))).toStdString();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(*recorded, file);

    // Restored from the file manager, the default set aside as it asks.
    fs::remove(file);
    fs::rename(trash / "files" / "certificates.toml", *recorded);
    EXPECT_EQ(RulesRoot::read(file), "# mine\n");
}

TEST_F(RulesSidebarControllerTest, ReturnRenamesOneRuleOrRuleSetAndBeepsOtherwise)
{
    reload();
    select({set("A")});
    sidebar->returnPressed();
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].messageText, QStringLiteral("Rename Rule Set"));
    select({ID::generalRule(RulesGeneralRuleID::logging)});
    sidebar->returnPressed();
    EXPECT_EQ(beeps, 1);
    view().selectionModel()->clearSelection();
    sidebar->copy(nullptr);
    EXPECT_EQ(beeps, 2);
}

TEST_F(RulesSidebarControllerTest, RulesAreDrawnFivePointsCloserThanTheirIndentation)
{
    reload();
    view().expand(index(set("A")));
    const int logging = view().contentRect(index(ID::generalRule(RulesGeneralRuleID::logging))).left();
    const int ruleSet = view().contentRect(index(set("A"))).left();
    const int ruleOfIt = view().contentRect(index(rule("A", "one"))).left();
    EXPECT_EQ(ruleSet, logging) << "general rules and rule sets: the same level";
    EXPECT_EQ(ruleOfIt - ruleSet, view().indentation() - 5);
    EXPECT_EQ(view().contentRect(view().itemModel()->index(1, 0)), view().visualRect(view().itemModel()->index(1, 0)));
}

TEST_F(RulesSidebarControllerTest, TheAddButtonFollowsARestingPointerWhenRowsMoveUnderIt)
{
    reload();
    const QModelIndex ruleSets = view().itemModel()->index(1, 0);
    const auto restOn = [&](const QModelIndex& row) {
        QCursor::setPos(view().viewport()->mapToGlobal(view().visualRect(row).center()));
        QCoreApplication::processEvents();
    };
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    restOn(ruleSets);
    EXPECT_TRUE(view().isAddButtonShown()) << "a move over the header shows it";

    // The header moves up under the pointer resting on the first general rule.
    const QModelIndex generalRules = view().itemModel()->index(0, 0);
    restOn(view().itemModel()->index(0, 0, generalRules));
    EXPECT_FALSE(view().isAddButtonShown());
    view().collapse(generalRules);
    settle();
    EXPECT_TRUE(view().isAddButtonShown()) << "after a relayout";
    view().expand(generalRules);
    settle();
    EXPECT_FALSE(view().isAddButtonShown());

    // A scroll brings it under the pointer.
    sidebar->resize(260, 130);
    window.resize(260, 130);
    settle();
    restOn(generalRules);
    EXPECT_FALSE(view().isAddButtonShown());
    view().scrollTo(ruleSets, QAbstractItemView::PositionAtTop);
    settle();
    ASSERT_EQ(view().indexAt(view().viewport()->mapFromGlobal(QCursor::pos())), ruleSets);
    EXPECT_TRUE(view().isAddButtonShown()) << "after a scroll";
}

TEST_F(RulesSidebarControllerTest, ADoubleClickTogglesARuleSet)
{
    reload();
    sidebar->toggleExpansion(index(set("A")), false);
    EXPECT_TRUE(view().isExpanded(index(set("A"))));
    sidebar->toggleExpansion(index(set("A")), false);
    EXPECT_FALSE(view().isExpanded(index(set("A"))));
    sidebar->toggleExpansion(index(ID::generalRule(RulesGeneralRuleID::logging)), false);
}

TEST_F(RulesSidebarControllerTest, DropsOfRuleSetsLandAfterTheRuleSetDroppedOn)
{
    fs::remove_all(root.profile("P") / "Examples");
    reload();
    const auto dragOf = [&](std::initializer_list<ID> ids) {
        select(ids);
        return std::unique_ptr<QMimeData>(sidebar->dragData({}));
    };
    const auto ruleSets = [&] { return view().itemModel()->index(1, 0); };
    struct Case {
        const char* name;
        std::function<QPoint()> at;
        QStringList order;
    };
    const Case cases[] = {
        {"on A", [&] { return on(index(set("A"))); }, {"A", "C", "B"}},
        {"on the Rule Sets row", [&] { return on(ruleSets()); }, {"A", "B", "C"}},
        {"between", [&] { return above(index(set("A"))); }, {"C", "A", "B"}},
    };
    for (const Case& c : cases) {
        auto data = dragOf({set("C")});
        ASSERT_TRUE(data) << c.name;
        EXPECT_TRUE(drop(*data, c.at())) << c.name;
        EXPECT_EQ(readProfileState(root.profile("P")).ruleSetOrder, c.order) << c.name;
    }
    auto data = dragOf({set("A")});
    EXPECT_FALSE(drop(*data, on(index(ID::generalRule(RulesGeneralRuleID::logging)))));
    EXPECT_FALSE(drop(*data, on(view().itemModel()->index(0, 0))));
    EXPECT_EQ(readProfileState(root.profile("P")).ruleSetOrder, (QStringList {"C", "A", "B"}));
    view().expand(index(set("A")));
    EXPECT_FALSE(dragOf({set("A"), rule("A", "one")})) << "a mix starts no drag";
    EXPECT_FALSE(dragOf({ID::generalRule(RulesGeneralRuleID::logging)}));
}

TEST_F(RulesSidebarControllerTest, DropsOfRulesReorderOrMove)
{
    reload();
    view().expand(index(set("A")));
    view().expand(index(set("B")));
    select({rule("A", "two")});
    std::unique_ptr<QMimeData> data(sidebar->dragData({}));
    ASSERT_TRUE(drop(*data, on(index(set("A")))));
    EXPECT_EQ(readRuleSetState(root.profile("P") / "A").ruleOrder, (QStringList {"two", "one"})) << "first";

    view().expand(index(set("A")));
    view().expand(index(set("B")));
    select({rule("A", "one"), rule("A", "two"), rule("B", "one")});
    data.reset(sidebar->dragData({}));
    prompter.answers = {testing::kFirstButton + 2};
    EXPECT_FALSE(drop(*data, on(index(rule("B", "two"))))) << "a cancelled conflict is no drop";
    EXPECT_TRUE(fs::exists(root.profile("P") / "A" / "one.toml"));

    view().expand(index(set("A")));
    view().expand(index(set("B")));
    select({rule("A", "one"), rule("A", "two"), rule("B", "one")});
    data.reset(sidebar->dragData({}));
    prompter.answers = {testing::kFirstButton};
    ASSERT_TRUE(drop(*data, on(index(rule("B", "two")))));
    EXPECT_EQ(prompter.alerts.back().buttons, (QStringList {"Keep Both", "Replace", "Cancel"}));
    EXPECT_FALSE(fs::exists(root.profile("P") / "A" / "one.toml"));
    EXPECT_EQ(RulesRoot::read(root.profile("P") / "B" / "two Copy.toml"), "two = \"A\"\n") << "kept both";
    EXPECT_EQ(RulesRoot::read(root.profile("P") / "B" / "one.toml"), "one = \"B\"\n") << "B's own rule stayed";
    EXPECT_EQ(RulesRoot::read(root.profile("P") / "B" / "one Copy.toml"), "one = \"A\"\n");
    const QStringList order = readRuleSetState(root.profile("P") / "B").ruleOrder;
    EXPECT_EQ(order.indexOf(QStringLiteral("one")), 0) << order.join(QLatin1Char(',')).toStdString();
}

TEST_F(RulesSidebarControllerTest, DroppedFilesAreImportedIntoARuleSet)
{
    reload();
    testing::TemporaryDirectory outside;
    for (const char* name : {"a.TOML", "state.toml", ".hidden.toml", "notes.txt"})
        RulesRoot::replace(outside.path() / name, "x = 1\n");
    const auto files = [&](std::initializer_list<const char*> names) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const char* name : names)
            urls.append(QUrl::fromLocalFile(pathText(outside.path() / name)));
        data->setUrls(urls);
        return data;
    };
    auto rest = files({"state.toml", ".hidden.toml", "notes.txt"});
    EXPECT_EQ(sidebar->dropKind(rest.get()), RulesSidebarDropKind::none);
    EXPECT_FALSE(sidebar->validateDrop(rest.get(), -1, index(set("A"))));
    auto all = files({"a.TOML", "state.toml", ".hidden.toml", "notes.txt"});
    EXPECT_FALSE(sidebar->validateDrop(all.get(), -1, view().itemModel()->index(1, 0))) << "not on a category";
    view().expand(index(set("C")));
    EXPECT_FALSE(drop(*all, on(view().itemModel()->index(1, 0)))) << "not on a category";
    EXPECT_TRUE(drop(*all, on(index(rule("C", "one")))));
    EXPECT_TRUE(fs::exists(root.profile("P") / "C" / "a.toml"));
    EXPECT_FALSE(fs::exists(root.profile("P") / "C" / "state Copy.toml"));

    RulesRoot::replace(outside.path() / "broken.toml", "\xff\xfe");
    EXPECT_FALSE(drop(*files({"broken.toml"}), on(index(set("B"))))) << "a failed import is no drop";
    EXPECT_EQ(prompter.messages().last(), QStringLiteral("Failed to import rules"));
}

} // namespace
} // namespace vardun
