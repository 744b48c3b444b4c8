#include "session_window/InfoBarController.h"

#include "sessions/SessionManager.h"
#include "core/flows/FlowEvent.h"
#include "tests/sessions/SessionTestSupport.h"
#include "ui_common/NamedViewColors.h"

#include <QStackedWidget>

#include <gtest/gtest.h>

#include <map>

namespace vardun {
namespace {

using FlowList = std::vector<std::shared_ptr<Flow>>;

// A page that records what it was asked.
class RecordingPage final : public FlowInspection {
public:
    QWidget* viewController() override { return &view_; }
    void reset() override { ++resets; }
    void inspect(const FlowList& flows) override { inspected.push_back(flows); }

    int resets = 0;
    std::vector<FlowList> inspected;

private:
    QWidget view_;
};

class InfoBarControllerTest : public ::testing::Test {
protected:
    // The page factory of the four registered pages; remembers each page made.
    InfoBarPageStates::PageFactory factory()
    {
        return [this](const InfoBarPageIdentifier& identifier) -> std::unique_ptr<FlowInspection> {
            auto page = std::make_unique<RecordingPage>();
            made[identifier.rawValue()].push_back(page.get());
            return page;
        };
    }
    RecordingPage* page(const QString& identifier)
    {
        const auto& pages = made[identifier];
        EXPECT_EQ(pages.size(), 1u) << identifier.toStdString();
        return pages.empty() ? nullptr : pages.front();
    }
    void select(const FlowList& flows) { session->selectedFlows().send(flows); }

    PassthroughSubject<FlowEvent> flowEvents;
    testing::ManualScheduler scheduler;
    SessionManager sessions {flowEvents.publisher(), scheduler};
    std::shared_ptr<Session> session = sessions.newSession();
    std::map<QString, std::vector<RecordingPage*>> made;
    const FlowList one {testing::makeFlow("/one")};
    const FlowList other {testing::makeFlow("/other")};
    const FlowList three {testing::makeFlow("/a"), testing::makeFlow("/b"), testing::makeFlow("/c")};
};

TEST_F(InfoBarControllerTest, StartsWithTheNoSelectionPlaceholder)
{
    InfoBarController infoBar(session, factory());
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("NoSelection"));
    EXPECT_EQ(infoBar.selectedContentTab(), SessionContentTab::flows);
    auto* placeholder = qobject_cast<InfoBarNoSelectionPlaceholderController*>(infoBar.pageTabView()->currentWidget());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->textField()->text(), QStringLiteral("No Selection"));
    EXPECT_DOUBLE_EQ(placeholder->textField()->font().pointSizeF(), 12.0);
    EXPECT_EQ(placeholder->textField()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(placeholder->textField()->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_TRUE(placeholder->imageView()->pixmap().isNull());
    EXPECT_TRUE(made.empty());
}

TEST_F(InfoBarControllerTest, FollowsSelectionChangesNotTheSelectionItFindsAtTheStart)
{
    select(one);
    InfoBarController infoBar(session, factory());
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("NoSelection"));

    select(other);
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("FlowOverviewView"));
    RecordingPage* overview = page("FlowOverviewView");
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->inspected, std::vector<FlowList> {other});

    // A selection of the same flows is no change.
    select(FlowList {other.front()});
    EXPECT_EQ(overview->resets, 0);
    EXPECT_EQ(overview->inspected.size(), 1u);

    // Another single flow: the same page, reset and given the new flow.
    select(one);
    EXPECT_EQ(overview->resets, 1);
    EXPECT_EQ(overview->inspected, (std::vector<FlowList> {other, one}));
    EXPECT_EQ(made.at("FlowOverviewView").size(), 1u);

    select({});
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("NoSelection"));
    EXPECT_EQ(overview->resets, 2);
    EXPECT_TRUE(infoBar.activePages().isEmpty());
}

TEST_F(InfoBarControllerTest, SeveralFlowsShowTheMultiFlowOverviewWhateverWasChosen)
{
    InfoBarController infoBar(session, factory());
    infoBar.infoBarPageStates().selectedPageForMultipleSelection().send(InfoBarPageIdentifier::gallery());
    select(three);
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("MultiFlowOverviewView"));
    EXPECT_EQ(page("MultiFlowOverviewView")->inspected, std::vector<FlowList> {three});
    EXPECT_FALSE(made.contains("GalleryView"));
}

struct TabSituation {
    SessionContentTab tab;
    const char* expectedPage;
};

TEST_F(InfoBarControllerTest, TheContentTabChoosesThePageWhateverIsSelected)
{
    const TabSituation situations[] = {
        {SessionContentTab::gallery, "GalleryView"},
        {SessionContentTab::overview, "SessionOverviewView"},
    };
    for (const FlowList& selection : {FlowList {}, three}) {
        for (const TabSituation& situation : situations) {
            SCOPED_TRACE(situation.expectedPage);
            made.clear();
            InfoBarController infoBar(session, factory());
            select(selection);
            infoBar.setSelectedContentTab(situation.tab);
            EXPECT_EQ(infoBar.selectedPageIdentifier(), QString::fromLatin1(situation.expectedPage));
            EXPECT_EQ(page(situation.expectedPage)->inspected.back(), selection);

            infoBar.setSelectedContentTab(SessionContentTab::flows);
            EXPECT_EQ(infoBar.selectedPageIdentifier(),
                      selection.empty() ? QStringLiteral("NoSelection") : QStringLiteral("MultiFlowOverviewView"));
            select({});
        }
    }
}

