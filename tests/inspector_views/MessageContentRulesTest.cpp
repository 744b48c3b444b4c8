#include "foundation/settings_keys/Keys.h"
#include "inspector_views/MessageContentRules.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

TEST(MessageContentRules, ViewerSettingsBecomeFormattingOptions)
{
    Keys::viewerIndentStyle().set(IndentStyle::space);
    Keys::viewerIndentWidth().set(IndentSize(2));
    TextFormattingOptions options = viewerTextFormattingOptions();
    EXPECT_FALSE(options.useTabs);
    EXPECT_EQ(options.indentWidth, 2);
    EXPECT_EQ(options.lineWidth, 120);

    Keys::viewerIndentStyle().set(IndentStyle::tab);
    Keys::viewerIndentWidth().set(IndentSize(4));
    options = viewerTextFormattingOptions();
    EXPECT_TRUE(options.useTabs);
    EXPECT_EQ(options.indentWidth, 4);
    Keys::viewerIndentStyle().set(IndentStyle::space);
}

} // namespace
} // namespace vardun
