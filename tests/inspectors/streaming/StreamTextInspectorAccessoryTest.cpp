// The text views' accessory when pretty printing fails (a printer that
// throws stands in: the engine detects a format only for data its printer
// accepts): the raw text while showing, the error by the toggle after a
// click, the setting written only on success.

#include "inspectors/InspectorKeys.h"
#include "inspectors/streaming/SSEDetailController.h"
#include "inspectors/streaming/WebSocketMessageDetailController.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace vardun {
namespace {

// Formats as the text views do after a click: with errors passed on.
struct Printer final : StreamTextInspectorAccessoryDelegate {
    explicit Printer(StreamTextInspectorAccessory& accessory) : accessory(accessory) {}
    void accessoryDidChangePrettyPrint() override { shown = accessory.formattedText(true, pretty, raw, true); }

    StreamTextInspectorAccessory& accessory;
    bool fails = true;
    std::function<std::optional<QString>()> pretty = [this]() -> std::optional<QString> {
        if (fails)
            throw std::runtime_error("The data is not well-formed.");
        return QStringLiteral("pretty");
    };
    std::function<std::optional<QString>()> raw = [] { return std::optional<QString>(QStringLiteral("raw")); };
    std::optional<QString> shown;
};

using StreamTextInspectorAccessoryTest = testing::SettingsTest;

TEST_F(StreamTextInspectorAccessoryTest, AFailedPrettyPrintShowsTheRawTextAndWritesNoSetting)
{
    const struct {
        const char* name;
        std::function<std::unique_ptr<StreamTextInspectorAccessory>()> make;
        const SettingsKey<bool>& setting;
    } cases[] = {
        {"WebSocket", [] { return std::make_unique<WebSocketTextInspectorAccessory>(); },
         InspectorKeys::webSocketPrettyPrint()},
        {"event stream", [] { return std::make_unique<SSETextInspectorAccessory>(); }, InspectorKeys::ssePrettyPrint()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setting.set(true);
        const auto accessory = c.make();
        QToolButton* toggle = accessory->prettyToggleButton();
        Printer printer(*accessory);
        accessory->setDelegate(&printer);
        accessory->configure(true);
        ASSERT_TRUE(accessory->shouldPrettyPrint());

        // While showing: the raw text, the toggle off, no error, the setting kept.
        EXPECT_EQ(accessory->formattedText(true, printer.pretty, printer.raw, false), QStringLiteral("raw"));
        EXPECT_FALSE(accessory->shouldPrettyPrint());
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_EQ(accessory->errorPopover(), nullptr);
        EXPECT_TRUE(c.setting.get());
        // Passed on when asked.
        accessory->configure(true);
        EXPECT_THROW(accessory->formattedText(true, printer.pretty, printer.raw, true), std::runtime_error);
        EXPECT_FALSE(accessory->shouldPrettyPrint());

        // A click that fails: the error by the toggle, pretty printing off,
        // the setting as it was.
        c.setting.set(false);
        accessory->configure(true);
        accessory->prettyToggleButtonClicked(toggle);
        ASSERT_NE(accessory->errorPopover(), nullptr);
        EXPECT_FALSE(accessory->shouldPrettyPrint());
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_FALSE(c.setting.get());
        EXPECT_FALSE(printer.shown);

        // A click that works writes the setting.
        printer.fails = false;
        accessory->prettyToggleButtonClicked(toggle);
        EXPECT_EQ(printer.shown, QStringLiteral("pretty"));
        EXPECT_TRUE(accessory->shouldPrettyPrint());
        EXPECT_TRUE(c.setting.get());

        // Data without a format is never pretty-printed.
        accessory->configure(false);
        EXPECT_EQ(accessory->formattedText(false, printer.pretty, printer.raw, true), QStringLiteral("raw"));
    }
}

} // namespace
} // namespace vardun
