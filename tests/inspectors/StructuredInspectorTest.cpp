// The JSON tab over real bodies parsed by the engine: paths, the outline's
// expansion limit and search, queries and the copy forms.

#include "core/flows/JSONNode.h"
#include "editor/EditorBridge.h"
#include "inspectors/InspectorRegistry.h"
#include "inspectors/structured/JSONNodePaths.h"
#include "inspectors/structured/JSONPathQueryField.h"
#include "inspectors/structured/StructuredPathControl.h"
#include "inspectors/InspectorKeys.h"
#include "inspectors/structured/StructuredInspector.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "inspectors/structured/StructuredInspectorAccessory.h"
#include "inspectors/structured/StructuredNodeViewController.h"
#include "find/TextFindBarController.h"
#include "inspectors/structured/StructuredTextInspector.h"
#include "inspectors/structured/StructuredValueInspector.h"
#include "inspectors/structured/StructuredPlaceholders.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/inspectors/InspectorTestMessages.h"
#include "tests/support/TestSupport.h"
#include "tests/ui_common/DragDivider.h"
#include "platform/UserDefaults.h"
#include "ui_common/NamedViewColors.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

#include <cmath>

namespace vardun {
namespace {

class StructuredInspectorTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The editor's pages load late on a loaded machine: its waits (5 s,
        // then a question this presenter answers with Cancel) last as long
        // as the tests' own here.
        EditorBridge::setWaitSecondsForTesting(std::chrono::duration<double>(testing::kPatientLimit).count());
        inspector = StructuredInspector::make({}, alerts);
        inspector->resize(800, 500);
    }

    std::shared_ptr<JSONNode> show(const std::string& json)
    {
        inspector->inspect(testing::responseWithBody("application/json", json));
        return inspector->nodeState().originalRootNode;
    }
    static QStringList menuTitles(QMenu* menu)
    {
        QStringList titles;
        for (QAction* item : menu->actions()) {
            if (!item->isSeparator())
                titles << item->text();
        }
        delete menu;
        return titles;
    }
    static std::string arrayOf(int count, const char* element)
    {
        std::string json = "[";
        for (int i = 0; i < count; ++i)
            json += (i ? "," : "") + std::string(element);
        return json + "]";
    }

    ConsoleAlertPresenter alerts;
    std::unique_ptr<StructuredInspector> inspector;
};

TEST_F(StructuredInspectorTest, IsTheRegisteredJSONTab)
{
    const MessageInspectorClass* json = messageInspectorClass(InspectorIdentifier::json());
    ASSERT_TRUE(json);
    EXPECT_TRUE(json->requiresBody);
    EXPECT_EQ(InspectorIdentifier::json().rawValue(), QStringLiteral("JSONInspector"));
}

TEST_F(StructuredInspectorTest, PathsSelectTheSameNodeAgain)
{
    const auto root = show(R"({"items":[{"name":"a"},{"name":"b","x y":1}],"odd \"key\\":{"k":2}})");
    ASSERT_TRUE(root);
    const auto items = root->child(0);
    const auto second = items->child(1);
    EXPECT_EQ(jsonPath(root), QStringLiteral("$"));
    EXPECT_EQ(jsonPath(second->child(0)), QStringLiteral("$.items[1].name"));
    EXPECT_EQ(jsonPath(second->child(1)), QStringLiteral("$[\"items\"][1][\"x y\"]"));
    const auto odd = root->child(1)->child(0);
    EXPECT_EQ(jsonPath(odd), QStringLiteral("$[\"odd \\\"key\\\\\"][\"k\"]"));
    // Each path, run as a query, finds the node it was copied from.
    for (const auto& node : {second->child(0), second->child(1), odd}) {
        const auto found = root->query(jsonPath(node));
        ASSERT_TRUE(found) << jsonPath(node).toStdString();
        ASSERT_EQ(found->childCount(), 1);
        EXPECT_EQ(found->child(0)->toString(), node->toString()) << jsonPath(node).toStdString();
    }

    const auto scalar = show(R"("just text")");
    EXPECT_EQ(jsonPath(scalar), QString());
    EXPECT_EQ(selectionSearchText(scalar), QStringLiteral(": just text"));
}

TEST_F(StructuredInspectorTest, SelectionSearchTexts)
{
    const std::string long70(70, 'z');
    const auto root = show(R"({"s":")" + long70 + R"(","e":"","n":12.50,"o":{},"a":[true]})");
    ASSERT_TRUE(root);
    EXPECT_EQ(selectionSearchText(root), std::nullopt);
    EXPECT_EQ(selectionSearchText(root->child(0)), QStringLiteral("s: ") + QString(64, u'z'));
    EXPECT_EQ(selectionSearchText(root->child(1)), QStringLiteral("e: "));
    EXPECT_EQ(selectionSearchText(root->child(2)), QStringLiteral("n: 12.50"));
    EXPECT_EQ(selectionSearchText(root->child(3)), QStringLiteral("o"));
    EXPECT_EQ(selectionSearchText(root->child(4)->child(0)), QStringLiteral("[0]: true"));
}

TEST_F(StructuredInspectorTest, ALargeArrayExpandsOnlyItsFirstThousandEntries)
{
    const auto root = show(arrayOf(1500, R"({"v":[1]})"));
    ASSERT_TRUE(root);
    StructuredNodeViewController* outline = inspector->originalNodeViewController();
    EXPECT_EQ(inspector->currentTab(), StructuredInspector::Tab::original);
    EXPECT_TRUE(outline->isExpanded(root));
    EXPECT_TRUE(outline->isExpanded(root->child(0)));
    EXPECT_TRUE(outline->isExpanded(root->child(999)));
    EXPECT_TRUE(outline->isExpanded(root->child(999)->child(0)));
    EXPECT_FALSE(outline->isExpanded(root->child(1000)));
    EXPECT_FALSE(outline->isExpanded(root->child(1499)));
    outline->expandNode(root->child(1200), false);
    EXPECT_TRUE(outline->isExpanded(root->child(1200)));

    // The same root again changes nothing.
    outline->collapseNode(root->child(0), false);
    outline->setRootNode(root);
    EXPECT_FALSE(outline->isExpanded(root->child(0)));
}

