#include "inspector_views/ContentLimitHUD.h"
#include "settings/model/SettingsChoices.h"
#include "tests/inspectors/InspectorTestMessages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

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

    const std::string body(200 * 1024, 'a');
    const auto whole = testing::parsedResponse(
        testing::withContentLength("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", body));
    EXPECT_EQ(contentLimitInForce(whole->body(), false), std::nullopt);
    EXPECT_EQ(contentLimitInForce(whole->body(), true), Body::stringSoftLimitBytes())
        << "a text cut at the engine's text limit names that limit";

    // Recorded under a 64 KiB record limit: the limit that was in force.
    const auto cut = testing::parsedResponse(
        testing::withContentLength("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", body), 64 * 1024);
    ASSERT_TRUE(cut->body().isTruncated());
    EXPECT_EQ(contentLimitInForce(cut->body(), true), 64 * 1024);
    EXPECT_EQ(contentLimitMessage(*contentLimitInForce(cut->body(), true)), QStringLiteral("Showing first 64 KB"));
}

} // namespace
} // namespace vardun
