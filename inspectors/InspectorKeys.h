#pragma once

// The inspectors' viewing options, kept from one launch to the next; each is
// read and written by the inspector that owns it. The stored name is the
// key's name. Each is made, and its default registered, on first use. The
// hex views' keys are HexKeys.

#include "foundation/settings_keys/SettingsKey.h"

namespace vardun {

struct InspectorKeys {
    static const SettingsKey<bool>& inspectorDecodeURLQuery();             // default true
    static const SettingsKey<bool>& inspectorDecodeForm();                 // default true
    static const SettingsKey<bool>& inspectorPrettyPrint();                // default true
    static const SettingsKey<bool>& inspectorWrapLines();                  // default true
    static const SettingsKey<bool>& inspectorShowIndentGuides();           // default false
    static const SettingsKey<bool>& inspectorShowInvisibles();             // default false
    static const SettingsKey<bool>& webSocketHidePingPongFrame();          // default false
    static const SettingsKey<bool>& webSocketFilterMatchCase();            // default false
    static const SettingsKey<bool>& webSocketFilterMatchWord();            // default false
    static const SettingsKey<bool>& webSocketFilterUseRegex();             // default false
    static const SettingsKey<bool>& webSocketPrettyPrint();                // default true
    static const SettingsKey<bool>& webSocketWrapLines();                  // default true
    static const SettingsKey<bool>& webSocketShowIndentGuides();           // default false
    static const SettingsKey<bool>& webSocketShowInvisibles();             // default false
    static const SettingsKey<bool>& structuredInspectorWrapLines();        // default true
    static const SettingsKey<bool>& structuredInspectorShowIndentGuides(); // default false
    static const SettingsKey<bool>& structuredInspectorShowInvisibles();   // default false
    static const SettingsKey<bool>& sseFilterMatchCase();                  // default false
    static const SettingsKey<bool>& sseFilterMatchWord();                  // default false
    static const SettingsKey<bool>& sseFilterUseRegex();                   // default false
    static const SettingsKey<bool>& ssePrettyPrint();                      // default true
    static const SettingsKey<bool>& sseWrapLines();                        // default true
    static const SettingsKey<bool>& sseShowIndentGuides();                 // default false
    static const SettingsKey<bool>& sseShowInvisibles();                   // default false
};

} // namespace vardun
