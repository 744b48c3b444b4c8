#include "tests/support/TestSupport.h"
#include "core/handles/EngineError.h"
#include "core/flows/Flow.h"
#include "core/services/IPLocation.h"

#include "flow/Flow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdlib>

namespace vardun {
namespace {

TEST(IPLocation, JSONCodingKeepsOptionalPartsOptional)
{
    const IPLocation bare(QStringLiteral("Japan"), QStringLiteral("JP"));
    const QJsonObject encoded = bare.encode();
    EXPECT_EQ(encoded.keys(), (QStringList {"country", "countryISOCode"}));
    const auto decoded = IPLocation::decode(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bare);
    EXPECT_FALSE(decoded->city());

    const IPLocation full(QStringLiteral("Germany"), QStringLiteral("DE"), QStringLiteral("Berlin"),
                          QStringLiteral("Land Berlin"));
    EXPECT_EQ(IPLocation::decode(full.encode()), full);
    EXPECT_TRUE(full.debugDescription().contains(QStringLiteral("\"city\": \"Berlin\"")));

    // Country and ISO code are required texts.
    for (const char* json :
         {R"({"country":"X"})", R"({"countryISOCode":"X"})", R"({"country":1,"countryISOCode":"X"})"})
        EXPECT_FALSE(IPLocation::decode(QJsonDocument::fromJson(json).object())) << json;
}

TEST(IPLocation, ReadFromTheEngineWithTheDatabaseTheUserPicked)
{
    QTemporaryDir dir;
    // A folder with a space: the path reaches the engine as it is.
    ASSERT_TRUE(QDir(dir.path()).mkpath("geo data"));
    const QString path = dir.filePath("geo data/test.mmdb");
    const std::string command = std::string("perl '")
                                + (vardun::testing::sourceRoot() / "tests/engine/tools/make-test-geoip.pl").string()
                                + "' '" + path.toStdString() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    setGeoIPDatabase(path);

    const auto berlin = IPLocation::fromEngine(ostra_geoip_lookup("127.0.0.1"));
    ASSERT_TRUE(berlin);
    EXPECT_EQ(*berlin, IPLocation("Germany", "DE", QStringLiteral("Berlin"), QStringLiteral("Land Berlin")));
    const auto japan = IPLocation::fromEngine(ostra_geoip_lookup("198.51.100.1"));
    ASSERT_TRUE(japan);
    EXPECT_FALSE(japan->city());
    EXPECT_FALSE(japan->state());
    EXPECT_EQ(IPLocation::fromEngine(nullptr), nullptr);

    // A flow is placed by the server it reached.
    ostra::flow::FlowRecord record;
    record.destinationIp = "127.0.0.1";
    Flow flow(new ostra_flow {ostra::flow::Flow::restore(record)});
    ASSERT_TRUE(flow.remoteLocation());
    EXPECT_EQ(flow.remoteLocation()->city(), QStringLiteral("Berlin"));
    Flow unplaced(new ostra_flow {ostra::flow::Flow::restore(ostra::flow::FlowRecord {})});
    EXPECT_EQ(unplaced.remoteLocation(), nullptr);

    try {
        setGeoIPDatabase(dir.filePath("missing.mmdb"));
        FAIL() << "a missing file was accepted";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.message(), "Cannot open the GeoIP database: the file cannot be read.");
    }
}

TEST(CountryFlagImages, EachCodeIsLookedUpOnce)
{
    QTemporaryDir dir;
    QFile de(dir.filePath("de.png"));
    ASSERT_TRUE(de.open(QIODevice::WriteOnly));
    de.close();
    CountryFlagImages& flags = CountryFlagImages::shared();
    flags.setFolder(dir.path());
    const int before = flags.lookups();

    EXPECT_EQ(IPLocation("Germany", "DE").countryFlag(), dir.filePath("de.png"));
    EXPECT_EQ(flags.flag("DE"), dir.filePath("de.png"));
    EXPECT_EQ(flags.flag("ZZ"), flags.placeholder());
    EXPECT_EQ(flags.flag("ZZ"), flags.placeholder());
    EXPECT_EQ(flags.flag("../DE"), flags.placeholder()); // a code never names another folder
    EXPECT_EQ(flags.lookups(), before + 3);
    // An empty code is the placeholder without a search.
    EXPECT_EQ(flags.flag(""), flags.placeholder());
    EXPECT_EQ(flags.lookups(), before + 3);
    flags.setFolder(":/Flags");
}

} // namespace
} // namespace vardun
