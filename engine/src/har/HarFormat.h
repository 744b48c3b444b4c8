#pragma once

// Small codecs that HAR files need: base64 and the ISO 8601 date-times of
// "startedDateTime" and cookie expiry.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostra::har {

std::string base64Encode(std::string_view bytes);
// Standard or URL-safe alphabet, padding optional, whitespace ignored.
// Nothing when another character appears or the length cannot be base64.
std::optional<std::string> base64Decode(std::string_view text);

// "2026-12-12T08:06:00.123Z" (UTC, milliseconds).
std::string isoDateTime(uint64_t nanosSince1970);
// A date-time as tools write it: "YYYY-MM-DDTHH:MM:SS", optional fraction,
// then "Z", "+HH:MM", "+HHMM", "+HH" or nothing (read as UTC). A space may
// stand for the "T". Nanoseconds since 1970; nothing when unreadable or
// before 1970.
std::optional<uint64_t> parseIsoDateTime(std::string_view text);

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case.
std::string uuidString(const std::array<uint8_t, 16>& id);
std::optional<std::array<uint8_t, 16>> parseUuid(std::string_view text);

} // namespace ostra::har
