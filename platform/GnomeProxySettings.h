#pragma once

namespace vardun::platform {

// Whether GNOME's proxy schema is installed and its settings reach dconf:
// without dconf, or without the session bus dconf writes through, GSettings
// keeps what is written where no other program sees it.
bool gnomeProxySettingsReachable();

} // namespace vardun::platform
