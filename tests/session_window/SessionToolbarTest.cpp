#include "session_window/SessionToolbar.h"

#include "foundation/widgets/ApplyAppearance.h"
#include "hosting/SessionToolbarItems.h"
#include "tests/session_window/SessionCommandsTestSupport.h"
#include "tests/session_window/Identifiers.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using namespace testing;

using testing::id;

class SessionToolbarTest : public SessionCommandsTest {
protected:
    void makeToolbar(QWidget* searchBarView = nullptr)
    {
        toolbar = SessionCommandsTest::makeToolbar(searchBarView, [this] { ++sidebarToggles; });
    }
    template <class T>
    T* group(const char* identifier) const
    {
        return toolbar->findChild<T*>(id(identifier));
    }

    SessionToolbar* toolbar = nullptr; // Owned by the window.
    int sidebarToggles = 0;
};

TEST_F(SessionToolbarTest, DefaultArrangementInOrderAndOnlyKnownIdentifiersMakeItems)
{
    const QStringList expected = {
        id(SessionToolbarItem::toggleSidebar),
        id(StandardToolbarItem::flexibleSpace),
        id(SessionToolbarItem::sessionControlButton),
        id(SessionToolbarItem::sidebarSeparatorSpacing),
        id(StandardToolbarItem::sidebarTrackingSeparator),
        id(SessionToolbarItem::primaryActionsGroup),
        id(StandardToolbarItem::flexibleSpace),
        id(SessionToolbarItem::searchBar),
        id(StandardToolbarItem::flexibleSpace),
        id(SessionToolbarItem::contentTabsGroup),
        id(StandardToolbarItem::inspectorTrackingSeparator),
        id(SessionToolbarItem::listSelectionActionsGroup),
        id(StandardToolbarItem::flexibleSpace),
        id(SessionToolbarItem::toggleInfoBar),
    };
    EXPECT_EQ(SessionToolbar::defaultItemIdentifiers(), expected);

    auto* searchField = new QLineEdit;
    makeToolbar(searchField);
    QStringList shown;
    for (const QAction* action : toolbar->actions())
        shown.append(action->objectName());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(toolbar->widgetForAction(qobject_cast<QAction*>(toolbar->item(id(SessionToolbarItem::searchBar)))),
              searchField);
    EXPECT_EQ(toolbar->item(QStringLiteral("OSTNoSuchItem")), nullptr);
    // Subitems are found inside their groups.
    for (const char* subitem :
         {SessionToolbarItem::statusPanelButton, SessionToolbarItem::composeButton, SessionToolbarItem::flowsContentTab,
          SessionToolbarItem::galleryContentTab, SessionToolbarItem::overviewContentTab,
          SessionToolbarItem::starredButton, SessionToolbarItem::deleteButton})
        EXPECT_NE(toolbar->item(id(subitem)), nullptr) << subitem;
}

TEST_F(SessionToolbarTest, PlainItemsCarryTheirTextsAndAreOffWithoutWhatTheyAct)
{
    makeToolbar();
    EXPECT_EQ(toolbar->item(id(SessionToolbarItem::searchBar)), nullptr) << "no search bar to show";
    auto* sidebar = qobject_cast<QAction*>(toolbar->item(id(SessionToolbarItem::toggleSidebar)));
    auto* infoBar = qobject_cast<QAction*>(toolbar->item(id(SessionToolbarItem::toggleInfoBar)));
    ASSERT_TRUE(sidebar && infoBar);
    EXPECT_EQ(sidebar->text(), QStringLiteral("Sidebar"));
    EXPECT_EQ(sidebar->toolTip(), QStringLiteral("Toggle Sidebar"));
    EXPECT_EQ(infoBar->text(), QStringLiteral("Dashboard"));
    EXPECT_EQ(infoBar->toolTip(), QStringLiteral("Toggle Dashboard"));
    sidebar->trigger();
    EXPECT_EQ(sidebarToggles, 1);
    EXPECT_FALSE(infoBar->isEnabled());

    auto* status = qobject_cast<QAction*>(toolbar->item(id(SessionToolbarItem::statusPanelButton)));
    auto* compose = qobject_cast<QAction*>(toolbar->item(id(SessionToolbarItem::composeButton)));
    EXPECT_EQ(status->toolTip(), QStringLiteral("View Statuses"));
    EXPECT_EQ(compose->toolTip(), QStringLiteral("Compose new request"));
    EXPECT_FALSE(status->isEnabled()) << "the status panel is not built yet";
    EXPECT_FALSE(compose->isEnabled()) << "the composer is not built yet";
    auto* spacer = toolbar->findChild<SidebarSeparatorSpacingToolbarItem*>();
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->size(), QSize(4, 36));
}

TEST_F(SessionToolbarTest, ComposeButtonOpensTheComposerWhenThereIsOne)
{
    int composers = 0;
    commands->services().showComposer = [&] { ++composers; };
    makeToolbar();
    auto* compose = qobject_cast<QAction*>(toolbar->item(id(SessionToolbarItem::composeButton)));
    ASSERT_TRUE(compose->isEnabled());
    compose->trigger();
    EXPECT_EQ(composers, 1);
    EXPECT_FALSE(compose->isChecked()) << "momentary";
}

