#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostra {

// Parses an Expires value with the cookie-date algorithm of RFC 6265,
// 5.1.1, which browsers follow: tokens between delimiters give a time
// (h:m:s), a day of the month, a month (its first three letters) and a year
// (two-digit years 70-99 are 19xx, 00-69 are 20xx), in any order. Answers
// seconds since 1970-01-01 00:00 UTC, or nothing when a part is missing or
// out of range (years before 1601, Feb 30).
std::optional<int64_t> parseCookieDate(std::string_view text);

} // namespace ostra
