#include "inspectors/views/MessageContentRules.h"

#include "core/Message.h"
#include "foundation/settings_keys/Keys.h"

namespace vardun {

bool looksLikeJSON(const Message& message)
{
    const std::optional<EffectiveResourceTypeResolution> resolution = message.effectiveResourceTypeResolution();
    if (!resolution)
        return false;
    if (resolution->resourceType != ResourceType::form && resolution->resourceType != ResourceType::plaintext)
        return false;
    if (resolution->source != EffectiveResourceTypeSource::detected
        && resolution->source != EffectiveResourceTypeSource::guessed)
        return false;
    return message.hasJSONLikeContent();
}

TextFormattingOptions viewerTextFormattingOptions()
{
    TextFormattingOptions options;
    options.useTabs = Keys::viewerIndentStyle().get() == IndentStyle::tab;
    options.indentWidth = Keys::viewerIndentWidth().get().intValue;
    options.lineWidth = 120;
    return options;
}

} // namespace vardun