TEST_F(StructuredInspectorTest, SearchMatchesKeysAndValuesUpToTheCap)
{
    const auto root = show(R"({"name":"x","list":["name","other",{"name":1}],"nothing":null})");
    StructuredNodeViewController* outline = inspector->originalNodeViewController();
    // Members named "name" by key, the element "name" by value; "[1]" never.
    EXPECT_EQ(outline->search(QStringLiteral("name"), {}).total, 3);
    EXPECT_EQ(outline->search(QStringLiteral("[1]"), {}).total, 0);
    EXPECT_EQ(outline->search(QStringLiteral("x*"), {false, false, true}).total, 1) << "empty matches do not count";
    EXPECT_EQ(outline->search(QStringLiteral("^"), {false, false, true}).total, 0);
    EXPECT_EQ(outline->search(QStringLiteral("nam|oth"), {false, true, true}).total, 0) << "whole words only";
    EXPECT_EQ(outline->search(QStringLiteral("name|other"), {false, true, true}).total, 4);

    // Next wraps, previous from nothing goes to the last.
    EXPECT_EQ(outline->search(QStringLiteral("name"), {}).focus, 0);
    EXPECT_EQ(outline->selectedNode(), root->child(0));
    EXPECT_EQ(outline->findNextMatch(), 1);
    EXPECT_EQ(outline->findNextMatch(), 2);
    EXPECT_EQ(outline->findNextMatch(), 0);
    outline->cancelSearch();
    EXPECT_EQ(outline->findPreviousMatch(), -1);
    outline->search(QStringLiteral("name"), {});
    EXPECT_EQ(outline->findPreviousMatch(), 2);
    EXPECT_EQ(outline->selectedNode(), root->child(1)->child(2)->child(0)) << "revealed inside its container";

    show(arrayOf(25000, R"("hit")"));
    EXPECT_EQ(inspector->originalNodeViewController()->search(QStringLiteral("hit"), {}).total, 19999);
}

TEST_F(StructuredInspectorTest, QueriesReplaceTheTreeAndClearingReturnsToIt)
{
    const auto root = show(R"({"a":[{"id":1},{"id":2}],"b":"text"})");
    StructuredNodeViewController* original = inspector->originalNodeViewController();
    original->reveal(root->child(1));
    EXPECT_EQ(inspector->pathControl()->pathText(), QStringLiteral("$.b"));

    inspector->setQuery(QStringLiteral("$.a[*].id"));
    EXPECT_EQ(inspector->currentTab(), StructuredInspector::Tab::queried);
    ASSERT_TRUE(inspector->queriedNodeViewController()->rootNode());
    EXPECT_EQ(inspector->queriedNodeViewController()->rootNode()->childCount(), 2);
    EXPECT_FALSE(inspector->nodeState().selection.has_value());

    for (const char* nothing : {"$.missing", "$["}) {
        inspector->setQuery(QString::fromLatin1(nothing));
        EXPECT_EQ(inspector->currentTab(), StructuredInspector::Tab::placeholder) << nothing;
        EXPECT_EQ(inspector->placeholderLabel()->text(), QStringLiteral("Empty")) << nothing;
    }

    inspector->setQuery(QStringLiteral("  $\n"));
    EXPECT_EQ(inspector->currentTab(), StructuredInspector::Tab::original);
    ASSERT_TRUE(inspector->nodeState().selection.has_value());
    EXPECT_EQ(inspector->nodeState().selection->node, root->child(1)) << "the last original selection again";

    // "Use as Query" puts a node's path into the field and applies it.
    QMenu* menu = original->makeContextMenu(root->child(0), nullptr);
    QAction* useAsQuery = nullptr;
    for (QAction* item : menu->actions()) {
        if (item->text() == QStringLiteral("Use as Query"))
            useAsQuery = item;
    }
    ASSERT_NE(useAsQuery, nullptr);
    useAsQuery->trigger();
    delete menu;
    EXPECT_EQ(inspector->queryField()->text(), QStringLiteral("$.a"));
    EXPECT_EQ(inspector->currentTab(), StructuredInspector::Tab::queried);

    inspector->reset();
    EXPECT_TRUE(inspector->queryField()->text().isEmpty());
    show(R"({"a":[{"id":1},{"id":2}],"b":"text"})");
    EXPECT_EQ(inspector->currentTab(), StructuredInspector::Tab::original) << "the query went with the reset";
}

TEST_F(StructuredInspectorTest, CopyFormsAndMenus)
{
    const auto root = show(R"({"list":[1,{"k":"v"}],"key with space":true})");
    StructuredNodeViewController* outline = inspector->originalNodeViewController();
    QClipboard* clipboard = QApplication::clipboard();
    const auto element = root->child(0)->child(1);
    outline->copyPath(element);
    EXPECT_EQ(clipboard->text(), QStringLiteral("$.list[1]"));
    outline->copyCompact(element);
    EXPECT_EQ(clipboard->text(), QStringLiteral(R"({"k":"v"})"));
    outline->copyValue(element);
    EXPECT_TRUE(clipboard->text().contains(u'\n'));
    EXPECT_TRUE(clipboard->text().contains(QStringLiteral("\"k\": \"v\"")));
    outline->copyKey(root->child(1));
    EXPECT_EQ(clipboard->text(), QStringLiteral("key with space"));

    EXPECT_EQ(
        menuTitles(outline->makeContextMenu(root, nullptr)),
        (QStringList {QStringLiteral("Collapse Node"), QStringLiteral("Collapse All"), QStringLiteral("Use as Query"),
                      QStringLiteral("Copy Path"), QStringLiteral("Copy Value"), QStringLiteral("Copy Compact JSON")}));
    EXPECT_FALSE(
        menuTitles(outline->makeContextMenu(root->child(0)->child(0), nullptr)).contains(QStringLiteral("Copy Key")))
        << "an element has no key to copy";
    const auto scalar = show("42");
    EXPECT_EQ(menuTitles(inspector->originalNodeViewController()->makeContextMenu(scalar, nullptr)),
              (QStringList {QStringLiteral("Copy Value"), QStringLiteral("Copy Compact JSON")}));

    show(R"({"a":[1,2]})");
    inspector->setQuery(QStringLiteral("$.a"));
    StructuredNodeViewController* queried = inspector->queriedNodeViewController();
    EXPECT_FALSE(
        menuTitles(queried->makeContextMenu(queried->rootNode(), nullptr)).contains(QStringLiteral("Use as Query")));
}

TEST_F(StructuredInspectorTest, ABodyThatIsNotJSONShowsTheFirstLineOfTheError)
{
    show("{\"a\": ");
    EXPECT_EQ(inspector->currentTab(), StructuredInspector::Tab::placeholder);
    EXPECT_FALSE(inspector->placeholderLabel()->text().isEmpty());
    EXPECT_FALSE(inspector->placeholderLabel()->text().contains(u'\n'));
    EXPECT_NE(inspector->placeholderLabel()->text(), QStringLiteral("Empty"));
}

