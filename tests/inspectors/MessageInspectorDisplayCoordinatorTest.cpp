#include "inspectors/InspectorStates.h"
#include "inspectors/MessageInspectorDisplayCoordinator.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using I = InspectorIdentifier;
using Event = MessageInspectorDisplayEvent;
using Operation = MessageInspectorDisplayOperation;

QList<NavigationItem> tabs(const QList<InspectorIdentifier>& identifiers)
{
    return navigationItems(identifiers);
}

// "set(selected)" or "display(tab)" / "display(tab, forced)".
QStringList describe(const std::vector<Operation>& operations)
{
    QStringList lines;
    for (const Operation& operation : operations) {
        if (operation.kind == Operation::Kind::setNavigationItems)
            lines << QStringLiteral("set(%1, %2 items)")
                         .arg(operation.inspector.representation())
                         .arg(operation.navigationItems.size());
        else
            lines << QStringLiteral("display(%1%2)")
                         .arg(operation.inspector.representation(),
                              operation.forceInspection ? QStringLiteral(", forced") : QString());
    }
    return lines;
}

const QList<NavigationItem> jsonResponseTabs = tabs(
    {I::messageHeaders(), I::messageSeparator(), I::json(), I::messageText(), I::messageHex()});
const QList<NavigationItem> imageResponseTabs = tabs(
    {I::messageHeaders(), I::messageSeparator(), I::messageImage(), I::messageText(), I::messageHex()});
const QList<NavigationItem> plainResponseTabs = tabs(
    {I::messageHeaders(), I::messageSeparator(), I::messageText(), I::messageHex()});

