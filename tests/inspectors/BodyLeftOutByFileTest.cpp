// Flows imported from a HAR file that did not hold a body, or held only part
// of it, opened in a shown inspector: the Text, JSON and Image tabs say the
// file left the body (or its rest) out, in the words Copy as cURL and Repeat
// use, and a body the record limit cut before it was saved still says so.

#include "core/flows/Flow.h"
#include "core/flows/HAR.h"
#include "core/flows/Message.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "inspectors/ImageInspector.h"
#include "inspectors/InspectorStates.h"
#include "inspectors/MessageInspector.h"
#include "inspectors/MessageNavigationBarController.h"
#include "inspectors/MessageTextInspector.h"
#include "inspectors/RequestResponseInspectors.h"
#include "inspectors/structured/StructuredInspector.h"
#include "inspectors/structured/StructuredPlaceholders.h"
#include "inspector_views/ContentLimitHUD.h"
#include "ui_common/SegmentedControl.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vardun {
namespace {

// One HAR entry: `request` and `content` are the members after the URL and
// the response's content, as a file may write them.
std::string entry(const std::string& request, const std::string& content, const std::string& extra = "",
                  const std::string& responseType = "application/json")
{
    return R"({"startedDateTime": "2026-12-12T10:00:00.000Z", "time": 1,
      "request": {"method": "POST", "url": "http://127.0.0.1:9/up", "httpVersion": "HTTP/1.1",
        "headers": [{"name": "Content-Type", "value": "text/plain"}, {"name": "Content-Length", "value": "10"}],
        "queryString": [], "cookies": [], "headersSize": -1, )"
           + request + R"(},
      "response": {"status": 200, "statusText": "OK", "httpVersion": "HTTP/1.1",
        "headers": [{"name": "Content-Type", "value": ")"
           + responseType + R"("}], "cookies": [],
        "content": )"
           + content + R"(, "redirectURL": "", "headersSize": -1, "bodySize": -1},
      "timings": {"send": 0, "wait": 0, "receive": 0})"
           + extra + "}";
}

std::shared_ptr<Flow> imported(const QTemporaryDir& dir, const std::string& harEntry)
{
    static int counter = 0;
    const QString path = dir.filePath(QStringLiteral("imported-%1.har").arg(++counter));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(R"({"log": {"version": "1.2", "creator": {"name": "t", "version": "1"},
      "entries": [)" + harEntry + "]}}"));
    file.close();
    const auto flows = HAR::importFile(path);
    EXPECT_EQ(flows.size(), 1u);
    return flows.empty() ? nullptr : flows[0];
}

// The tab titled `title` picked in the inspector's tab strip with the mouse,
// once it is in front.
QWidget* pickTab(MessageInspector& inspector, const QString& title)
{
    BaseSegmentedControl* strip = inspector.navigationBarController()->navigationControl();
    EXPECT_TRUE(strip && strip->isVisible());
    if (!strip)
        return nullptr;
    int segment = -1;
    for (int at = 0; at < strip->segmentCount(); ++at) {
        if (strip->labelForSegment(at) == title)
            segment = at;
    }
    EXPECT_GE(segment, 0) << "no " << title.toStdString() << " tab";
    if (segment < 0)
        return nullptr;
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->cell().rectForSegment(segment).center().toPoint());
    return inspector.tabView()->currentWidget();
}

