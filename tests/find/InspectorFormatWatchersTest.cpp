#include "foundation/settings_keys/Keys.h"
#include "find/InspectorFormatWatchers.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"

#include <QJsonDocument>
#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace vardun {
namespace {

// The text view's own switches, as the message text view keeps them.
const SettingsKey<bool>& wrapKey()
{
    static const SettingsKey<bool> key(QStringLiteral("testWrapLines"), QStringLiteral("testWrapLines"), true);
    return key;
}
const SettingsKey<bool>& guidesKey()
{
    static const SettingsKey<bool> key(QStringLiteral("testShowIndentGuides"), QStringLiteral("testShowIndentGuides"),
                                       false);
    return key;
}
const SettingsKey<bool>& invisiblesKey()
{
    static const SettingsKey<bool> key(QStringLiteral("testShowInvisibles"), QStringLiteral("testShowInvisibles"),
                                       false);
    return key;
}

class EditorFormatWatcherTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        using Option = EditorFormatDefautlsWatcher::SeparatedOption;
        watcher = std::make_unique<EditorFormatDefautlsWatcher>(
            EditorFormatDefautlsWatcher::SeparatedOptionKeys {{Option::wrapLines, &wrapKey()},
                                                              {Option::showIndentGuides, &guidesKey()},
                                                              {Option::showInvisibles, &invisiblesKey()}});
        subscription = watcher->changesPublisher().sink(
            [this](const EditorFormatChangeKind& kind) { events.push_back(kind); });
        watcher->startObserving();
    }

    std::vector<EditorFormatChangeKind> takeEvents() { return std::exchange(events, {}); }

    std::unique_ptr<EditorFormatDefautlsWatcher> watcher;
    AnyCancellable subscription;
    std::vector<EditorFormatChangeKind> events;
};

using Kind = EditorFormatChangeKind;

TEST_F(EditorFormatWatcherTest, EachChangeSaysWhatToRedo)
{
    Keys::viewerFontSize().set(FontSize(14));
    EXPECT_EQ(takeEvents(), std::vector {Kind::editor});
    Keys::viewerFontSize().set(FontSize(14));
    EXPECT_TRUE(takeEvents().empty()) << "rewritten with its value";
    Keys::viewerTabWidth().set(IndentSize(2));
    EXPECT_TRUE(takeEvents().empty()) << "tab width while indenting with spaces";
    Keys::viewerIndentWidth().set(IndentSize(2));
    EXPECT_EQ(takeEvents(), std::vector {Kind::prettyPrint});
    Keys::viewerIndentStyle().set(IndentStyle::tab);
    EXPECT_EQ(takeEvents(), std::vector {Kind::prettyPrint});
    EXPECT_EQ(watcher->textFormattingOptions(), (TextFormattingOptions {true, 2, 120}));
    Keys::viewerIndentWidth().set(IndentSize(8));
    EXPECT_TRUE(takeEvents().empty()) << "indent width while indenting with tabs";
    Keys::viewerTabWidth().set(IndentSize(3));
    EXPECT_EQ(takeEvents(), std::vector {Kind::editor});
    for (const SettingsKey<bool>* key :
         {&wrapKey(), &guidesKey(), &invisiblesKey(), &Keys::viewerScrollBeyondLastLine()}) {
        key->set(!key->get());
        EXPECT_EQ(takeEvents(), std::vector {Kind::editor}) << key->name().toStdString();
    }
}

TEST_F(EditorFormatWatcherTest, PageOptions)
{
    EXPECT_EQ(watcher->editorOptions().value(QStringLiteral("fontFamily")).toString(),
              QLatin1Char('"') + QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family()
                  + QStringLiteral("\", monospace"))
        << "the stored default, Menlo, is not installed: the desktop's fixed-width font";
    Keys::viewerFont().set(QStringLiteral("DejaVu Sans Mono"));
    invisiblesKey().set(true);
    const QJsonObject options = watcher->editorOptions();
    EXPECT_EQ(options.value(QStringLiteral("fontFamily")).toString(),
              QStringLiteral("\"DejaVu Sans Mono\", monospace"));
    EXPECT_EQ(options.value(QStringLiteral("renderWhitespace")).toString(), QStringLiteral("all"));
    EXPECT_EQ(options.value(QStringLiteral("wordWrap")).toBool(), true);
    EXPECT_EQ(options.value(QStringLiteral("guides")).toObject(),
              QJsonObject({{QStringLiteral("indentation"), false}}));
    EXPECT_EQ(options.value(QStringLiteral("fontSize")).toInt(), 12);
    EXPECT_EQ(options.value(QStringLiteral("tabSize")).toInt(), 4);
    EXPECT_EQ(options.size(), 7);
    invisiblesKey().set(false);
    EXPECT_EQ(watcher->editorOptions().value(QStringLiteral("renderWhitespace")).toString(),
              QStringLiteral("selection"));
}

using ListFontWatcherTest = testing::SettingsTest;

TEST_F(ListFontWatcherTest, OneEventPerChangedSettingAndRowHeightsIgnoreTheSwitch)
{
    inspector::ListFontOptionsWatcher watcher;
    int events = 0;
    AnyCancellable subscription = watcher.changesPublisher().sink([&](std::monostate) { ++events; });
    watcher.startObserving();
    const double height = watcher.lineHeight(QFont::Normal);
    Keys::useMonospacedFont().set(true);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(watcher.lineHeight(QFont::Normal), height);
    Keys::useMonospacedFont().set(true);
    EXPECT_EQ(events, 1);
    Keys::tableFontSize().set(FontSize(20));
    EXPECT_EQ(events, 2);
    EXPECT_GT(watcher.lineHeight(QFont::Normal), height);
    // Pixels, as in the flow table's cells.
    EXPECT_EQ(watcher.font(QFont::Medium).pixelSize(), 20);
    EXPECT_EQ(watcher.font(QFont::Normal).pixelSize(), 20);
}

} // namespace
} // namespace vardun