TEST_F(StructuredInspectorTest, TheSelectedNodeShowsInTheValuePane)
{
    inspector->show();
    const auto root = show(R"({"a":{"b":[1,2]}})");
    inspector->originalNodeViewController()->reveal(root->child(0));
    StructuredTextInspector* pane = inspector->valueInspector()->textInspector();
    ASSERT_EQ(pane->node(), root->child(0));
    // A container is formatted off the main thread.
    ASSERT_TRUE(testing::spinUntil([&] { return !pane->isBuildingText(); }));
    ASSERT_TRUE(testing::spinUntil([&] { return pane->editorController().isRemoteEdtiorLoaded(); }));
    const QString text = pane->editorController().getText();
    EXPECT_TRUE(text.startsWith(u'{')) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"b\""))) << text.toStdString();

    // A container still being built is dropped for the next node.
    inspector->originalNodeViewController()->reveal(root);
    EXPECT_TRUE(pane->isBuildingText());
    inspector->originalNodeViewController()->reveal(root->child(0)->child(0)->child(1));
    EXPECT_FALSE(pane->isBuildingText()) << "a scalar is shown at once";
    QThreadPool::globalInstance()->waitForDone();
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(pane->editorController().getText(), QStringLiteral("2"));
}

// A typed query runs when the typing pauses, not at every key: each run
// evaluates the whole tree. Return runs it at once.
TEST_F(StructuredInspectorTest, ATypedQueryRunsWhenTheTypingPauses)
{
    inspector->show();
    show(R"({"a":[{"id":1},{"id":2}],"b":"text"})");
    QLineEdit* field = inspector->queryField();
    const auto typeText = [&](const QString& text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    };
    typeText(QStringLiteral("$.a"));
    EXPECT_EQ(inspector->currentTab(), StructuredInspector::Tab::original) << "not at every key";
    EXPECT_TRUE(testing::spinUntil([&] { return inspector->currentTab() == StructuredInspector::Tab::queried; }));

    typeText(QStringLiteral("[0]"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    ASSERT_TRUE(inspector->queriedNodeViewController()->rootNode());
    EXPECT_EQ(inspector->queriedNodeViewController()->rootNode()->childCount(), 1) << "Return runs it at once";
}

// The accessory: the query button works once a tree is there and is on
// while a query is in force (Alt-click clears it); the editor options work
// while a node is selected and store the JSON pane's own keys.
TEST_F(StructuredInspectorTest, TheAccessoryQueriesAndSetsTheValuePanesOptions)
{
    inspector->show();
    auto* accessory = qobject_cast<StructuredInspectorAccessory*>(inspector->accessoryView());
    ASSERT_NE(accessory, nullptr);
    EXPECT_FALSE(accessory->queryButton()->isEnabled());
    EXPECT_EQ(accessory->queryButton()->toolTip(), QStringLiteral("Query with JSONPath (hold down Alt to clear)"));
    const auto root = show(R"({"a":[{"id":1},{"id":2}],"b":"text"})");
    EXPECT_TRUE(accessory->queryButton()->isEnabled());
    EXPECT_FALSE(accessory->editorOptionsButton()->isEnabled());
    inspector->originalNodeViewController()->reveal(root->child(1));
    EXPECT_TRUE(accessory->editorOptionsButton()->isEnabled());

    inspector->setQuery(QStringLiteral("$.a"));
    EXPECT_TRUE(accessory->queryButton()->isChecked());
    accessory->jsonPathQueryButtonClicked();
    EXPECT_TRUE(inspector->queryField()->hasFocus() || !inspector->isActiveWindow());
    EXPECT_TRUE(accessory->queryButton()->isChecked()) << "a click does not turn it off";
    accessory->onClearQuery(); // what Alt-click does
    EXPECT_TRUE(inspector->queryField()->text().isEmpty());
    EXPECT_FALSE(accessory->queryButton()->isChecked());
    EXPECT_EQ(inspector->currentTab(), StructuredInspector::Tab::original);

    const bool wraps = InspectorKeys::structuredInspectorWrapLines().get();
    std::unique_ptr<QMenu> menu(accessory->makeEditorOptionsMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Wrap Lines"));
    EXPECT_EQ(menu->actions()[0]->isChecked(), wraps);
    menu->actions()[0]->trigger();
    EXPECT_EQ(InspectorKeys::structuredInspectorWrapLines().get(), !wraps);
    EXPECT_EQ(InspectorKeys::inspectorWrapLines().get(), true) << "the text tab's key is not the JSON pane's";
    menu->actions()[2]->trigger();
    EXPECT_TRUE(InspectorKeys::structuredInspectorShowInvisibles().get());
}

// The outline makes room for its find bar: a match in the last rows is
// never under the bar.
TEST_F(StructuredInspectorTest, TheOutlineEndsAboveItsFindBar)
{
    inspector->show();
    show(arrayOf(100, R"({"k":1})"));
    StructuredNodeViewController* outline = inspector->originalNodeViewController();
    TextFindBarController* bar = outline->findBarController();
    const int full = outline->outlineView()->height();
    bar->showFindBar(true);
    ASSERT_TRUE(testing::spinUntil([&] { return !bar->isViewTransitioning(); }));
    EXPECT_EQ(outline->outlineView()->geometry().bottom(), outline->height() - 1 - TextFindBarController::barHeight);
    bar->hideFindBar();
    ASSERT_TRUE(testing::spinUntil([&] { return !bar->isViewTransitioning(); }));
    EXPECT_EQ(outline->outlineView()->height(), full);
}

// A long value (an encoded image, a token) copied and pasted into the
// outline's find bar: no pattern could hold it, and it finds its node as
// written, in any case.
TEST_F(StructuredInspectorTest, ALongPastedTextFindsItsNodeAsWritten)
{
    inspector->show();
    inspector->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(inspector.get()));
    std::string token;
    for (int i = 0; token.size() < 40'000; ++i)
        token += "(a+b)*[" + std::to_string(i) + "]?.";
    std::string almost = token;
    almost[30'000] = '#';
    const auto root = show(R"({"almost":")" + almost + R"(","image":")" + token + R"(","k":1})");
    StructuredNodeViewController* outline = inspector->originalNodeViewController();
    TextFindBarController* bar = outline->findBarController();
    bar->showFindBar(true);
    ASSERT_TRUE(testing::spinUntil([&] { return !bar->isViewTransitioning(); }));
    ASSERT_EQ(QApplication::focusWidget(), bar->searchField());
    QString shouted = QString::fromStdString(token).toUpper();
    QApplication::clipboard()->setText(shouted);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(bar->searchField()->text(), shouted);
    EXPECT_EQ(bar->matchingStat.count(), 1);
    EXPECT_EQ(outline->selectedNode(), root->child(1));
}

// A node kept from an earlier body (a menu opened before a new body came)
// names no row of the new tree.
TEST_F(StructuredInspectorTest, ANodeOfAnotherTreeHasNoRow)
{
    const auto old = show(R"({"a":{"b":1,"c":2}})");
    const auto root = show(R"({"x":1,"y":{"z":2}})");
    JSONTreeModel* model = inspector->originalNodeViewController()->model();
    EXPECT_TRUE(model->indexOf(root->child(1)->child(0)).isValid());
    EXPECT_FALSE(model->indexOf(old->child(0)->child(1)).isValid());
    EXPECT_FALSE(model->indexOf(old).isValid());
}

// Another node is another text: a search under way is run again over it,
// its count is the new node's.
TEST_F(StructuredInspectorTest, TheValuePanesSearchFollowsTheSelectedNode)
{
    inspector->show();
    const auto root = show(R"({"a":"xx x","b":"x"})");
    inspector->originalNodeViewController()->reveal(root->child(0));
    StructuredTextInspector* pane = inspector->valueInspector()->textInspector();
    ASSERT_TRUE(testing::spinUntil([&] { return pane->editorController().isRemoteEdtiorLoaded(); }));
    TextFindBarController* bar = pane->findBarController();
    bar->showFindBar(true);
    ASSERT_TRUE(testing::spinUntil([&] { return !bar->isViewTransitioning(); }));
    bar->searchField()->setText(QStringLiteral("x"));
    emit bar->searchField()->textEdited(QStringLiteral("x"));
    ASSERT_TRUE(testing::spinUntil([&] {
        return bar->searchField()->hintLabel()->text().endsWith(QStringLiteral("of 3"));
    })) << bar->searchField()->hintLabel()->text().toStdString();

    inspector->originalNodeViewController()->reveal(root->child(1));
    ASSERT_EQ(pane->node(), root->child(1));
    EXPECT_TRUE(testing::spinUntil([&] { return bar->searchField()->hintLabel()->text() == QStringLiteral("1 of 1"); }))
        << bar->searchField()->hintLabel()->text().toStdString();
}

// The base path is the path of the container last selected in the whole
// tree; a selection in a query's result leaves it, a reset makes it "$".
TEST_F(StructuredInspectorTest, TheBasePathFollowsTheContainerSelectedInTheWholeTree)
{
    const auto root = show(R"({"a":{"b":[1,2]},"c":"text","x y":{"k":true}})");
    StructuredNodeViewController* original = inspector->originalNodeViewController();
    const auto b = root->child(0)->child(0);
    struct Case {
        std::shared_ptr<JSONNode> selected;
        QString basePath;
    };
    for (const Case& c : {Case {b, QStringLiteral("$.a.b")}, Case {b->child(1), QStringLiteral("$.a.b")},
                          Case {root->child(1), QStringLiteral("$")}, Case {root, QStringLiteral("$")},
                          Case {root->child(2)->child(0), QStringLiteral("$[\"x y\"]")}}) {
        original->reveal(c.selected);
        EXPECT_EQ(inspector->nodeState().query.basePath, c.basePath) << jsonPath(c.selected).toStdString();
        EXPECT_EQ(inspector->queryField()->prefixString(), c.basePath);
    }

    original->reveal(b);
    inspector->setQuery(QStringLiteral("$.a"));
    ASSERT_EQ(inspector->currentTab(), StructuredInspector::Tab::queried);
    StructuredNodeViewController* queried = inspector->queriedNodeViewController();
    queried->reveal(queried->rootNode()->child(0));
    ASSERT_TRUE(inspector->nodeState().selection.has_value());
    EXPECT_EQ(inspector->nodeState().query.basePath, QStringLiteral("$.a.b")) << "a query's result changes nothing";
    EXPECT_EQ(inspector->nodeState().selectedOriginalNode, b);

    inspector->reset();
    EXPECT_EQ(inspector->nodeState().query.basePath, QStringLiteral("$"));
    EXPECT_TRUE(inspector->nodeState().query.expression.isEmpty());
    EXPECT_EQ(inspector->queryField()->prefixString(), QStringLiteral("$"));

    // A scalar document has no container: "$".
    original->reveal(show(R"(12)"));
    EXPECT_EQ(inspector->nodeState().query.basePath, QStringLiteral("$"));
}

// Tab puts the base path in front and runs the query at once; it beeps
// when the text already starts with it or there is none, and never moves
// the focus nor types a tab.
TEST_F(StructuredInspectorTest, TabPutsTheBasePathInFrontOfTheQuery)
{
    int beeps = 0;
    setSystemBeepForTesting([&] { ++beeps; });
    StructuredInspector* host = inspector.get();
    host->show();
    const auto root = show(R"({"a":{"b":[{"id":1},{"id":2}]}})");
    host->originalNodeViewController()->reveal(root->child(0)->child(0));
    JSONPathQueryField* field = host->queryField();
    field->setFocus();
    ASSERT_TRUE(testing::spinUntil([&] { return field->hasFocus(); }));

    const auto pressTab = [&] {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        QApplication::sendEvent(field, &tab);
    };
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("["));
    QApplication::sendEvent(field, &press);
    for (const QChar c : QStringLiteral("*].id")) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &key);
    }
    pressTab();
    EXPECT_EQ(field->text(), QStringLiteral("$.a.b[*].id"));
    EXPECT_EQ(field->cursorPosition(), field->text().size());
    EXPECT_EQ(host->nodeState().query.expression, QStringLiteral("$.a.b[*].id"));
    EXPECT_EQ(host->currentTab(), StructuredInspector::Tab::queried) << "at once, not after the pause";
    ASSERT_TRUE(host->queriedNodeViewController()->rootNode());
    EXPECT_EQ(host->queriedNodeViewController()->rootNode()->childCount(), 2);
    EXPECT_EQ(beeps, 0);

    pressTab();
    EXPECT_EQ(field->text(), QStringLiteral("$.a.b[*].id")) << "already in front";
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(QApplication::focusWidget(), field);

    field->setText(QStringLiteral(".x"));
    field->setPrefixString(QString());
    pressTab();
    EXPECT_EQ(field->text(), QStringLiteral(".x"));
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(QApplication::focusWidget(), field);
    setSystemBeepForTesting(nullptr);
}

// The divider is kept per window and layout; the combined layout starts
// with the value pane collapsed until its own divider is stored.
TEST_F(StructuredInspectorTest, TheDividerIsKeptPerLayout)
{
    const MessageInspectionContext standalone {QStringLiteral("Response.JSON"), QStringLiteral("Response")};
    MessageInspectionContext combined = standalone;
    combined.layoutMode = MessageInspectorLayoutMode::combinedMessages;
    const QString key = QStringLiteral("MainWindow.Standalone.Response.JSON.SplitView");
    {
        auto first = StructuredInspector::make(standalone, alerts);
        first->resize(800, 500);
        first->show();
        QApplication::processEvents();
        testing::dragDivider(*first->splitter(), 1, 150);
        ASSERT_EQ(first->splitter()->sizes().value(0), 150);
    }
    EXPECT_TRUE(platform::UserDefaults::standard().object(key)) << "stored under the layout's name";

    auto again = StructuredInspector::make(standalone, alerts);
    again->resize(800, 500);
    again->show();
    QApplication::processEvents();
    EXPECT_EQ(again->splitter()->sizes().value(0), 150);

    auto other = StructuredInspector::make(combined, alerts);
    other->resize(800, 500);
    other->show();
    QApplication::processEvents();
    EXPECT_EQ(other->splitter()->sizes().value(1), 0) << "the combined layout keeps its own";
}

// The value pane's find field, the outline's and the query field keep
// their recents under the tab's recents base name, so they outlive the tab.
TEST_F(StructuredInspectorTest, TheFieldsKeepTheirRecentsUnderTheRecentsBaseName)
{
    const MessageInspectionContext context {QStringLiteral("Response.JSON"), QStringLiteral("Response")};
    inspector = StructuredInspector::make(context, alerts);
    EXPECT_EQ(inspector->valueInspector()->textInspector()->findBarController()->searchField()->recentsAutosaveName(),
              QStringLiteral("Response.Recents.ValueFind"));
    EXPECT_TRUE(inspector->valueInspector()->textInspector()->findBarController()->searchField()->searchMenuTemplate());
    EXPECT_EQ(inspector->originalNodeViewController()->findBarController()->searchField()->recentsAutosaveName(),
              QStringLiteral("Response.Recents.NodeFind"));
    EXPECT_FALSE(inspector->queriedNodeViewController()->findBarController()->searchField()->recentsAutosaveName());
    EXPECT_EQ(inspector->queryField()->recentsAutosaveName(), QStringLiteral("Response.Recents.JSONPath"));

    show(R"({"a":[{"id":1},{"id":2}],"b":"text"})");
    inspector->queryField()->setText(QStringLiteral(" $.a "));
    emit inspector->queryField()->returnPressed();
    inspector->setQuery(QStringLiteral("$.b"));
    EXPECT_EQ(inspector->queryField()->recentQueries(), QStringList {QStringLiteral("$.a")})
        << "only what ran with Return";

    auto next = StructuredInspector::make(context, alerts);
    next->inspect(testing::responseWithBody("application/json", R"({"a":[1,2,3]})"));
    std::unique_ptr<QMenu> menu(next->queryField()->makeRecentsMenu());
    QStringList titles;
    for (QAction* item : menu->actions())
        titles << item->text();
    EXPECT_EQ(titles, (QStringList {QStringLiteral("Recent Queries"), QStringLiteral("$.a"), QString(),
                                    QStringLiteral("Clear Recents")}));
    menu->actions()[1]->trigger();
    EXPECT_EQ(next->queryField()->text(), QStringLiteral("$.a"));
    EXPECT_EQ(next->currentTab(), StructuredInspector::Tab::queried) << "a recent query runs at once";
    menu->actions()[3]->trigger();
    EXPECT_TRUE(next->queryField()->recentQueries().isEmpty());
}

// The pane switches never leave both panes hidden: hiding one while the
// other is hidden shows the other. The combined layout has a 1-point
// divider and starts with the value pane collapsed; standalone has 2.
TEST_F(StructuredInspectorTest, ThePaneSwitchesNeverHideBothPanes)
{
    inspector->show();
    QApplication::processEvents();
    QSplitter* split = inspector->splitter();
    EXPECT_EQ(split->handleWidth(), 2);
    const auto shown = [&] {
        const QList<int> sizes = split->sizes();
        return std::pair(sizes.value(0) > 0, sizes.value(1) > 0);
    };
    ASSERT_EQ(shown(), std::pair(true, true));
    inspector->leftPaneButton()->click();
    EXPECT_EQ(shown(), std::pair(false, true));
    inspector->rightPaneButton()->click();
    EXPECT_EQ(shown(), std::pair(true, false)) << "the hidden tree comes back as the text goes";
    inspector->rightPaneButton()->click();
    EXPECT_EQ(shown(), std::pair(true, true));
    inspector->rightPaneButton()->click();
    inspector->leftPaneButton()->click();
    EXPECT_EQ(shown(), std::pair(false, true));

    MessageInspectionContext combined;
    combined.layoutMode = MessageInspectorLayoutMode::combinedMessages;
    auto other = StructuredInspector::make(combined, alerts);
    other->resize(800, 500);
    other->show();
    QApplication::processEvents();
    EXPECT_EQ(other->splitter()->handleWidth(), 1);
    EXPECT_GT(other->splitter()->sizes().value(0), 0);
    EXPECT_EQ(other->splitter()->sizes().value(1), 0) << "the value pane starts collapsed";
}

// A double click on the divider of a shown tab puts it in the middle, as
// on the combined inspectors' dividers; a pane hidden and shown again comes
// back at the width it had, not at half.
TEST_F(StructuredInspectorTest, TheDividerAnswersADoubleClickAndPanesComeBackAtTheirWidth)
{
    show(R"({"a":1})");
    inspector->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector.get()));
    InspectorPanesSplitView* split = inspector->splitter();
    testing::dragDivider(*split, 1, 150);
    ASSERT_EQ(split->sizes().value(0), 150);

    QSplitterHandle* divider = split->handle(1);
    QTest::mouseDClick(divider, Qt::LeftButton, {}, divider->rect().center());
    QApplication::processEvents();
    EXPECT_EQ(split->sizes().value(0), equalPanesDividerPosition(split->width(), split->handleWidth()));

    for (const int left : {150, 600}) {
        testing::dragDivider(*split, 1, left);
        ASSERT_EQ(split->sizes().value(0), left);
        inspector->leftPaneButton()->click();
        ASSERT_EQ(split->sizes().value(0), 0);
        inspector->leftPaneButton()->click();
        EXPECT_EQ(split->sizes().value(0), left) << "the tree at its former width";
        inspector->rightPaneButton()->click();
        ASSERT_EQ(split->sizes().value(1), 0);
        inspector->rightPaneButton()->click();
        EXPECT_EQ(split->sizes().value(0), left) << "the text at its former width";
    }
    // Hiding the one pane while the other is hidden shows that one at its
    // former width too.
    inspector->rightPaneButton()->click();
    inspector->leftPaneButton()->click();
    EXPECT_EQ(split->sizes().value(0), 0);
    inspector->leftPaneButton()->click();
    EXPECT_EQ(split->sizes().value(0), 600);
    // Dragged shut, a pane has no former width: it comes back at half.
    testing::dragDivider(*split, 1, 0);
    ASSERT_EQ(split->sizes().value(0), 0);
    inspector->leftPaneButton()->click();
    EXPECT_EQ(split->sizes().value(0), (split->width() - split->handleWidth()) / 2);
}

