#include "inspector_views/ContentLimitHUD.h"
#include "core/flows/Flow.h"
#include "core/flows/HAR.h"
#include "core/flows/Message.h"
#include "settings/model/SettingsChoices.h"
#include "tests/inspectors/InspectorTestMessages.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace vardun {
namespace {

// The response of a HAR file's one entry whose content holds `text` of a
// body of `size` bytes.
std::shared_ptr<Message> responseFromHAR(const QTemporaryDir& dir, const std::string& text, size_t size)
{
    static int counter = 0;
    const QString path = dir.filePath(QStringLiteral("imported-%1.har").arg(++counter));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(R"({"log": {"version": "1.2", "creator": {"name": "t", "version": "1"},
      "entries": [{"startedDateTime": "2026-12-12T10:00:00.000Z", "time": 1,
        "request": {"method": "GET", "url": "http://127.0.0.1:9/", "httpVersion": "HTTP/1.1",
          "headers": [], "queryString": [], "cookies": [], "headersSize": -1, "bodySize": 0},
        "response": {"status": 200, "statusText": "OK", "httpVersion": "HTTP/1.1",
          "headers": [{"name": "Content-Type", "value": "text/plain"}], "cookies": [],
          "content": {"size": )" + std::to_string(size)
                                         + R"(, "mimeType": "text/plain", "text": ")" + text
                                         + R"("}, "redirectURL": "", "headersSize": -1, "bodySize": -1},
        "timings": {"send": 0, "wait": 0, "receive": 0}}]}})"));
    file.close();
    const auto flows = HAR::importFile(path);
    EXPECT_EQ(flows.size(), 1u);
    return flows.empty() ? nullptr : flows[0]->response();
}

TEST(ContentLimitHUD, StartsInvisibleAndNotifiesOnlyOnChange)
{
    ContentLimitHUDState state;
    int changes = 0;
    QObject::connect(&state, &ContentLimitHUDState::visibilityChanged, [&] { ++changes; });
    ContentLimitHUD hud(&state, QStringLiteral("Showing first 16.8 MB"));
    EXPECT_FALSE(state.isVisible());
    EXPECT_TRUE(hud.isHidden()) << "out of sight and of the accessibility tree";
    EXPECT_EQ(hud.message(), QStringLiteral("Showing first 16.8 MB"));

    state.setVisible(true);
    state.setVisible(true);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(hud.isHidden());
    EXPECT_EQ(hud.targetOpacity(), 1.0);

    // Hiding during the fade-in turns it round.
    state.setVisible(false);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(hud.targetOpacity(), 0.0);
    EXPECT_TRUE(testing::spinUntil([&] { return hud.isHidden(); }));
}

TEST(ContentLimitHUD, TheMessageNamesTheLimitInForce)
{
    // As the Maximum Body Size menu names its sizes, that menu's sizes by
    // their titles (KB of 1024 bytes, decimal MB), any other limit in the
    // same units to the tenth.
    const struct {
        qint64 limit;
        QString message;
    } limits[] = {
        {Body::stringSoftLimitBytes(), QStringLiteral("Showing first 16.8 MB")},
        {65'536, QStringLiteral("Showing first 64 KB")},
        {1'000'000, QStringLiteral("Showing first 1 MB")},
        {100'000, QStringLiteral("Showing first 97.7 KB")},
        {65'537, QStringLiteral("Showing first 64 KB")},
        {999'999, QStringLiteral("Showing first 976.6 KB")},
        {1'500'000, QStringLiteral("Showing first 1.5 MB")},
        {999'960'000, QStringLiteral("Showing first 1 GB")},
        {2'500'000'000, QStringLiteral("Showing first 2.5 GB")},
        {1'023, QStringLiteral("Showing first 1023 bytes")},
        {1, QStringLiteral("Showing first 1 byte")},
    };
    ASSERT_EQ(Body::stringSoftLimitBytes(), 16'777'216);
    for (const auto& [limit, message] : limits) {
        SCOPED_TRACE(message.toStdString());
        EXPECT_EQ(contentLimitMessage(limit), message);
    }
    // Every size the setting offers, by the title the user picked.
    size_t named = 0;
    for (const LimitChoice& choice : bodySizeChoices()) {
        if (choice.value == 0)
            continue;
        SCOPED_TRACE(choice.title.toStdString());
        EXPECT_EQ(contentLimitMessage(choice.value), QStringLiteral("Showing first ") + choice.title);
        ++named;
    }
    EXPECT_EQ(named, 14u);

    // The limit in force for each kind of body whose text may be cut.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string body(200 * 1024, 'a');
    const std::string http = testing::withContentLength("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", body);
    const std::shared_ptr<Message> whole = testing::parsedResponse(http);
    const std::shared_ptr<Message> cut = testing::parsedResponse(http, 64 * 1024);
    ASSERT_TRUE(cut->body().isTruncated());
    const std::shared_ptr<Message> partlyHeld = responseFromHAR(dir, body, 2 * body.size());
    ASSERT_TRUE(partlyHeld && partlyHeld->bodyPartlyInFile());
    const std::string beyondTextLimit(Body::stringSoftLimitBytes() + 1024, 'a');
    const std::shared_ptr<Message> partlyHeldBeyondTextLimit = responseFromHAR(dir, beyondTextLimit,
                                                                               2 * beyondTextLimit.size());
    ASSERT_TRUE(partlyHeldBeyondTextLimit && partlyHeldBeyondTextLimit->bodyPartlyInFile());
    const struct {
        const char* name;
        const Message& message;
        bool textTrimmed;
        std::optional<qint64> limit;
    } cases[] = {
        {"a whole text", *whole, false, std::nullopt},
        {"a text cut at the engine's text limit names that limit", *whole, true, Body::stringSoftLimitBytes()},
        {"the text not cut, though the record limit cut the body", *cut, false, std::nullopt},
        {"recorded under a 64 KiB record limit: the limit that was in force", *cut, true, 64 * 1024},
        {"a body the file held part of was cut by no limit", *partlyHeld, true, std::nullopt},
        {"what the file held, cut at the engine's text limit", *partlyHeldBeyondTextLimit, true,
         Body::stringSoftLimitBytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contentLimitInForce(c.message, c.textTrimmed), c.limit);
    }
    EXPECT_EQ(contentLimitMessage(*contentLimitInForce(*cut, true)), QStringLiteral("Showing first 64 KB"));
}

} // namespace
} // namespace vardun
