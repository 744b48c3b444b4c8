#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "inspectors/ImageInspector.h"
#include "inspectors/InspectorRegistry.h"
#include "inspectors/MessageHexInspector.h"
#include "inspectors/MessageTextInspector.h"
#include "inspectors/MultipartInspector.h"
#include "hex_view/HexView.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/inspectors/InspectorTestMessages.h"
#include "tests/inspectors/TestImages.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>

namespace vardun {
namespace {

class WaitingForABodyTest : public testing::SettingsTest {
protected:
    ConsoleAlertPresenter alerts;
};

// After another flow is selected the frame resets a tab and, while the new
// message's body is still coming, calls clearContent(): nothing of the
// message shown before may remain.
TEST_F(WaitingForABodyTest, TheBodyTabsShowNothingWhileTheBodyIsAwaited)
{
    const std::string form = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none\r\n--XyZ--\r\n";
    const struct {
        InspectorIdentifier identifier;
        std::shared_ptr<Message> message;
        std::function<bool(QWidget*)> showsNothing;
    } tabs[] = {
        {InspectorIdentifier::messageText(), testing::responseWithBody("text/plain", "earlier text"),
         [](QWidget* view) { return static_cast<MessageTextInspector*>(view)->shownText().isEmpty(); }},
        {InspectorIdentifier::messageHex(), testing::responseWithBody("text/plain", "earlier bytes"),
         [](QWidget* view) { return static_cast<MessageHexInspector*>(view)->hexView()->data().length() == 0; }},
        {InspectorIdentifier::messageImage(),
         testing::responseWithBody("image/png", testing::encodedImage(4, 4, "PNG").toStdString()),
         [](QWidget* view) {
             auto* image = static_cast<ImageInspector*>(view);
             return !image->imageView()->hasImage() && image->metadataOverlay()->isHidden();
         }},
        {InspectorIdentifier::multipart(), testing::multipartRequest("multipart/form-data; boundary=XyZ", form),
         [](QWidget* view) { return static_cast<MultipartInspector*>(view)->multipartView() == nullptr; }},
    };
    for (const auto& tab : tabs) {
        const MessageInspectorClass* inspectorClass = messageInspectorClass(tab.identifier);
        ASSERT_TRUE(inspectorClass) << tab.identifier.rawValue().toStdString();
        EXPECT_TRUE(inspectorClass->requiresBody);
        std::unique_ptr<MessageInspection> inspection = inspectorClass->make({}, alerts);
        inspection->view()->show(); // A hidden text tab sets its text when shown.
        inspection->inspect(tab.message);
        EXPECT_FALSE(tab.showsNothing(inspection->view())) << tab.identifier.rawValue().toStdString();
        inspection->reset();
        inspection->clearContent();
        EXPECT_TRUE(tab.showsNothing(inspection->view())) << tab.identifier.rawValue().toStdString();
    }
}

} // namespace
} // namespace vardun