// A reset forgets the message: the trees, the path, the value pane's node
// and the query.
TEST_F(StructuredInspectorTest, AResetForgetsTheTreesThePathAndTheQuery)
{
    inspector->show();
    const auto root = show(R"({"a":{"b":[1,2]}})");
    inspector->originalNodeViewController()->reveal(root->child(0)->child(0));
    inspector->setQuery(QStringLiteral("$.a"));
    inspector->queriedNodeViewController()->reveal(inspector->queriedNodeViewController()->rootNode()->child(0));
    ASSERT_FALSE(inspector->pathControl()->pathText().isEmpty());
    ASSERT_TRUE(inspector->valueInspector()->textInspector()->node());

    inspector->reset();
    EXPECT_TRUE(inspector->pathControl()->pathText().isEmpty());
    EXPECT_EQ(inspector->valueInspector()->textInspector()->node(), nullptr);
    EXPECT_TRUE(inspector->queryField()->text().isEmpty());
    EXPECT_EQ(inspector->originalNodeViewController()->rootNode(), nullptr);
    EXPECT_EQ(inspector->queriedNodeViewController()->rootNode(), nullptr);
    EXPECT_EQ(inspector->nodeState().originalRootNode, nullptr);
    EXPECT_FALSE(inspector->nodeState().selection.has_value());
    EXPECT_EQ(inspector->nodeState().selectedOriginalNode, nullptr);
}