TEST(BodyLeftOutByFileTest, TheInspectorSaysTheFileDidNotHoldTheBodyNotThatTheRecordLimitCutIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString requestLeftOut = QStringLiteral("The request body is not in the file this request came from.");
    const QString responseLeftOut = QStringLiteral("The response body is not in the file this response came from.");
    const QString requestPart = QStringLiteral("Only part of the request body is in the file this request came from.");
    const QString responsePart = QStringLiteral(
        "Only part of the response body is in the file this response came from.");
    const std::string kWholeRequest = R"("bodySize": 10, "postData": {"mimeType": "text/plain", "text": "0123456789"})";
    const std::string kWholeResponse = R"({"size": 2, "mimeType": "application/json", "text": "[]"})";
    const std::string cutText(64 * 1024, 'a');
    struct Case {
        const char* name;
        std::string entry;
        bool request; // else the response
        QString tab;
        QString note;
    };
    const std::vector<Case> cases = {
        {"a browser's file without the request body", entry(R"("bodySize": 10)", kWholeResponse), true,
         QStringLiteral("Text"), requestLeftOut},
        {"a browser's file without the response text",
         entry(kWholeRequest, R"({"size": 20, "mimeType": "text/plain"})"), false, QStringLiteral("Text"),
         responseLeftOut},
        {"the JSON tab of a response without its text",
         entry(kWholeRequest, R"({"size": 20, "mimeType": "application/json"})"), false, QStringLiteral("JSON"),
         responseLeftOut},
        {"the Image tab of a response without its text",
         entry(kWholeRequest, R"({"size": 20, "mimeType": "image/png"})", "", "image/png"), false,
         QStringLiteral("Image"), responseLeftOut},
        {"a browser's file with part of the request body",
         entry(R"("bodySize": 10, "postData": {"mimeType": "text/plain", "text": "0123"})", kWholeResponse), true,
         QStringLiteral("Text"), requestPart},
        {"a browser's file with part of the response text",
         entry(kWholeRequest, R"({"size": 20, "mimeType": "text/plain", "text": "0123456789"})"), false,
         QStringLiteral("Text"), responsePart},
        {"the JSON tab of a response with part of its text",
         entry(kWholeRequest, R"({"size": 20, "mimeType": "application/json", "text": "[1, 2, 3, "})"), false,
         QStringLiteral("JSON"), responsePart},
        {"the Image tab of a response with part of its bytes",
         entry(kWholeRequest, R"({"size": 20, "mimeType": "image/png", "text": "iVBORw0KGgo=", "encoding": "base64"})",
               "", "image/png"),
         false, QStringLiteral("Image"),
         QStringLiteral("The body is not an image that can be shown.\n") + responsePart},
        {"our file, the request body skipped for its size",
         entry(R"("bodySize": 10)", kWholeResponse, R"(, "_vardun": {"request": {"omittedBytes": 10}})"), true,
         QStringLiteral("Text"), requestLeftOut},
        {"our file, the request body cut by the record limit when captured",
         entry(R"("bodySize": 65546, "postData": {"mimeType": "text/plain", "text": ")" + cutText + R"("})",
               kWholeResponse, R"(, "_vardun": {"request": {"unrecordedBytes": 10}})"),
         true, QStringLiteral("Text"),
         QStringLiteral("Only the first 64 KB of the body were recorded (the body record limit).")},
    };
    ConsoleAlertPresenter alerts;
    InspectorStates states {alerts};
    RequestInspector requestInspector(PrimaryInspectionContext {InspectorLayoutSurface::mainWindow}, states,
                                      MessageInspectorLayoutMode::standalone);
    ResponseInspector responseInspector(PrimaryInspectionContext {InspectorLayoutSurface::mainWindow}, states,
                                        MessageInspectorLayoutMode::standalone);
    for (MessageInspector* inspector :
         std::initializer_list<MessageInspector*> {&requestInspector, &responseInspector}) {
        inspector->resize(800, 500);
        inspector->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Flow> flow = imported(dir, c.entry);
        ASSERT_TRUE(flow);
        MessageInspector& inspector = c.request ? static_cast<MessageInspector&>(requestInspector)
                                                : static_cast<MessageInspector&>(responseInspector);
        inspector.reset();
        inspector.inspect({flow});
        QWidget* tab = pickTab(inspector, c.tab);
        ASSERT_TRUE(tab);
        if (auto* text = qobject_cast<MessageTextInspector*>(tab)) {
            ASSERT_TRUE(testing::spinUntil([&] { return text->issueLabel()->isVisible(); }));
            EXPECT_EQ(text->issueLabel()->text().toStdString(), c.note.toStdString());
            // "Showing first …" names a limit that cut the text; what the
            // file left out is told by the line above alone.
            if (!text->message()->body().isEmpty()) {
                ASSERT_TRUE(testing::spinUntil([&] { return !text->shownText().isEmpty(); }, testing::kFollowUpLimit));
                EXPECT_EQ(text->contentLimitHUDState()->isVisible(), c.note.contains(QStringLiteral("record limit")));
            }
        } else if (auto* json = qobject_cast<StructuredInspector*>(tab)) {
            ASSERT_TRUE(testing::spinUntil([&] { return json->placeholderLabel()->isVisible(); }));
            EXPECT_EQ(json->currentTab(), StructuredInspector::Tab::placeholder);
            EXPECT_EQ(json->placeholderLabel()->text().toStdString(), c.note.toStdString());
        } else if (auto* picture = qobject_cast<ImageInspector*>(tab)) {
            ASSERT_TRUE(testing::spinUntil([&] { return picture->placeholderLabel()->isVisible(); }));
            EXPECT_EQ(picture->placeholderLabel()->text().toStdString(), c.note.toStdString());
        } else {
            ADD_FAILURE() << "the " << c.tab.toStdString() << " tab is neither text, JSON nor an image";
        }
    }
}

} // namespace
} // namespace vardun
