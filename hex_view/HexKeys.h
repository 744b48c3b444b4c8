#pragma once

#include "foundation/settings_keys/SettingsKey.h"
#include "hex_view/HexBytesPerColumn.h"
#include "hex_view/HexLineNumberFormat.h"
#include "hex_view/HexSearchInput.h"

namespace vardun {

// The hex views' settings keys (the hex share of the inspectors' keys); the
// stored name is the key's name. Each is made, and its default registered,
// on first use.
struct HexKeys {
    // The hex find bar's input mode; default hex.
    static const SettingsKey<HexSearchInput>& hexFindBarInputType();
    // The line-number format of every hex view; default hexadecimal.
    static const SettingsKey<HexLineNumberFormat>& hexLineNumberFormat();
    // The message hex tab's byte grouping; default one byte.
    static const SettingsKey<HexBytesPerColumn>& hexBytesPerColumn();
};

} // namespace vardun