// The path bar: one component per node from the root, titled with its key
// literal; a click selects that node in the outline shown, and each
// component's "Copy Path" copies the path of its own node (the bracket form
// once a member on the way is no identifier). The focus stays where it was.
TEST_F(StructuredInspectorTest, ThePathBarSelectsAndCopiesEachComponentsNode)
{
    inspector->show();
    const auto root = show(R"({"a":{"x y":[{"id":1},{"id":2}]}})");
    const auto second = root->child(0)->child(0)->child(1);
    StructuredNodeViewController* outline = inspector->originalNodeViewController();
    outline->reveal(second->child(0));
    outline->outlineView()->setFocus();
    StructuredPathControl* path = inspector->pathControl();
    ASSERT_EQ(path->componentNodes().size(), 5u);
    QStringList titles;
    for (int i = 0; i < 5; ++i)
        titles << path->componentButton(i)->text();
    EXPECT_EQ(titles, (QStringList {QStringLiteral("$"), QStringLiteral("a"), QStringLiteral("\"x y\""),
                                    QStringLiteral("[1]"), QStringLiteral("id")}));
    EXPECT_EQ(path->pathText(), QStringLiteral("$[\"a\"][\"x y\"][1][\"id\"]"));

    const QStringList copied {QStringLiteral("$"), QStringLiteral("$.a"), QStringLiteral("$[\"a\"][\"x y\"]"),
                              QStringLiteral("$[\"a\"][\"x y\"][1]"), QStringLiteral("$[\"a\"][\"x y\"][1][\"id\"]")};
    for (int i = 0; i < 5; ++i) {
        std::unique_ptr<QMenu> menu(path->makeComponentMenu(i));
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Copy Path"));
        EXPECT_TRUE(path->componentButton(i)->isChecked()) << "marked while its menu is open";
        menu->actions()[0]->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), copied[i]) << i;
        menu.reset();
        EXPECT_FALSE(path->componentButton(i)->isChecked());
    }

    path->componentButton(2)->click();
    EXPECT_EQ(outline->selectedNode(), root->child(0)->child(0)) << "the component's node is selected";
    ASSERT_EQ(path->componentNodes().size(), 3u) << "and the bar follows the new selection";
    EXPECT_EQ(path->componentButton(0)->focusPolicy(), Qt::NoFocus);

    // In a query's result the components are that tree's nodes.
    inspector->setQuery(QStringLiteral("$.a"));
    StructuredNodeViewController* queried = inspector->queriedNodeViewController();
    queried->reveal(queried->rootNode()->child(0)->child(0));
    ASSERT_EQ(path->componentNodes().size(), 3u);
    path->componentButton(1)->click();
    EXPECT_EQ(queried->selectedNode(), queried->rootNode()->child(0));
}

