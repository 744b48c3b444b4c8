// A JSON body longer than the record limit, fetched by curl through the
// real proxy from a loopback origin, opened in the response's JSON tab of a
// shown inspector: the tab tells the cut, naming the limit as the settings
// do, and never calls the JSON the server sent invalid.

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "foundation/settings_keys/Keys.h"
#include "inspectors/MessageNavigationBarController.h"
#include "inspectors/RequestResponseInspectors.h"
#include "inspectors/structured/StructuredInspector.h"
#include "inspectors/structured/StructuredPlaceholders.h"
#include "ui_common/SegmentedControl.h"
#include "tests/inspectors/FetchedThroughProxy.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace vardun {
namespace {

using proxytest::Origin;
using proxytest::OriginConnection;

class CutBodyEndToEndTest : public testing::FetchedThroughProxyTest {
protected:
    void TearDown() override
    {
        // The engine is the program's: the next test records whole bodies.
        Keys::maximumRecordedMessageBodyBytes().set(0);
        testing::FetchedThroughProxyTest::TearDown();
    }
};

// {"items":[{"n":0,"pad":"…"},…]}: valid JSON of about `size` bytes.
std::string jsonOfSize(size_t size)
{
    std::string json = "{\"items\":[";
    for (int n = 0; json.size() < size; ++n)
        json += (n ? "," : "") + std::string("{\"n\":") + std::to_string(n) + ",\"pad\":\"" + std::string(40, 'x')
                + "\"}";
    return json + "]}";
}

TEST_F(CutBodyEndToEndTest, TheJSONTabOfABodyCutAtTheRecordLimitTellsTheCutNotAnInvalidJSON)
{
    const std::string large = jsonOfSize(300'000);
    const std::string small = jsonOfSize(2'000);
    Origin origin([&](OriginConnection& conn) -> proxytest::asio::awaitable<bool> {
        co_await conn.readBody();
        const std::string& body = conn.request().head.target == "/large.json" ? large : small;
        co_await conn.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                           + std::to_string(body.size()) + "\r\n\r\n" + body);
        co_return true;
    });
    // Settings > Advanced > Maximum Body Size: "64 KB".
    Keys::maximumRecordedMessageBodyBytes().set(65'536);
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());
    const std::shared_ptr<Flow> cut = fetched(base + "/large.json");
    const std::shared_ptr<Flow> whole = fetched(base + "/small.json");
    ASSERT_TRUE(cut && whole);
    ASSERT_TRUE(cut->response()->body().isTruncated()) << "the record limit did not cut the body";
    ASSERT_FALSE(whole->response()->body().isTruncated());

    ASSERT_NO_FATAL_FAILURE(showResponseInspector());
    const auto jsonTab = [&] { return qobject_cast<StructuredInspector*>(inspector->tabView()->currentWidget()); };

    const QString note = QStringLiteral("Only the first 64 KB of the body were recorded (the body record limit).");
    inspector->inspect({cut});
    // The JSON segment of the tab strip clicked, as the user does.
    BaseSegmentedControl* strip = inspector->navigationBarController()->navigationControl();
    ASSERT_TRUE(strip && strip->isVisible());
    int json = -1;
    for (int segment = 0; segment < strip->segmentCount(); ++segment) {
        if (strip->labelForSegment(segment) == QStringLiteral("JSON"))
            json = segment;
    }
    ASSERT_GE(json, 0) << "no JSON tab";
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->cell().rectForSegment(json).center().toPoint());
    ASSERT_TRUE(testing::spinUntil([&] { return jsonTab() != nullptr; }));
    StructuredInspector* tab = jsonTab();
    ASSERT_TRUE(tab) << "a JSON response opens in its JSON tab";
    EXPECT_EQ(tab->currentTab(), StructuredInspector::Tab::placeholder);
    EXPECT_FALSE(tab->placeholder()->error()) << tab->placeholder()->error().value_or(QString()).toStdString();
    EXPECT_EQ(tab->placeholder()->cutNote(), note);
    EXPECT_TRUE(tab->placeholderLabel()->isVisible());
    EXPECT_EQ(tab->placeholderLabel()->text(), note);
    EXPECT_FALSE(tab->placeholderLabel()->text().contains(QStringLiteral("invalid"), Qt::CaseInsensitive));
    EXPECT_FALSE(tab->cutNoticeLabel()->isVisible()) << "said once, in the placeholder";

    // The next flow, recorded whole, shows its tree and no word of a cut.
    // Another row selected: reset, then the new flow, as the window does.
    inspector->reset();
    inspector->inspect({whole});
    ASSERT_EQ(jsonTab(), tab);
    EXPECT_EQ(tab->currentTab(), StructuredInspector::Tab::original);
    EXPECT_FALSE(tab->cutNoticeLabel()->isVisible());
    EXPECT_FALSE(tab->placeholder()->cutNote());

    inspector->reset();
    inspector->inspect({cut});
    EXPECT_EQ(tab->currentTab(), StructuredInspector::Tab::placeholder);
    EXPECT_EQ(tab->placeholderLabel()->text(), note) << "the cut told again";
}

} // namespace
} // namespace vardun