TEST_F(InfoBarControllerTest, ASamePageOrTabAgainChangesNothing)
{
    InfoBarController infoBar(session, factory());
    infoBar.setSelectedContentTab(SessionContentTab::flows);
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("NoSelection"));
    EXPECT_TRUE(made.empty());

    infoBar.setSelectedContentTab(SessionContentTab::gallery);
    infoBar.setSelectedContentTab(SessionContentTab::gallery);
    infoBar.setSelectedContentTab(SessionContentTab::flows);
    infoBar.setSelectedContentTab(SessionContentTab::gallery);
    infoBar.displayPage(InfoBarPageIdentifier::gallery());
    // Shown three times for one selection, inspected once.
    EXPECT_EQ(page("GalleryView")->inspected.size(), 1u);
}

TEST_F(InfoBarControllerTest, APageChoiceCountsOnlyOnTheFlowsTab)
{
    InfoBarController infoBar(session, factory());
    auto& single = infoBar.infoBarPageStates().selectedPageForSingleSelection();
    select(one);
    infoBar.setSelectedContentTab(SessionContentTab::gallery);
    single.send(InfoBarPageIdentifier::sessionOverview());
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("GalleryView"));
    EXPECT_FALSE(made.contains("SessionOverviewView"));

    infoBar.setSelectedContentTab(SessionContentTab::flows);
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("SessionOverviewView"));
    EXPECT_EQ(page("SessionOverviewView")->inspected, std::vector<FlowList> {one});

    // On the flows tab a choice shows at once; none falls back to the
    // single-selection default.
    single.send(InfoBarPageIdentifier::flowOverview());
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("FlowOverviewView"));
    infoBar.infoBarPageStates().selectedPageForNoSelection().send(std::nullopt);
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("FlowOverviewView"));
}

TEST_F(InfoBarControllerTest, WithoutRegisteredPagesThePlaceholderStandsIn)
{
    InfoBarController infoBar(session);
    select(one);
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("NoSelection"));
    infoBar.setSelectedContentTab(SessionContentTab::overview);
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("NoSelection"));
    EXPECT_EQ(infoBar.pageTabView()->count(), 1);
    EXPECT_TRUE(infoBar.activePages().isEmpty());
}

// Choosing a page stores it for the kind of selection there is: a shown
// info bar turns to it, the other kinds keep theirs, and with nothing
// selected the choice is dropped (the placeholder stays).
TEST_F(InfoBarControllerTest, AChosenPageIsKeptForTheKindOfSelectionThereIs)
{
    using Page = InfoBarPageStates::Page;
    InfoBarController infoBar(session, factory());
    infoBar.resize(200, 300);
    infoBar.show();
    InfoBarPageStates& states = infoBar.infoBarPageStates();
    std::vector<Page> published;
    AnyCancellable subscription = states.selectedPagePublisher().sink(
        [&](const Page& page) { published.push_back(page); });

    states.setSelectedPage(InfoBarPageIdentifier::gallery());
    EXPECT_EQ(published, std::vector<Page> {std::nullopt}) << "nothing selected: stored as none";
    EXPECT_EQ(states.selectedPageForSingleSelection().value(), InfoBarPageIdentifier::flowOverview());
    EXPECT_EQ(states.selectedPageForMultipleSelection().value(), std::nullopt);
    EXPECT_EQ(states.selectedPage(), std::nullopt);
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("NoSelection"));

    select(one);
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("FlowOverviewView"));
    published.clear();
    states.setSelectedPage(InfoBarPageIdentifier::gallery());
    states.setSelectedPage(InfoBarPageIdentifier::gallery());
    EXPECT_EQ(published, (std::vector<Page> {InfoBarPageIdentifier::gallery(), InfoBarPageIdentifier::gallery()}))
        << "the same page twice is published twice";
    EXPECT_EQ(states.selectedPage(), InfoBarPageIdentifier::gallery());
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("GalleryView"));
    EXPECT_EQ(page("GalleryView")->inspected, std::vector<FlowList> {one});
    EXPECT_EQ(states.selectedPageForMultipleSelection().value(), std::nullopt);

    select(three);
    EXPECT_EQ(states.selectedPage(), std::nullopt) << "no choice for several flows yet";
    states.setSelectedPage(InfoBarPageIdentifier::sessionOverview());
    EXPECT_EQ(states.selectedPage(), InfoBarPageIdentifier::sessionOverview());
    EXPECT_EQ(states.selectedPageForSingleSelection().value(), InfoBarPageIdentifier::gallery());

    select(other);
    EXPECT_EQ(states.selectedPage(), InfoBarPageIdentifier::gallery()) << "the single choice is back";
    EXPECT_EQ(infoBar.selectedPageIdentifier(), QStringLiteral("GalleryView"));
}

TEST_F(InfoBarControllerTest, TheGlassOverhangsTheTrailingTopAndBottomEdges)
{
    InfoBarController infoBar(session, factory());
    infoBar.resize(200, 300);
    infoBar.show();
    EXPECT_EQ(infoBar.glassView()->geometry(), QRect(0, -1, 201, 302));
    EXPECT_EQ(infoBar.pageTabView()->geometry(), QRect(0, 0, 200, 300));
    EXPECT_EQ(infoBar.glassView()->tintColorName(), QStringLiteral("InfoBarBackgroundTint"));
    for (const char* name : {"InfoBarBackgroundTint", "InfoBarBackgroundTintDiffusive"})
        EXPECT_TRUE(namedViewColor(name, infoBar.palette()).has_value()) << name;
}

} // namespace
} // namespace vardun