// The outline's matches go round: Next after the last is the first,
// Previous before the first the last, each selecting its node.
TEST_F(StructuredInspectorTest, TheOutlinesMatchesGoRoundBothWays)
{
    const auto root = show(R"([{"k":1},{"m":2},{"k":3},{"k":4}])");
    StructuredNodeViewController* outline = inspector->originalNodeViewController();
    const TextSearchResult result = outline->search(QStringLiteral("k"), {});
    ASSERT_EQ(result.total, 3);
    EXPECT_EQ(result.focus, 0);
    EXPECT_EQ(outline->selectedNode(), root->child(0)->child(0));
    const struct {
        bool next;
        int index;
        std::shared_ptr<JSONNode> node;
    } steps[] = {
        {true, 1, root->child(2)->child(0)},  {true, 2, root->child(3)->child(0)},  {true, 0, root->child(0)->child(0)},
        {false, 2, root->child(3)->child(0)}, {false, 1, root->child(2)->child(0)},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(step.next ? outline->findNextMatch() : outline->findPreviousMatch(), step.index);
        EXPECT_EQ(outline->selectedNode(), step.node) << step.index;
    }
    outline->cancelSearch();
    EXPECT_EQ(outline->findNextMatch(), -1) << "no matches after a cancel";
    EXPECT_EQ(outline->findPreviousMatch(), -1);
}

// A large array's rows come in batches: the first layout holds the first
// batch only, and nothing fetches the rest on its own. A search, a reveal,
// the end of the scroll range and "Expand All" fetch what they need.
TEST_F(StructuredInspectorTest, ALargeArraysRowsComeInBatches)
{
    inspector->show();
    const auto root = show(arrayOf(2500, R"({"v":[1]})"));
    StructuredNodeViewController* outline = inspector->originalNodeViewController();
    JSONTreeModel* model = outline->model();
    const QModelIndex top = model->index(0, 0);
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(model->rowCount(top), JSONTreeModel::batchSize) << "laid out and left at one batch";
    EXPECT_FALSE(model->indexOf(root->child(1500)).isValid());
    EXPECT_FALSE(outline->isExpanded(root->child(1500)));

    // The last match lies beyond the first batch: it is fetched and selected.
    EXPECT_EQ(outline->search(QStringLiteral("v"), {}).total, 2500);
    EXPECT_EQ(outline->findPreviousMatch(), 2499);
    EXPECT_EQ(outline->selectedNode(), root->child(2499)->child(0));
    EXPECT_EQ(model->rowCount(top), 2500);

    // "Use as Query" on a row fetched that way.
    QMenu* menu = outline->makeContextMenu(root->child(2499), nullptr);
    for (QAction* item : menu->actions()) {
        if (item->text() == QStringLiteral("Use as Query"))
            item->trigger();
    }
    delete menu;
    EXPECT_EQ(inspector->queryField()->text(), QStringLiteral("$[2499]"));
    EXPECT_EQ(inspector->currentTab(), StructuredInspector::Tab::queried);
    inspector->setQuery(QString());

    // A new body starts at one batch again; the end of the scroll range
    // brings the next one.
    const auto again = show(arrayOf(2500, R"({"v":[1]})"));
    const QModelIndex newTop = model->index(0, 0);
    ASSERT_EQ(model->rowCount(newTop), JSONTreeModel::batchSize);
    QScrollBar* bar = outline->outlineView()->verticalScrollBar();
    ASSERT_TRUE(testing::spinUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum());
    EXPECT_EQ(model->rowCount(newTop), 2 * JSONTreeModel::batchSize);
    EXPECT_FALSE(outline->isExpanded(again->child(1200))) << "entries from 1000 on come collapsed";

    // Expanding a node not fetched yet, and Expand All, fetch what they show.
    outline->expandNode(again->child(2300), false);
    EXPECT_TRUE(outline->isExpanded(again->child(2300)));
    outline->collapseNode(again, true);
    outline->expandNode(again, true);
    EXPECT_EQ(model->rowCount(newTop), 2500);
    for (const qsizetype i : {0, 1000, 1999, 2499}) {
        EXPECT_TRUE(outline->isExpanded(again->child(i))) << i;
        EXPECT_TRUE(outline->isExpanded(again->child(i)->child(0))) << i;
    }
}

