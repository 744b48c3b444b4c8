#include "inspectors/InspectorKeys.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::SettingsTest;

TEST_F(SettingsTest, InspectorKeysReadTheirDefaultsAlsoByName)
{
    struct Case {
        const SettingsKey<bool>& key;
        bool defaultValue;
    };
    const Case cases[] {
        {InspectorKeys::inspectorDecodeURLQuery(), true},
        {InspectorKeys::inspectorDecodeForm(), true},
        {InspectorKeys::inspectorPrettyPrint(), true},
        {InspectorKeys::inspectorWrapLines(), true},
        {InspectorKeys::inspectorShowIndentGuides(), false},
        {InspectorKeys::inspectorShowInvisibles(), false},
        {InspectorKeys::webSocketHidePingPongFrame(), false},
        {InspectorKeys::webSocketPrettyPrint(), true},
        {InspectorKeys::structuredInspectorWrapLines(), true},
        {InspectorKeys::sseFilterUseRegex(), false},
        {InspectorKeys::ssePrettyPrint(), true},
        {InspectorKeys::sseShowInvisibles(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.key.storedName(), c.key.name());
        EXPECT_EQ(c.key.get(), c.defaultValue) << qPrintable(c.key.name());
        EXPECT_EQ(defaults().object(c.key.storedName()), QVariant(c.defaultValue)) << qPrintable(c.key.name());
    }
}

TEST_F(SettingsTest, EachTextViewFamilyKeepsItsOwnWrapping)
{
    InspectorKeys::inspectorWrapLines().set(false);
    EXPECT_EQ(stored(QStringLiteral("inspectorWrapLines")), std::optional<QVariant>(QVariant(false)));
    EXPECT_TRUE(InspectorKeys::webSocketWrapLines().get());
    EXPECT_TRUE(InspectorKeys::sseWrapLines().get());
    EXPECT_TRUE(InspectorKeys::structuredInspectorWrapLines().get());
}

} // namespace
} // namespace vardun
