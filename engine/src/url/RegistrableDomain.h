#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostra {

// The registrable domain (public suffix plus one label) of a host name,
// lower case and without a trailing dot, from the Public Suffix List (the
// system's copy when it is newer than libpsl's built-in one). Nothing for a
// host that is itself a public suffix ("co.uk"), for single-label names
// ("localhost", by the list's "*" rule) and for empty text. The caller
// keeps IP literals away.
std::optional<std::string> registrableDomain(std::string_view host);

} // namespace ostra