// The rows follow the table font size: the grid mask, the cell insets
// (4s, 2s, 4s, 4s, s the list style's scale) and the row height from the
// fonts' line heights; keys of elements and values of containers are
// monospaced.
TEST_F(StructuredInspectorTest, TheRowsFollowTheTableFontSize)
{
    inspector->show();
    const auto root = show(R"({"list":[1,"two"],"n":3})");
    StructuredNodeViewController* outline = inspector->originalNodeViewController();
    JSONTreeModel* model = outline->model();
    using Grid = TextFindableTableListStylePolicy::GridStyle;
    const struct {
        qint64 size;
        Grid grid;
    } cases[] = {{11, Grid::dashedHorizontal},
                 {15, Grid::dashedHorizontal},
                 {16, Grid::solidHorizontal},
                 {22, Grid::solidHorizontal}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Keys::tableFontSize().set(FontSize(c.size));
        const double s = 1 + 0.9 * (1 - std::exp(-0.22 * std::max<double>(0, double(c.size) - 11)));
        EXPECT_EQ(outline->outlineView()->gridStyleMask(), c.grid);
        EXPECT_EQ(outline->cellMetrics(),
                  (StructuredCellMetrics {std::round(4 * s), std::round(2 * s), std::round(4 * s), std::round(4 * s)}));
        const inspector::ListFontOptionsWatcher& fonts = outline->listFontOptionsWatcher();
        const int height = int(std::ceil(std::max(fonts.lineHeight(QFont::Medium), fonts.lineHeight(QFont::Normal))
                                         + 2 * std::round(4 * s)));
        QApplication::processEvents();
        EXPECT_EQ(outline->outlineView()->visualRect(model->indexOf(root->child(1))).height(), height);
        EXPECT_EQ(model->keyFont(*root->child(1)), fonts.font(QFont::Medium));
    }

    // A badge of its own for each value type.
    QList<QImage> icons;
    for (const JSONValueType type : {JSONValueType::null, JSONValueType::boolean, JSONValueType::number,
                                     JSONValueType::string, JSONValueType::object, JSONValueType::array}) {
        const QImage icon = structuredIcon(type, inspector->palette()).pixmap(16, 16).toImage();
        ASSERT_FALSE(icon.isNull()) << rawValue(type).toStdString();
        EXPECT_FALSE(icons.contains(icon)) << rawValue(type).toStdString();
        icons << icon;
    }

    const auto list = root->child(0);
    const inspector::ListFontOptionsWatcher& fonts = outline->listFontOptionsWatcher();
    EXPECT_EQ(model->keyFont(*list->child(0)), fonts.monospacedFont(QFont::Medium)) << "an element's key";
    EXPECT_EQ(model->keyFont(*list), fonts.font(QFont::Medium));
    EXPECT_EQ(model->valueFont(*list), fonts.monospacedFont(QFont::Normal)) << "a container's value";
    EXPECT_EQ(model->valueFont(*list->child(1)), fonts.font(QFont::Normal));
    Keys::useMonospacedFont().set(true);
    EXPECT_EQ(model->keyFont(*list), fonts.monospacedFont(QFont::Medium)) << "the setting makes every key monospaced";
    EXPECT_EQ(model->valueFont(*list->child(1)), fonts.monospacedFont(QFont::Normal));
}

