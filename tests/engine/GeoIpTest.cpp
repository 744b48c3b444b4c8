#include "tests/support/TestSupport.h"
#include "flow/Flow.h"
#include "geo/GeoIp.h"
#include "ostra.h"
#include "ProxyTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

std::string locationText(ostra_str_ref ref)
{
    return ref.ptr ? std::string(ref.ptr, ref.len) : std::string("<none>");
}

// A tiny database written by the MaxMind writer (Debian's
// libmaxmind-db-writer-perl); the folder's name holds a space.
class GeoIp : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new fs::path(proxytest::scratchDirectory("geoip") / "with space");
        fs::create_directories(*folder_);
        const fs::path db = *folder_ / "test.mmdb";
        const std::string command = std::string("perl '")
                                    + (vardun::testing::sourceRoot() / "tests/engine/tools/make-test-geoip.pl").string()
                                    + "' '" + db.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite()
    {
        ostra::geo::clearDatabase();
        delete folder_;
    }
    static fs::path database() { return *folder_ / "test.mmdb"; }

    static fs::path* folder_;
};
fs::path* GeoIp::folder_ = nullptr;

TEST_F(GeoIp, LocatesAddressesOfEachKind)
{
    ostra_error* err = nullptr;
    ASSERT_TRUE(ostra_geoip_set_database(database().c_str(), &err));
    ASSERT_EQ(err, nullptr);

    struct Case {
        const char* ip;
        const char* country; // nullptr: no location
        const char* iso;
        const char* state;
        const char* city;
    };
    const Case cases[] = {
        {"127.0.0.1", "Germany", "DE", "Land Berlin", "Berlin"}, {"198.51.100.7", "Japan", "JP", "<none>", "<none>"},
        {"2001:db8::1", "France", "FR", "<none>", "<none>"}, // only the registered country
        {"203.0.113.9", nullptr, nullptr, nullptr, nullptr}, // an entry without a country
        {"10.1.1.1", nullptr, nullptr, nullptr, nullptr},    // not in the database
        {"not an address", nullptr, nullptr, nullptr, nullptr},  {"", nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        ostra_ip_location* location = ostra_geoip_lookup(c.ip);
        if (!c.country) {
            EXPECT_EQ(location, nullptr) << c.ip;
            ostra_ip_location_free(location);
            continue;
        }
        ASSERT_NE(location, nullptr) << c.ip;
        EXPECT_EQ(locationText(ostra_ip_location_country(location)), c.country);
        EXPECT_EQ(locationText(ostra_ip_location_country_iso_code(location)), c.iso);
        EXPECT_EQ(locationText(ostra_ip_location_state(location)), c.state);
        EXPECT_EQ(locationText(ostra_ip_location_city(location)), c.city);
        ostra_ip_location_free(location);
    }
}

TEST_F(GeoIp, FlowsAreLocatedByTheServerTheyReached)
{
    ASSERT_TRUE(ostra_geoip_set_database(database().c_str(), nullptr));
    ostra::flow::FlowRecord record;
    record.destinationAddr = "127.0.0.1:443";
    record.destinationIp = "127.0.0.1";
    ostra_flow reached {ostra::flow::Flow::restore(record)};
    ostra_ip_location* location = ostra_flow_get_destination_location(&reached);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(locationText(ostra_ip_location_city(location)), "Berlin");
    ostra_ip_location_free(location);

    ostra_flow unreached {ostra::flow::Flow::restore(ostra::flow::FlowRecord {})};
    EXPECT_EQ(ostra_flow_get_destination_location(&unreached), nullptr);
    EXPECT_EQ(ostra_flow_get_destination_location(nullptr), nullptr);
}

TEST_F(GeoIp, ABadFileIsRefusedAndTheOpenDatabaseStays)
{
    ASSERT_TRUE(ostra_geoip_set_database(database().c_str(), nullptr));
    const fs::path notADatabase = *folder_ / "notes.txt";
    std::ofstream(notADatabase) << "not a database";
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {notADatabase.string(), "Cannot open the GeoIP database: the file is not a MaxMind database."},
        {(*folder_ / "missing.mmdb").string(), "Cannot open the GeoIP database: the file cannot be read."},
        {"", "Cannot open the GeoIP database: no file was given."},
    };
    for (const auto& c : cases) {
        ostra_error* err = nullptr;
        EXPECT_FALSE(ostra_geoip_set_database(c.path.c_str(), &err));
        ASSERT_NE(err, nullptr) << c.path;
        ostra_boxed_str message = ostra_error_msg(err);
        EXPECT_EQ(std::string(message.ptr, message.len), c.message);
        ostra_boxed_str_free(message.ptr, message.len);
        ostra_error_free(err);
    }
    ostra_ip_location* location = ostra_geoip_lookup("198.51.100.1");
    EXPECT_NE(location, nullptr);
    ostra_ip_location_free(location);

    ostra::geo::clearDatabase();
    EXPECT_EQ(ostra_geoip_lookup("198.51.100.1"), nullptr);
}

} // namespace
