#include "session_window/FlowDetailController.h"

#include "core/flows/Flow.h"
#include "hosting/InspectorChoice.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/session_window/InspectorTestSupport.h"

#include <QStackedWidget>

#include <gtest/gtest.h>

namespace vardun {
namespace {

namespace Ids = InspectorIdentifiers;
using testing::RecordingInspectorStates;

class FlowDetailControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingInspectorStates> states = std::make_shared<RecordingInspectorStates>();
    FlowDetailController detail {states};
    const QString headers = QString::fromLatin1(Ids::singleHeaders);
    const QString request = QString::fromLatin1(Ids::singleRequest);
    std::vector<std::shared_ptr<Flow>> first {testing::makeTestFlow().flow};
    std::vector<std::shared_ptr<Flow>> second {testing::makeTestFlow().flow};
};

TEST_F(FlowDetailControllerTest, StartsOnTheNoSelectionPlaceholderOnePixelBelowTheTop)
{
    EXPECT_EQ(detail.selectedTabItemIdentifier(), QLatin1String(Ids::noSelection));
    auto* placeholder = qobject_cast<FlowNoSelectionPlaceholderController*>(detail.tabView()->currentWidget());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->textField()->text(), QStringLiteral("No Selection"));
    detail.resize(300, 200);
    detail.show();
    EXPECT_EQ(detail.tabView()->geometry(), QRect(0, 1, 300, 199));
    // Above the text, the "NoSelection" image in the label colour.
    ASSERT_TRUE(placeholder->imageView()->isVisible());
    const QImage image = placeholder->imageView()->pixmap().toImage();
    const QColor label = placeholder->palette().color(QPalette::WindowText);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > 0) {
                ++drawn;
                EXPECT_EQ(pixel.rgb(), label.rgb()) << x << "," << y;
            }
    EXPECT_GT(drawn, 0);
}

TEST_F(FlowDetailControllerTest, EachInspectorIsMadeOnceAndInspectsASelectionOnce)
{
    detail.setSelectedFlows(first);
    detail.displayInspector(headers);
    detail.displayInspector(request);
    detail.displayInspector(headers);

    EXPECT_EQ(detail.selectedTabItemIdentifier(), headers);
    EXPECT_EQ(states->logs[headers].made, 1);
    EXPECT_EQ(states->logs[request].made, 1);
    ASSERT_EQ(states->logs[headers].inspected.size(), 1u);
    EXPECT_EQ(states->logs[headers].inspected.front(), first);
    EXPECT_EQ(states->logs[request].inspected.size(), 1u);
    EXPECT_EQ(detail.activeInspectors(), (QSet<QString> {headers, request}));
}

TEST_F(FlowDetailControllerTest, ANewSelectionResetsOnlyTheInspectorsThatInspectedTheOldOne)
{
    detail.setSelectedFlows(first);
    detail.displayInspector(headers);
    detail.displayInspector(request);
    detail.setSelectedFlows(second);
    detail.displayInspector(request);
    detail.setSelectedFlows(first);

    // Headers inspected only the first selection; Request both.
    EXPECT_EQ(states->logs[headers].resets, 1);
    EXPECT_EQ(states->logs[request].resets, 2);
    EXPECT_EQ(states->logs[headers].inspected.size(), 1u);
    EXPECT_TRUE(detail.activeInspectors().isEmpty());
    // The shown tab stays until the pane chooses.
    EXPECT_EQ(detail.selectedTabItemIdentifier(), request);

    detail.displayInspector(headers);
    ASSERT_EQ(states->logs[headers].inspected.size(), 2u);
    EXPECT_EQ(states->logs[headers].inspected.back(), first);
}

TEST_F(FlowDetailControllerTest, NoInspectorShowsThePlaceholderAndKeepsTheActiveOnes)
{
    detail.setSelectedFlows(first);
    detail.displayInspector(headers);
    detail.displayInspector(std::nullopt);
    EXPECT_EQ(detail.selectedTabItemIdentifier(), QLatin1String(Ids::noSelection));
    EXPECT_EQ(detail.activeInspectors(), QSet<QString> {headers});

    // Selecting the placeholder by name neither makes nor inspects anything.
    detail.displayInspector(QString::fromLatin1(Ids::noSelection));
    EXPECT_EQ(detail.selectedTabItemIdentifier(), QLatin1String(Ids::noSelection));
    EXPECT_EQ(detail.activeInspectors(), QSet<QString> {headers});
    EXPECT_EQ(states->logs.count(QString::fromLatin1(Ids::noSelection)), 0u);
}

TEST(FlowDetailControllerDeathTest, AnIdentifierWithoutInspectorStopsTheProgram)
{
    FlowDetailController detail;
    EXPECT_DEATH(detail.displayInspector(QStringLiteral("UnknownInspector")),
                 "No inspector found for indenfier: UnknownInspector");
}

TEST(FlowDetailControllerStandInTest, WithoutTheInspectorFrameEachInspectorShowsItsLabel)
{
    FlowDetailController detail;
    detail.setSelectedFlows({testing::makeTestFlow().flow});
    detail.displayInspector(QString::fromLatin1(Ids::singleResponse));
    auto* view = qobject_cast<EmptyStateViewController*>(detail.tabView()->currentWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->textField()->text(), QStringLiteral("Response"));
}

// States that know only some of the window's inspectors (the others come
// later) leave the rest to their labels.
TEST(FlowDetailControllerStandInTest, AnInspectorTheStatesCannotMakeShowsItsLabel)
{
    class PartialStates final : public PrimaryInspectorFactory {
    public:
        std::unique_ptr<PrimaryInspection> makePrimaryInspector(const QString& id,
                                                                InspectorLayoutSurface surface) override
        {
            if (id == QLatin1String(Ids::websocket) || id == QLatin1String(Ids::sse))
                return nullptr;
            return recording.makePrimaryInspector(id, surface);
        }
        RecordingInspectorStates recording;
    };
    auto states = std::make_shared<PartialStates>();
    FlowDetailController detail(states);
    detail.setSelectedFlows({testing::makeTestFlow().flow});
    for (const auto& [identifier, label] :
         {std::pair {Ids::websocket, "WebSocket"}, std::pair {Ids::sse, "Event Stream"}}) {
        detail.displayInspector(QString::fromLatin1(identifier));
        auto* view = qobject_cast<EmptyStateViewController*>(detail.tabView()->currentWidget());
        ASSERT_NE(view, nullptr) << identifier;
        EXPECT_EQ(view->textField()->text(), QString::fromLatin1(label));
    }
    detail.displayInspector(QString::fromLatin1(Ids::singleRequest));
    EXPECT_EQ(states->recording.logs[QString::fromLatin1(Ids::singleRequest)].inspected.size(), 1u);
}

} // namespace
} // namespace vardun