TEST_F(SessionToolbarTest, SessionControlShowsStartStopInTheActiveWindowAndResumeElsewhere)
{
    makeToolbar();
    auto* control = qobject_cast<SessionControlToolbarItem*>(
        toolbar->item(id(SessionToolbarItem::sessionControlButton)));
    ASSERT_NE(control, nullptr);
    const auto expect = [&](const char* label, const char* image) {
        EXPECT_EQ(control->text(), QString::fromLatin1(label));
        EXPECT_EQ(control->property("imageName").toString(), QString::fromLatin1(image));
        EXPECT_FALSE(control->icon().isNull()) << "a stand-in until the images are bundled";
    };
    expect("Start/Stop", "ToolbarStop");
    EXPECT_EQ(control->toolTip(),
              QStringLiteral("Toggle recording (hold down Alt to also turn the system proxy on or off)"));

    control->trigger();
    expect("Start/Stop", "ToolbarStart");
    EXPECT_FALSE(session->isRecording());

    // Another session becoming active changes this window's control at once.
    sessionManager->newSession();
    expect("Resume", "ToolbarResume");
    EXPECT_EQ(control->toolTip(), QStringLiteral("Resume recording in this session"));
    control->trigger();
    expect("Start/Stop", "ToolbarStop");
    EXPECT_EQ(engineRecording, (std::vector<bool> {false, true}));
}

TEST_F(SessionToolbarTest, ContentTabsFollowTheContentAreaAndSetItOnClick)
{
    attachAll();
    content.selectContentTab(SessionContentTab::gallery);
    makeToolbar();
    auto* tabs = group<ContentTabsToolbarItem>(SessionToolbarItem::contentTabsGroup);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->label(), QStringLiteral("Content View"));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_TRUE(tabs->isSelected(1));

    content.selectContentTab(SessionContentTab::flows);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_TRUE(tabs->isSelected(0) && !tabs->isSelected(1));

    tabs->subitems()[2]->trigger();
    EXPECT_EQ(content.selectedContentTab(), SessionContentTab::overview);
    EXPECT_TRUE(tabs->isSelected(2) && !tabs->isSelected(0));
    // Clicking the selected segment keeps it selected.
    tabs->subitems()[2]->trigger();
    EXPECT_TRUE(tabs->isSelected(2));
    EXPECT_EQ(tabs->subitems()[0]->text(), QStringLiteral("Flows"));
    EXPECT_EQ(tabs->subitems()[1]->text(), QStringLiteral("Gallery"));
    EXPECT_EQ(tabs->subitems()[2]->text(), QStringLiteral("Overview"));
}

TEST_F(SessionToolbarTest, ListActionsAreEnabledForASelectionOnTheFlowsTabAndTheStarShowsAllStarred)
{
    attachAll();
    const auto ids = addFlows(2);
    makeToolbar();
    auto* actions = group<ListSelectionActionsToolbarItem>(SessionToolbarItem::listSelectionActionsGroup);
    ASSERT_NE(actions, nullptr);
    StarredToolbarItem* star = actions->starredItem();
    EXPECT_EQ(actions->label(), QStringLiteral("List Actions"));

    const struct {
        SessionContentTab tab;
        QList<int> selected;
        QList<int> starred;
        bool enabled;
        bool starSelected;
        const char* toolTip;
    } rows[] = {
        {SessionContentTab::flows, {}, {}, false, false, "Star the selected requests"},
        {SessionContentTab::flows, {0, 1}, {0}, true, false, "Star the selected requests"},
        {SessionContentTab::flows, {0, 1}, {0, 1}, true, true, "Unstar the selected requests"},
        {SessionContentTab::gallery, {0, 1}, {0, 1}, false, false, "Unstar the selected requests"},
        {SessionContentTab::flows, {}, {0, 1}, false, false, "Star the selected requests"},
    };
    for (const auto& row : rows) {
        for (int i = 0; i < 2; ++i)
            session->flow(ids[i])->setStarred(row.starred.contains(i));
        content.selectContentTab(row.tab);
        QList<QUuid> selection;
        for (int i : row.selected)
            selection.append(ids[i]);
        select(selection);
        actions->validate();
        SCOPED_TRACE(row.toolTip);
        EXPECT_EQ(actions->isGroupEnabled(), row.enabled);
        EXPECT_EQ(actions->subitems()[1]->isEnabled(), row.enabled);
        EXPECT_EQ(actions->isSelected(0), row.starSelected);
        EXPECT_EQ(star->toolTip(), QString::fromLatin1(row.toolTip));
    }
}

TEST_F(SessionToolbarTest, StarAndDeleteSegmentsActOnTheSelection)
{
    attachAll();
    const auto ids = addFlows(3);
    makeToolbar();
    auto* actions = group<ListSelectionActionsToolbarItem>(SessionToolbarItem::listSelectionActionsGroup);
    select({ids[0]});
    actions->subitems()[0]->trigger();
    EXPECT_TRUE(session->flow(ids[0])->isStarred());
    EXPECT_TRUE(actions->isSelected(0));

    actions->subitems()[1]->trigger();
    EXPECT_EQ(session->flow(ids[0]), nullptr);
    EXPECT_FALSE(actions->isSelected(1)) << "delete does not stay highlighted";
    EXPECT_EQ(list.moves.back(), FlowListHandling::SelectionMove::forward);
}

} // namespace
} // namespace vardun
