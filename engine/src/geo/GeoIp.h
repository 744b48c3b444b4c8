#pragma once

// Server locations from a MaxMind database (country or city edition) that
// the user picks. The open database is swapped whole: lookups running on
// workers keep the one they started with.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostra::geo {

struct Location {
    std::string country;        // English name
    std::string countryIsoCode; // "DE"
    std::optional<std::string> state;
    std::optional<std::string> city;
};

// Opens and checks the database; on success later lookups use it. Throws
// EngineFailure (the previous database stays in use).
void setDatabase(const std::string& path);
// For tests: no database.
void clearDatabase();
// Nothing without a database, for an address the database does not know,
// or for an entry without a country.
std::optional<Location> lookup(std::string_view ip);

} // namespace ostra::geo
