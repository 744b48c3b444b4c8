#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "inspectors/InspectorRegistry.h"
#include "inspectors/MessageHexInspector.h"
#include "hex_view/HexController.h"
#include "hex_view/HexKeys.h"
#include "hex_view/HexSearchField.h"
#include "hex_view/HexView.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/inspectors/InspectorTestMessages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QVBoxLayout>

namespace vardun {
namespace {

class MessageHexInspectorTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        setSystemBeepForTesting([this] { ++beeps; });
    }
    void TearDown() override
    {
        setSystemBeepForTesting({});
        SettingsTest::TearDown();
    }

    static MessageInspectionContext context(MessageInspectorLayoutMode mode)
    {
        MessageInspectionContext context;
        context.layoutMode = mode;
        return context;
    }

    int beeps = 0;
};

TEST_F(MessageHexInspectorTest, ShowsTheBodysBytesAndEmptiesOnReset)
{
    const MessageInspectorClass* hexClass = messageInspectorClass(InspectorIdentifier::messageHex());
    ASSERT_TRUE(hexClass);
    EXPECT_TRUE(hexClass->requiresBody);

    auto inspector = MessageHexInspector::make({});
    ASSERT_TRUE(inspector->hexView()) << "ready for a message before it is shown";
    inspector->inspect(testing::responseWithBody("application/octet-stream", std::string("\x00\x01\x02zz", 5)));
    EXPECT_EQ(inspector->hexView()->data().length(), 5);
    inspector->inspect(testing::responseWithBody("text/plain", ""));
    EXPECT_EQ(inspector->hexView()->data().length(), 0);
    inspector->inspect(testing::responseWithBody("text/plain", "abc"));
    inspector->reset();
    EXPECT_EQ(inspector->hexView()->data().length(), 0);
    EXPECT_EQ(beeps, 0);
}

TEST_F(MessageHexInspectorTest, TheLayoutChoosesTheDivider)
{
    auto standalone = MessageHexInspector::make(context(MessageInspectorLayoutMode::standalone));
    const auto& alone = *standalone->hexView()->configuration();
    EXPECT_EQ(alone.dividerMinimumWidth, 10);
    EXPECT_TRUE(alone.dividerBorderColor.has_value());
    EXPECT_EQ(alone.lineNumberMinimumDigitCount, 4);
    EXPECT_EQ(alone.horizontalContainerInset, 8);
    EXPECT_EQ(alone.lineNumberFormatKey, &HexKeys::hexLineNumberFormat());

    auto combined = MessageHexInspector::make(context(MessageInspectorLayoutMode::combinedMessages));
    const auto& side = *combined->hexView()->configuration();
    EXPECT_EQ(side.dividerMinimumWidth, 2);
    EXPECT_FALSE(side.dividerBorderColor.has_value());
    EXPECT_EQ(side.dividerBackgroundColor, HexViewColor::named(QStringLiteral("InspectorPanesDivider")));
}

TEST_F(MessageHexInspectorTest, TheByteGroupingMenuSetsTheViewAndTheSetting)
{
    auto inspector = MessageHexInspector::make({});
    EXPECT_EQ(inspector->hexView()->dataController()->bytesPerColumn(), 1) << "the default";
    MessageHexInspectorAccessory* accessory = inspector->accessory();
    std::unique_ptr<QMenu> menu(accessory->makeByteGroupingMenu(nullptr));
    QStringList titles;
    QAction* four = nullptr;
    QAction* none = nullptr;
    for (QAction* item : menu->actions()) {
        titles << item->text();
        if (item->text() == QStringLiteral("4 bytes"))
            four = item;
        if (item->text() == QStringLiteral("None"))
            none = item;
        if (item->text() == QStringLiteral("1 byte")) {
            EXPECT_TRUE(item->isChecked());
        }
    }
    EXPECT_EQ(titles, (QStringList {QStringLiteral("Byte Grouping"), QStringLiteral("None"), QStringLiteral("1 byte"),
                                    QStringLiteral("2 bytes"), QStringLiteral("3 bytes"), QStringLiteral("4 bytes"),
                                    QStringLiteral("8 bytes")}));
    ASSERT_TRUE(four && none);
    EXPECT_EQ(four->property(kMenuItemTagProperty).toInt(), 4);

    four->trigger();
    EXPECT_EQ(inspector->hexView()->dataController()->bytesPerColumn(), 4);
    EXPECT_EQ(HexKeys::hexBytesPerColumn().get(), HexBytesPerColumn::four);
    EXPECT_EQ(MessageHexInspector::make({})->hexView()->dataController()->bytesPerColumn(), 4)
        << "a tab made later starts with the choice";
    menu.reset(accessory->makeByteGroupingMenu(nullptr));
    for (QAction* item : menu->actions()) {
        EXPECT_EQ(item->isChecked(), item->text() == QStringLiteral("4 bytes"));
        if (item->text() == QStringLiteral("None"))
            none = item;
    }

    QAction bogus;
    bogus.setProperty(kMenuItemTagProperty, 5);
    accessory->byteGroupingMenuItemClicked(&bogus);
    EXPECT_EQ(accessory->usingBytesPerColumn(), HexBytesPerColumn::four) << "a tag without a grouping";

    accessory->byteGroupingMenuItemClicked(none);
    EXPECT_EQ(inspector->hexView()->dataController()->bytesPerColumn(), 0);
}

TEST_F(MessageHexInspectorTest, ANewMessageWithTheFindBarOpenSelectsItsFirstMatch)
{
    QWidget window;
    MessageHexInspector* inspector = MessageHexInspector::make({}).release();
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(inspector);
    window.resize(800, 400);
    window.show();
    QApplication::processEvents();

    inspector->findBarController()->setSearchData("ABCD");
    ASSERT_TRUE(inspector->findBarController()->isFindBarActive());
    inspector->inspect(testing::responseWithBody("application/octet-stream", "xxxxxxABCDxxABCD"));
    ASSERT_TRUE(testing::spinUntil([&] { return !inspector->isSearching(); }));
    EXPECT_EQ(inspector->hexView()->dataController()->selectedRanges(), std::vector<HexRange>({{6, 4}}));
    EXPECT_EQ(beeps, 0);

    inspector->inspect(testing::responseWithBody("application/octet-stream", "nothing here"));
    ASSERT_TRUE(testing::spinUntil([&] { return !inspector->isSearching(); }));
    EXPECT_EQ(beeps, 1) << "no match";

    inspector->inspect(testing::responseWithBody("application/octet-stream", ""));
    ASSERT_TRUE(testing::spinUntil([&] { return !inspector->isSearching(); }));
    EXPECT_EQ(beeps, 1) << "an empty body is not searched";

    inspector->reset();
    EXPECT_EQ(inspector->findBarController()->searchField()->dataValue(), QByteArray("ABCD")) << "the query stays";
}

} // namespace
} // namespace vardun
