#include "hex_view/HexKeys.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::SettingsTest;

TEST_F(SettingsTest, HexKeysReadTheirDefaultsAlsoByName)
{
    EXPECT_EQ(HexKeys::hexFindBarInputType().get(), HexSearchInput::hex);
    EXPECT_EQ(HexKeys::hexLineNumberFormat().get(), HexLineNumberFormat::hexadecimal);
    EXPECT_EQ(HexKeys::hexBytesPerColumn().get(), HexBytesPerColumn::one);
    // The defaults are registered in their stored forms.
    EXPECT_EQ(defaults().object(QStringLiteral("hexFindBarInputType")), QVariant(0LL));
    EXPECT_EQ(defaults().object(QStringLiteral("hexLineNumberFormat")), QVariant(1LL));
    EXPECT_EQ(defaults().object(QStringLiteral("hexBytesPerColumn")), QVariant(1LL));
}

TEST_F(SettingsTest, HexKeysAreStoredAsTheirIntegerRawValues)
{
    HexKeys::hexBytesPerColumn().set(HexBytesPerColumn::eight);
    EXPECT_EQ(stored(QStringLiteral("hexBytesPerColumn")), QVariant(8LL)) << "the count, not the case's position";
    HexKeys::hexBytesPerColumn().set(HexBytesPerColumn::none);
    EXPECT_EQ(stored(QStringLiteral("hexBytesPerColumn")), QVariant(0LL));
    HexKeys::hexFindBarInputType().set(HexSearchInput::text);
    EXPECT_EQ(stored(QStringLiteral("hexFindBarInputType")), QVariant(1LL));
    HexKeys::hexLineNumberFormat().set(HexLineNumberFormat::decimal);
    EXPECT_EQ(stored(QStringLiteral("hexLineNumberFormat")), QVariant(0LL));
}

TEST_F(SettingsTest, StoredHexValuesReadBackOrFallBackToTheDefault)
{
    store(QStringLiteral("hexFindBarInputType"), 1LL);
    EXPECT_EQ(HexKeys::hexFindBarInputType().get(), HexSearchInput::text);
    store(QStringLiteral("hexFindBarInputType"), 2LL);
    EXPECT_EQ(HexKeys::hexFindBarInputType().get(), HexSearchInput::hex) << "no case for 2";
    store(QStringLiteral("hexBytesPerColumn"), 4LL);
    EXPECT_EQ(HexKeys::hexBytesPerColumn().get(), HexBytesPerColumn::four);
    store(QStringLiteral("hexBytesPerColumn"), 5LL);
    EXPECT_EQ(HexKeys::hexBytesPerColumn().get(), HexBytesPerColumn::one);
    store(QStringLiteral("hexBytesPerColumn"), QStringLiteral("4"));
    EXPECT_EQ(HexKeys::hexBytesPerColumn().get(), HexBytesPerColumn::one) << "text is not an integer";
}

TEST(HexBytesPerColumnTest, RawValuesAndTitles)
{
    struct Case {
        qint64 raw;
        std::optional<HexBytesPerColumn> value;
        const char* title;
    };
    const Case cases[] = {
        {0, HexBytesPerColumn::none, "None"},
        {1, HexBytesPerColumn::one, "1 byte"},
        {2, HexBytesPerColumn::two, "2 bytes"},
        {3, HexBytesPerColumn::three, "3 bytes"},
        {4, HexBytesPerColumn::four, "4 bytes"},
        {8, HexBytesPerColumn::eight, "8 bytes"},
        {5, std::nullopt, nullptr},
        {6, std::nullopt, nullptr},
        {7, std::nullopt, nullptr},
        {9, std::nullopt, nullptr},
        {16, std::nullopt, nullptr},
        {-1, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fromIntRawValue<HexBytesPerColumn>(c.raw), c.value) << c.raw;
        if (c.value) {
            EXPECT_EQ(intRawValue(*c.value), c.raw);
            EXPECT_EQ(title(*c.value), QString::fromUtf8(c.title));
        }
    }
    EXPECT_EQ(fromIntRawValue<HexSearchInput>(0), HexSearchInput::hex);
    EXPECT_EQ(fromIntRawValue<HexSearchInput>(1), HexSearchInput::text);
    EXPECT_EQ(fromIntRawValue<HexSearchInput>(2), std::nullopt);
}

} // namespace
} // namespace vardun
