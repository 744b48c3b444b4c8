#include "inspectors/InspectorKeys.h"

namespace vardun {

#define VARDUN_INSPECTOR_KEY(name, defaultValue)                                                                       \
    const SettingsKey<bool>& InspectorKeys::name()                                                                     \
    {                                                                                                                  \
        static const SettingsKey<bool> key(QStringLiteral(#name), QStringLiteral(#name), defaultValue);                \
        return key;                                                                                                    \
    }

VARDUN_INSPECTOR_KEY(inspectorDecodeURLQuery, true)
VARDUN_INSPECTOR_KEY(inspectorDecodeForm, true)
VARDUN_INSPECTOR_KEY(inspectorPrettyPrint, true)
VARDUN_INSPECTOR_KEY(inspectorWrapLines, true)
VARDUN_INSPECTOR_KEY(inspectorShowIndentGuides, false)
VARDUN_INSPECTOR_KEY(inspectorShowInvisibles, false)
VARDUN_INSPECTOR_KEY(webSocketHidePingPongFrame, false)
VARDUN_INSPECTOR_KEY(webSocketFilterMatchCase, false)
VARDUN_INSPECTOR_KEY(webSocketFilterMatchWord, false)
VARDUN_INSPECTOR_KEY(webSocketFilterUseRegex, false)
VARDUN_INSPECTOR_KEY(webSocketPrettyPrint, true)
VARDUN_INSPECTOR_KEY(webSocketWrapLines, true)
VARDUN_INSPECTOR_KEY(webSocketShowIndentGuides, false)
VARDUN_INSPECTOR_KEY(webSocketShowInvisibles, false)
VARDUN_INSPECTOR_KEY(structuredInspectorWrapLines, true)
VARDUN_INSPECTOR_KEY(structuredInspectorShowIndentGuides, false)
VARDUN_INSPECTOR_KEY(structuredInspectorShowInvisibles, false)
VARDUN_INSPECTOR_KEY(sseFilterMatchCase, false)
VARDUN_INSPECTOR_KEY(sseFilterMatchWord, false)
VARDUN_INSPECTOR_KEY(sseFilterUseRegex, false)
VARDUN_INSPECTOR_KEY(ssePrettyPrint, true)
VARDUN_INSPECTOR_KEY(sseWrapLines, true)
VARDUN_INSPECTOR_KEY(sseShowIndentGuides, false)
VARDUN_INSPECTOR_KEY(sseShowInvisibles, false)

#undef VARDUN_INSPECTOR_KEY

} // namespace vardun
