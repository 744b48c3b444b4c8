#include "core/text/ByteSizeFormatter.h"
#include "inspector_views/ContentLimitHUD.h"
#include "settings/model/SettingsChoices.h"
#include "tests/inspectors/InspectorTestMessages.h"
#include "tests/support/TestSupport.h"

#include <QLocale>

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
    // In the flow list's units, to the tenth; in bytes where that would
    // read as the size the list shows for the body the limit cut.
    const QString mega = QLocale().toString(1'000'000);
    const struct {
        qint64 limit;
        qint64 cutBody;
        QString message;
    } limits[] = {
        {Body::stringSoftLimitBytes(), 17'000'000, QStringLiteral("Showing first 16.8 MB")},
        {100'000'000, 104'000'000, QStringLiteral("Showing first 100 MB")},
        {65'536, 66'000, QStringLiteral("Showing first 65.5 KB")},
        {1'000'000, 1'400'000, QStringLiteral("Showing first 1 MB")},
        {1'000'000, 1'040'000, QStringLiteral("Showing first %1 bytes").arg(mega)},
        {1, 2, QStringLiteral("Showing first 1 byte")},
    };
    ASSERT_EQ(Body::stringSoftLimitBytes(), 16'777'216);
    for (const auto& [limit, cutBody, message] : limits) {
        SCOPED_TRACE(message.toStdString());
        EXPECT_EQ(contentLimitMessage(limit, cutBody), message);
    }
    // Just above each record limit the settings offer, and well above it.
    for (const LimitChoice& choice : bodySizeChoices()) {
        if (choice.value == 0)
            continue;
        for (const qint64 cutBody : {choice.value + 1, choice.value + choice.value / 25, choice.value * 3 / 2}) {
            SCOPED_TRACE(choice.title.toStdString() + ", a body of " + std::to_string(cutBody));
            EXPECT_NE(contentLimitMessage(choice.value, cutBody),
                      QStringLiteral("Showing first ") + formattedByteSize(cutBody, ByteUnitType::decimal))
                << "read as the whole body";
        }
    }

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
    EXPECT_EQ(contentLimitMessage(*contentLimitInForce(cut->body(), true), cut->body().receivedLength()),
              QStringLiteral("Showing first 65.5 KB"));
}

} // namespace
} // namespace vardun
