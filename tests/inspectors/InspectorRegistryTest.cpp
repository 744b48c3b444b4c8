#include "inspectors/InspectorRegistry.h"
#include "inspectors/InspectorStates.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using I = InspectorIdentifier;

TEST(InspectorIdentifierTest, IdentityIsTheRawValueAlone)
{
    const InspectorIdentifier fromText(QStringLiteral("MessageTextInspector"));
    EXPECT_EQ(fromText, I::messageText());
    EXPECT_EQ(fromText.representation(), QStringLiteral("MessageTextInspector"));
    EXPECT_EQ(qHash(fromText), qHash(I::messageText()));

    // Shared labels, distinct keys.
    EXPECT_EQ(I::messageHeaders().representation(), I::singleHeaders().representation());
    EXPECT_NE(I::messageHeaders(), I::singleHeaders());
    EXPECT_EQ(I::requestCookies().representation(), QStringLiteral("Cookies"));
    EXPECT_NE(I::requestCookies(), I::responseCookies());

    EXPECT_EQ(I::all().size(), 19);
    EXPECT_EQ(I::messageSeparator().representation(), QStringLiteral("|"));
    EXPECT_EQ(I::sse().representation(), QStringLiteral("Event Stream"));
    EXPECT_TRUE(I::noSelection().representation().isEmpty());
}

TEST(InspectorIdentifierTest, NavigationItemsCarryTheRawValue)
{
    const NavigationItem item = navigationItem(I::messageHex());
    EXPECT_EQ(item.title(), QStringLiteral("Hex"));
    ASSERT_TRUE(inspectorIdentifier(item).has_value());
    EXPECT_EQ(*inspectorIdentifier(item), I::messageHex());
    EXPECT_EQ(inspectorIdentifier(item)->representation(), QStringLiteral("Hex"));
    // Items whose identifier is not a text carry no inspector.
    const NavigationItem numbered(QVariant(7), QStringLiteral("Seven"));
    EXPECT_FALSE(inspectorIdentifier(numbered).has_value());
    EXPECT_FALSE(isOffered(I::messageHex(), {numbered}));
    EXPECT_TRUE(isOffered(I::messageHex(), {numbered, item}));
}

TEST(InspectorContextTest, AutosaveNamesCarrySurfaceAndMode)
{
    MessageInspectionContext context {QStringLiteral("Request.Query"), QStringLiteral("Request"),
                                      InspectorLayoutSurface::mainWindow, MessageInspectorLayoutMode::standalone};
    EXPECT_EQ(context.autosaveName(context.layoutBaseName), QStringLiteral("MainWindow.Standalone.Request.Query"));
    context.layoutSurface = InspectorLayoutSurface::detachedWindow;
    context.layoutMode = MessageInspectorLayoutMode::combinedMessages;
    EXPECT_EQ(context.autosaveName(QStringLiteral("Response.Headers")),
              QStringLiteral("DetachedWindow.CombinedMessages.Response.Headers"));
}

TEST(InspectorRegistryTest, FactoriesAnswerOnlyForTheirKind)
{
    ConsoleAlertPresenter alerts;
    InspectorStates states {alerts};
    const MessageInspectionContext messageContext;
    EXPECT_EQ(states.makePrimaryInspector(I::noSelection(), PrimaryInspectionContext {}), nullptr);
    EXPECT_EQ(states.makePrimaryInspector(I::messageSeparator(), PrimaryInspectionContext {}), nullptr);
    EXPECT_EQ(states.makeMessageInspector(I::noSelection(), messageContext), nullptr);
    EXPECT_EQ(states.makeMessageInspector(InspectorIdentifier(QStringLiteral("Unknown")), messageContext), nullptr);

    // Every request makes a new tab.
    auto first = states.makeMessageInspector(I::messageSeparator(), messageContext);
    auto second = states.makeMessageInspector(InspectorIdentifier(QStringLiteral("MessageSeparator")), messageContext);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_FALSE(requiresBody(I::messageSeparator()));
    EXPECT_EQ(first->accessoryView(), nullptr);

    for (const auto& [identifier, inspectorClass] : inspectorRegistry().asKeyValueRange()) {
        EXPECT_NE(identifier, I::noSelection());
        EXPECT_NE(inspectorClass.primary.has_value(), inspectorClass.message.has_value())
            << qPrintable(identifier.rawValue());
    }
}

TEST(MessageInspectorSelectionStateTest, MostRecentOfferedChoiceWins)
{
    const QList<NavigationItem> offered {navigationItem(I::messageHeaders()), navigationItem(I::messageImage()),
                                         navigationItem(I::messageText()), navigationItem(I::messageHex())};
    MessageInspectorSelectionState state;
    EXPECT_FALSE(state.preferredInspector(ResourceType::json, offered).has_value()) << "empty memory";
    EXPECT_FALSE(state.preferredInspector(std::nullopt, offered).has_value());

    state.rememberInspector(I::messageText(), ResourceType::plaintext);
    state.rememberInspector(I::json(), ResourceType::json);
    state.rememberInspector(I::messageHex(), ResourceType::image);
    state.rememberInspector(I::messageHex(), ResourceType::image);
    EXPECT_EQ(state.userPreferredInspectors(),
              (QList<InspectorIdentifier> {I::messageHex(), I::json(), I::messageText()}))
        << "a choice is kept once, at the front";

    const QList<NavigationItem> withoutHex {navigationItem(I::messageHeaders()), navigationItem(I::messageImage()),
                                            navigationItem(I::messageText())};
    EXPECT_EQ(state.preferredInspector(ResourceType::image, withoutHex), I::messageText())
        << "json is not offered; text is the most recent choice that is";
}

TEST(MessageInspectorSelectionStateTest, PerTypeMemoryWhenNoRecentChoiceIsOffered)
{
    const QList<NavigationItem> headersAndImage {navigationItem(I::messageHeaders()),
                                                 navigationItem(I::messageImage())};
    MessageInspectorSelectionState state;
    state.rememberInspector(I::messageImage(), ResourceType::image);
    // An image tab chosen once: offered, so it wins for any type.
    EXPECT_EQ(state.preferredInspector(ResourceType::html, headersAndImage), I::messageImage());

    // Forgetting a type's choice keeps the recent choices.
    state.rememberInspector(std::nullopt, ResourceType::image);
    EXPECT_FALSE(state.inspectorForResourceType(ResourceType::image).has_value());
    EXPECT_EQ(state.userPreferredInspectors().size(), 1);

    // Unknown types have their own slot.
    state.rememberInspector(I::messageHeaders(), std::nullopt);
    EXPECT_EQ(state.inspectorForResourceType(std::nullopt), I::messageHeaders());
    state.rememberInspector(std::nullopt, std::nullopt);
    EXPECT_FALSE(state.inspectorForResourceType(std::nullopt).has_value());
}

TEST(MessageInspectorSelectionStateTest, RememberedTypeChoiceMustBeOffered)
{
    // Recent choices are never offered here, so the per-type memory decides.
    MessageInspectorSelectionState state;
    state.rememberInspector(I::multipart(), ResourceType::multipart);
    const QList<NavigationItem> headersOnly {navigationItem(I::messageHeaders())};
    EXPECT_FALSE(state.preferredInspector(ResourceType::multipart, headersOnly).has_value());
}

} // namespace
} // namespace vardun
