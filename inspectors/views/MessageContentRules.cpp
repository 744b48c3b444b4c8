#include "inspectors/views/MessageContentRules.h"

#include "foundation/settings_keys/Keys.h"

namespace vardun {

TextFormattingOptions viewerTextFormattingOptions()
{
    TextFormattingOptions options;
    options.useTabs = Keys::viewerIndentStyle().get() == IndentStyle::tab;
    options.indentWidth = Keys::viewerIndentWidth().get().intValue;
    options.lineWidth = 120;
    return options;
}

} // namespace vardun
