// The body tabs of the real registry through many reset and inspect cycles
// in a request and a response inspector: the strip holds only the selected
// tab's accessory, and nothing the tabs made outlives the inspector (an
// accessory out of the strip, or an error popover, is a window of its own
// until its tab deletes it). Run under the sanitizers, this also checks that
// the frame and the tabs never delete what the other still holds.
#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "inspectors/MessageTextInspector.h"
#include "inspectors/MultipartInspector.h"
#include "inspector_views/InspectorBackdrops.h"
#include "inspector_views/MultipartView.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/inspectors/MessageInspectorTestSupport.h"
#include "tests/inspectors/TestImages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>

namespace vardun {
namespace {

using I = InspectorIdentifier;
using testing::withBody;

qsizetype topLevelWidgetCount()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return QApplication::topLevelWidgets().size();
}

void pick(MessageInspector& inspector, const InspectorIdentifier& identifier)
{
    inspector.navigationBarController()->setSelectedItem(QVariant(identifier.rawValue()));
    inspector.navigationControlControllerDidSelect(*inspector.navigationBarController(), navigationItem(identifier));
}

// The selected tab's accessory, and nothing else, is in the strip.
void expectOnlyTheSelectedAccessory(MessageInspector& inspector, const InspectorIdentifier& identifier)
{
    QWidget* container = inspector.navigationBarController()->accessoryViewContainer();
    const auto inStrip = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    MessageInspection* tab = inspector.existingInspector(identifier);
    ASSERT_TRUE(tab) << identifier.rawValue().toStdString();
    if (QWidget* accessory = tab->accessoryView()) {
        ASSERT_EQ(inStrip.size(), 1) << identifier.rawValue().toStdString();
        EXPECT_EQ(inStrip.first(), accessory);
        EXPECT_EQ(inspector.accessoryView(), accessory);
    } else {
        EXPECT_TRUE(inStrip.isEmpty()) << identifier.rawValue().toStdString();
        EXPECT_EQ(inspector.accessoryView(), nullptr);
    }
}

// Shows the flow afresh, then picks the body tab, Hex and the body tab again.
void showAndPick(MessageInspector& inspector, const std::shared_ptr<Flow>& flow, const InspectorIdentifier& bodyTab)
{
    inspector.reset();
    inspector.inspect({flow});
    for (const InspectorIdentifier& tab : {bodyTab, I::messageHex(), bodyTab}) {
        pick(inspector, tab);
        expectOnlyTheSelectedAccessory(inspector, tab);
    }
}

class TabLifetimeTest : public testing::SettingsTest {};

TEST_F(TabLifetimeTest, BodyTabsSurviveResetAndInspectCyclesAndLeaveNothingBehind)
{
    const qsizetype before = topLevelWidgetCount();
    const std::string okHead = "HTTP/1.1 200 OK\r\n";
    const QByteArray png = testing::encodedImage(8, 8, "PNG");
    const std::string postHead = "POST /upload HTTP/1.1\r\nHost: example.test\r\n";
    const std::string parts = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none\r\n--XyZ--\r\n";
    {
        ConsoleAlertPresenter alerts;
        InspectorStates states {alerts};
        auto responses = ResponseInspector::make(PrimaryInspectionContext {}, states);
        auto requests = RequestInspector::make(PrimaryInspectionContext {}, states);
        responses->show();
        requests->show();
        qsizetype afterFirstRound = -1;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            testing::TestFlow text = testing::makeTestFlow();
            text.respond(withBody(okHead + "Content-Type: application/json\r\n", R"({"a": [1, 2)"))->setCompleted(true);
            testing::TestFlow image = testing::makeTestFlow();
            image.respond(withBody(okHead + "Content-Type: image/png\r\n", png.toStdString()))->setCompleted(true);
            testing::TestFlow upload = testing::makeTestFlow(
                withBody(postHead + "Content-Type: multipart/form-data; boundary=XyZ\r\n", parts));
            upload.flow->request()->setCompleted(true);

            showAndPick(*responses, text.flow, I::messageText());
            // A failed pretty print leaves its popover open by the toggle.
            auto* textTab = dynamic_cast<MessageTextInspector*>(responses->existingInspector(I::messageText()));
            ASSERT_TRUE(textTab);
            textTab->accessory()->prettyToggleButton()->click();
            ASSERT_TRUE(textTab->accessory()->errorPopover());

            showAndPick(*responses, image.flow, I::messageImage());

            showAndPick(*requests, upload.flow, I::multipart());
            auto* multipart = dynamic_cast<MultipartInspector*>(requests->existingInspector(I::multipart()));
            ASSERT_TRUE(multipart);
            ASSERT_TRUE(multipart->multipartView());
            EXPECT_EQ(multipart->multipartView()->cards().size(), 1u);
            requests->reset();
            EXPECT_EQ(multipart->multipartView(), nullptr);

            if (textTab->accessory()->errorPopover())
                textTab->accessory()->errorPopover()->close();
            const qsizetype now = topLevelWidgetCount();
            if (afterFirstRound < 0)
                afterFirstRound = now;
            EXPECT_EQ(now, afterFirstRound) << "every round makes as many windows as it leaves";
        }
        // Deleted with a popover open and the text tab's accessory in the strip.
        testing::TestFlow broken = testing::makeTestFlow();
        broken.respond(withBody(okHead + "Content-Type: application/json\r\n", "{"))->setCompleted(true);
        responses->reset();
        responses->inspect({broken.flow});
        pick(*responses, I::messageText());
        auto* textTab = dynamic_cast<MessageTextInspector*>(responses->existingInspector(I::messageText()));
        ASSERT_TRUE(textTab);
        textTab->accessory()->prettyToggleButton()->click();
        ASSERT_TRUE(textTab->accessory()->errorPopover());
        EXPECT_EQ(responses->accessoryView(), textTab->accessory());
    }
    EXPECT_EQ(topLevelWidgetCount(), before) << "no accessory or popover outlives its inspector";
}

} // namespace
} // namespace vardun
