#pragma once

#include "foundation/settings_keys/SettingsKey.h"

namespace vardun {

// The URL viewer's display options, kept across launches.
struct URLViewerKeys {
    static const SettingsKey<bool>& urlViewerHighlightEnabled();
    static const SettingsKey<double>& urlViewerFontSize();
    static const SettingsKey<bool>& urlViewerFloatingWindowEnabled();
    static const SettingsKey<bool>& urlViewerSortQueryEnabled();
    static const SettingsKey<bool>& urlViewerPercentDecodingEnabled();
};

} // namespace vardun