// Copy works with a selected row only, and Ctrl+C in the outline copies
// the selected node's pretty JSON, not Qt's text of the row.
TEST_F(StructuredInspectorTest, CopyTakesTheSelectedNodesJSON)
{
    inspector->show();
    const auto root = show(R"({"a":{"b":[1,2]},"c":"x"})");
    StructuredNodeViewController* outline = inspector->originalNodeViewController();
    QAction copy;
    copy.setProperty(kMenuItemActionProperty, QStringLiteral("copy:"));
    outline->outlineView()->selectionModel()->clearSelection();
    EXPECT_FALSE(outline->validateMenuItem(&copy)) << "no selected row";
    outline->reveal(root->child(0));
    EXPECT_TRUE(outline->validateMenuItem(&copy));

    QApplication::clipboard()->setText(QStringLiteral("before"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    QApplication::sendEvent(outline->outlineView(), &press);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(u'{')) << copied.toStdString();
    EXPECT_TRUE(copied.contains(u'\n')) << "pretty printed";
    EXPECT_TRUE(copied.contains(QStringLiteral("\"b\""))) << copied.toStdString();
}

// Each pane's button is on while its pane shows, however the pane came
// and went: a switch, a drag of the divider, the combined layout's start.
TEST_F(StructuredInspectorTest, ThePaneButtonsShowWhetherTheirPanesShow)
{
    inspector->show();
    QApplication::processEvents();
    QToolButton* left = inspector->leftPaneButton();
    QToolButton* right = inspector->rightPaneButton();
    const auto buttons = [&] { return std::pair(left->isChecked(), right->isChecked()); };
    EXPECT_EQ(buttons(), std::pair(true, true));
    left->click();
    EXPECT_EQ(buttons(), std::pair(false, true));
    right->click();
    EXPECT_EQ(buttons(), std::pair(true, false)) << "the tree came back as the text went";
    right->click();
    EXPECT_EQ(buttons(), std::pair(true, true));
    testing::dragDivider(*inspector->splitter(), 1, 0);
    QApplication::processEvents();
    ASSERT_EQ(inspector->splitter()->sizes().value(0), 0);
    EXPECT_EQ(buttons(), std::pair(false, true)) << "dragged shut";

    MessageInspectionContext combined;
    combined.layoutMode = MessageInspectorLayoutMode::combinedMessages;
    auto other = StructuredInspector::make(combined, alerts);
    EXPECT_FALSE(other->rightPaneButton()->isChecked()) << "the value pane starts collapsed";
    EXPECT_TRUE(other->leftPaneButton()->isChecked());
}

// The value pane: "No Selection" until a node is selected and whenever the
// selection is cleared, the last node's text staying behind it; the same
// selection again formats nothing.
TEST_F(StructuredInspectorTest, TheValuePaneShowsNoSelectionWithTheLastTextBehindIt)
{
    inspector->show();
    const auto root = show(R"({"a":{"b":[1,2]},"c":"x"})");
    StructuredValueInspector* pane = inspector->valueInspector();
    StructuredTextInspector* text = pane->textInspector();
    EXPECT_EQ(pane->currentTab(), StructuredValueInspector::Tab::noSelection);
    EXPECT_EQ(pane->noSelectionPlaceholder()->textField()->text(), QStringLiteral("No Selection"));

    StructuredNodeViewController* outline = inspector->originalNodeViewController();
    outline->reveal(root->child(0));
    EXPECT_EQ(pane->currentTab(), StructuredValueInspector::Tab::text);
    ASSERT_TRUE(testing::spinUntil([&] { return !text->isBuildingText(); }));
    ASSERT_TRUE(testing::spinUntil([&] { return text->editorController().isRemoteEdtiorLoaded(); }));
    const QString shown = text->editorController().getText();
    ASSERT_TRUE(shown.contains(QStringLiteral("\"b\""))) << shown.toStdString();

    outline->outlineView()->selectionModel()->clearSelection();
    EXPECT_EQ(pane->currentTab(), StructuredValueInspector::Tab::noSelection);
    EXPECT_EQ(text->node(), root->child(0)) << "kept behind the placeholder";
    EXPECT_EQ(text->editorController().getText(), shown);

    outline->reveal(root->child(0));
    EXPECT_EQ(pane->currentTab(), StructuredValueInspector::Tab::text);
    ASSERT_TRUE(testing::spinUntil([&] { return !text->isBuildingText(); }));
    pane->setSelection(root->child(0), JSONOrigin::original);
    EXPECT_FALSE(text->isBuildingText()) << "the same selection is not formatted again";
    pane->setSelection(root->child(0), JSONOrigin::queried);
    EXPECT_TRUE(text->isBuildingText()) << "the same node from the other outline is another selection";
    ASSERT_TRUE(testing::spinUntil([&] { return !text->isBuildingText(); }));

    inspector->reset();
    EXPECT_EQ(pane->currentTab(), StructuredValueInspector::Tab::noSelection);
    EXPECT_EQ(text->node(), nullptr);
}

// The tree pane's placeholder: "Empty" under a box, or a parse error's
// first non-empty line under a warning sign.
TEST_F(StructuredInspectorTest, ThePlaceholderShowsEmptyOrTheErrorUnderAWarningSign)
{
    StructuredEmptyPlaceholder* placeholder = inspector->placeholder();
    EXPECT_FALSE(placeholder->error());
    EXPECT_EQ(placeholder->textField()->text(), QStringLiteral("Empty"));
    EXPECT_EQ(placeholder->stackSpacing(), 0);

    show("{\"a\": ");
    ASSERT_TRUE(placeholder->error());
    EXPECT_EQ(placeholder->textField()->text(), firstErrorLine(*placeholder->error()));
    EXPECT_EQ(placeholder->stackSpacing(), 16);
    const QImage sign = placeholder->imageView()->pixmap().toImage();
    ASSERT_FALSE(sign.isNull());
    const QColor tint = requiredNamedViewColor(QStringLiteral("WarningIconTint"), placeholder->palette());
    EXPECT_EQ(sign.pixelColor(sign.width() / 2, sign.height() * 7 / 8).rgb(), tint.rgb()) << "tinted";

    show("");
    EXPECT_FALSE(placeholder->error());
    EXPECT_EQ(placeholder->textField()->text(), QStringLiteral("Empty"));
    EXPECT_EQ(placeholder->stackSpacing(), 0);
    EXPECT_FALSE(placeholder->imageView()->pixmap().isNull());

    const struct {
        const char* description;
        const char* line;
    } lines[] = {{"\n  \nfirst\nsecond", "first"}, {"", "Error"}, {" \n\n", "Error"}, {"one", "one"}};
    for (const auto& c : lines)
        EXPECT_EQ(firstErrorLine(QString::fromUtf8(c.description)), QString::fromUtf8(c.line)) << c.description;
}

// A body the record limit cut: what was recorded does not parse (cut inside
// an object) or does (cut in the spaces after it). Either way the tab says
// it was cut at the limit, and never that the JSON is invalid.
TEST_F(StructuredInspectorTest, ACutBodyIsToldAsCutWhetherOrNotWhatWasRecordedParses)
{
    inspector->show();
    const QString note = QStringLiteral("Only the first 64 KB of the body were recorded (the body record limit).");
    const auto cutAt64KB = [](const std::string& json) {
        return testing::parsedResponse(
            testing::withContentLength("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", json), 64 * 1024);
    };
    const struct {
        const char* name;
        std::string json;
        StructuredInspector::Tab tab;
    } cases[] = {
        {"cut inside", arrayOf(20'000, "{\"n\": 12345}"), StructuredInspector::Tab::placeholder},
        {"cut after the value", "[1, 2]" + std::string(100'000, ' '), StructuredInspector::Tab::original},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = cutAt64KB(c.json);
        ASSERT_TRUE(cut->body().isTruncated());
        inspector->reset();
        inspector->inspect(cut);
        EXPECT_EQ(inspector->currentTab(), c.tab);
        EXPECT_FALSE(inspector->placeholder()->error());
        const bool parsed = c.tab == StructuredInspector::Tab::original;
        EXPECT_EQ(inspector->placeholderLabel()->text(), parsed ? QStringLiteral("Empty") : note);
        EXPECT_EQ(inspector->cutNoticeLabel()->isVisible(), parsed) << "what parsed is not the whole body";
        if (parsed) {
            EXPECT_EQ(inspector->cutNoticeLabel()->text(), note);
            EXPECT_EQ(inspector->nodeState().originalRootNode->childCount(), 2);
        }
    }

    // A body recorded whole that is not JSON still shows the parser's error;
    // a whole body that is, its tree alone.
    inspector->reset();
    show("{\"a\": ");
    ASSERT_TRUE(inspector->placeholder()->error());
    EXPECT_FALSE(inspector->placeholder()->cutNote());
    EXPECT_FALSE(inspector->cutNoticeLabel()->isVisible());
    inspector->reset();
    show("[1]");
    EXPECT_EQ(inspector->currentTab(), StructuredInspector::Tab::original);
    EXPECT_FALSE(inspector->cutNoticeLabel()->isVisible());
}

} // namespace
} // namespace vardun