TEST(MessageInspectorDisplayCoordinatorTest, EveryEventAnswersItsOperations)
{
    struct Case {
        const char* name;
        std::optional<InspectorIdentifier> selectedBefore;
        QSet<InspectorIdentifier> activeBefore;
        Event event;
        QList<NavigationItem> items;
        std::optional<QStringList> operations; // none: no answer
        std::optional<InspectorIdentifier> selectedAfter;
        QSet<InspectorIdentifier> reset;
        QSet<InspectorIdentifier> activeAfter;
    };
    const QSet<InspectorIdentifier> shown {I::messageHeaders(), I::messageText()};
    const std::vector<Case> cases {
        {"a new message opens on the first tab",
         std::nullopt,
         {},
         Event::messageChanged(),
         jsonResponseTabs,
         QStringList {"set(Headers, 5 items)", "display(Headers)"},
         I::messageHeaders(),
         {},
         {}},
        {"a new message leaves the active tabs",
         I::messageText(),
         shown,
         Event::messageChanged(),
         jsonResponseTabs,
         QStringList {"set(Headers, 5 items)", "display(Headers)"},
         I::messageHeaders(),
         {},
         shown},
        {"a pick only displays, never forced",
         I::messageHeaders(),
         shown,
         Event::userSelected(I::json()),
         jsonResponseTabs,
         QStringList {"display(JSON)"},
         I::json(),
         {},
         shown},
        {"an arrived message keeps the offered selection, forced",
         I::messageText(),
         {},
         Event::messageBecameAvailable(),
         jsonResponseTabs,
         QStringList {"set(Text, 5 items)", "display(Text, forced)"},
         I::messageText(),
         {},
         {}},
        {"an arrived message without the selected tab opens on the first",
         I::json(),
         {},
         Event::messageBecameAvailable(),
         plainResponseTabs,
         QStringList {"set(Headers, 4 items)", "display(Headers, forced)"},
         I::messageHeaders(),
         {},
         {}},
        {"a completed body shows the selected tab again, forced",
         I::messageText(),
         {I::messageHeaders()},
         Event::bodyBecameAvailable(),
         jsonResponseTabs,
         QStringList {"set(Text, 5 items)", "display(Text, forced)"},
         I::messageText(),
         {},
         {I::messageHeaders()}},
        {"a completed body without a selection does nothing",
         std::nullopt,
         {},
         Event::bodyBecameAvailable(),
         jsonResponseTabs,
         std::nullopt,
         std::nullopt,
         {},
         {}},
        {"a completed body whose tab went does nothing",
         I::messageImage(),
         {},
         Event::bodyBecameAvailable(),
         jsonResponseTabs,
         std::nullopt,
         I::messageImage(),
         {},
         {}},
        {"a new type selects the offered preferred tab and resets the shown",
         I::messageText(),
         shown,
         Event::resourceTypeChanged(I::json()),
         jsonResponseTabs,
         QStringList {"set(JSON, 5 items)", "display(JSON)"},
         I::json(),
         shown,
         {}},
        {"a new type whose tab is not offered opens on the first",
         I::messageText(),
         shown,
         Event::resourceTypeChanged(I::messageImage()),
         jsonResponseTabs,
         QStringList {"set(Headers, 5 items)", "display(Headers)"},
         I::messageHeaders(),
         shown,
         {}},
        {"a new type without a tab opens on the first",
         I::messageText(),
         shown,
         Event::resourceTypeChanged(std::nullopt),
         plainResponseTabs,
         QStringList {"set(Headers, 4 items)", "display(Headers)"},
         I::messageHeaders(),
         shown,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageInspectorSelectionState memory;
        MessageInspectorDisplayCoordinator coordinator(memory);
        coordinator.selectedInspector = c.selectedBefore;
        coordinator.activeInspectors = c.activeBefore;
        const auto answer = coordinator.operations(c.event, c.items, ResourceType::json);
        ASSERT_EQ(answer.has_value(), c.operations.has_value());
        if (answer) {
            EXPECT_EQ(describe(answer->operations), *c.operations);
            EXPECT_EQ(answer->inspectorsToReset, c.reset);
        }
        EXPECT_EQ(coordinator.selectedInspector, c.selectedAfter);
        EXPECT_EQ(coordinator.activeInspectors, c.activeAfter);
    }
}

TEST(MessageInspectorDisplayCoordinatorTest, TheMostRecentOfferedPickWinsOverTheTypesMemory)
{
    MessageInspectorSelectionState memory;
    MessageInspectorDisplayCoordinator coordinator(memory);
    memory.rememberInspector(I::messageHex(), ResourceType::image);
    memory.rememberInspector(I::json(), ResourceType::json);

    // The JSON pick applies to any response offering JSON, whatever its type.
    EXPECT_EQ(coordinator.initialInspector(jsonResponseTabs, ResourceType::plaintext), I::json());
    // Without JSON, the most recent offered pick: Hex.
    EXPECT_EQ(coordinator.initialInspector(imageResponseTabs, ResourceType::image), I::messageHex());

    // Only an Image pick so far: a response without Image falls back to its
    // type's tab when offered, then to the first tab.
    MessageInspectorSelectionState imageOnly;
    imageOnly.rememberInspector(I::messageImage(), ResourceType::image);
    imageOnly.rememberInspector(std::nullopt, ResourceType::plaintext);
    MessageInspectorDisplayCoordinator fallback(imageOnly);
    EXPECT_EQ(fallback.initialInspector(plainResponseTabs, ResourceType::image), I::messageHeaders());
    EXPECT_EQ(fallback.initialInspector(imageResponseTabs, ResourceType::image), I::messageImage());

    MessageInspectorSelectionState typeOnly;
    MessageInspectorDisplayCoordinator byType(typeOnly);
    EXPECT_EQ(byType.initialInspector(plainResponseTabs, std::nullopt), I::messageHeaders());
}

TEST(MessageInspectorDisplayCoordinatorTest, ANewTypeSelectsByTheMemoryWithoutAPreferredTab)
{
    MessageInspectorSelectionState memory;
    memory.rememberInspector(I::messageHex(), std::nullopt);
    MessageInspectorDisplayCoordinator coordinator(memory);
    coordinator.activeInspectors = {I::messageHeaders()};
    const auto answer = coordinator.operations(Event::resourceTypeChanged(std::nullopt), plainResponseTabs,
                                               std::nullopt);
    ASSERT_TRUE(answer);
    EXPECT_EQ(describe(answer->operations), (QStringList {"set(Hex, 4 items)", "display(Hex)"}));
    EXPECT_EQ(answer->inspectorsToReset, QSet<InspectorIdentifier> {I::messageHeaders()});
}

} // namespace
} // namespace vardun
