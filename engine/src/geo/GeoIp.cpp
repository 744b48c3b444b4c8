#include "geo/GeoIp.h"

#include "ffi/Boundary.h"

#include <maxminddb.h>

#include <mutex>

namespace ostra::geo {

namespace {

class Database {
public:
    explicit Database(const std::string& path)
    {
        const int status = MMDB_open(path.c_str(), MMDB_MODE_MMAP, &db_);
        if (status != MMDB_SUCCESS) {
            std::string reason;
            if (status == MMDB_FILE_OPEN_ERROR || status == MMDB_IO_ERROR)
                reason = "the file cannot be read";
            else if (status == MMDB_INVALID_METADATA_ERROR || status == MMDB_UNKNOWN_DATABASE_FORMAT_ERROR
                     || status == MMDB_INVALID_DATA_ERROR || status == MMDB_CORRUPT_SEARCH_TREE_ERROR)
                reason = "the file is not a MaxMind database";
            else {
                reason = MMDB_strerror(status);
                while (!reason.empty() && reason.back() == '.')
                    reason.pop_back();
            }
            throw EngineFailure("Cannot open the GeoIP database: " + reason + ".");
        }
    }
    ~Database() { MMDB_close(&db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    std::optional<Location> lookup(const std::string& ip) const
    {
        int gaiError = 0;
        int mmdbError = MMDB_SUCCESS;
        MMDB_lookup_result_s result = MMDB_lookup_string(&db_, ip.c_str(), &gaiError, &mmdbError);
        if (gaiError != 0 || mmdbError != MMDB_SUCCESS || !result.found_entry)
            return std::nullopt;
        Location location;
        auto country = text(result.entry, {"country", "names", "en"});
        auto iso = text(result.entry, {"country", "iso_code"});
        if (!country || !iso) {
            // Addresses of some networks carry only the registered country.
            country = text(result.entry, {"registered_country", "names", "en"});
            iso = text(result.entry, {"registered_country", "iso_code"});
        }
        if (!country || !iso)
            return std::nullopt;
        location.country = std::move(*country);
        location.countryIsoCode = std::move(*iso);
        location.state = text(result.entry, {"subdivisions", "0", "names", "en"});
        location.city = text(result.entry, {"city", "names", "en"});
        return location;
    }

private:
    static std::optional<std::string> text(MMDB_entry_s entry, std::initializer_list<const char*> path)
    {
        const char* keys[8] = {};
        size_t i = 0;
        for (const char* key : path)
            keys[i++] = key;
        MMDB_entry_data_s data {};
        if (MMDB_aget_value(&entry, &data, keys) != MMDB_SUCCESS || !data.has_data
            || data.type != MMDB_DATA_TYPE_UTF8_STRING)
            return std::nullopt;
        return std::string(data.utf8_string, data.data_size);
    }

    mutable MMDB_s db_ {};
};

std::mutex mutex;
std::shared_ptr<const Database> current;

std::shared_ptr<const Database> database()
{
    std::lock_guard lock(mutex);
    return current;
}

} // namespace

void setDatabase(const std::string& path)
{
    auto opened = std::make_shared<const Database>(path);
    std::lock_guard lock(mutex);
    current = std::move(opened);
}

void clearDatabase()
{
    std::lock_guard lock(mutex);
    current.reset();
}

std::optional<Location> lookup(std::string_view ip)
{
    auto db = database();
    if (!db || ip.empty())
        return std::nullopt;
    return db->lookup(std::string(ip));
}

} // namespace ostra::geo
