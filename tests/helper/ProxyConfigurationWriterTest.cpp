#include "helper/ProxyConfigurationWriter.h"
#include "tests/helper/HelperStoreFixture.h"

using namespace vardun::helper;
using nlohmann::json;

namespace {

const json kSocksOriginal = {{"SOCKSEnable", 1},
                             {"SOCKSProxy", "10.0.0.9"},
                             {"SOCKSPort", 1080},
                             {"ExceptionsList", {"*.local"}},
                             {"FTPEnable", 1}};

SystemProxySettings httpAt(uint16_t port)
{
    return *SystemProxySettings::httpProxy("127.0.0.1", port);
}

TEST(MakeProxiesDictionaryTest, EachModeOnItsBase)
{
    SystemProxySettings socks {SystemProxyMode::socks, "127.0.0.1", 1081, {}, {}, {}, false, {}, {}};
    SystemProxySettings pacURL {
        SystemProxyMode::autoConfigURL, {}, {}, "http://127.0.0.1/p.pac", {}, {}, false, {}, {}};
    SystemProxySettings pacScript {
        SystemProxyMode::autoConfigJavaScript, {}, {}, {}, "function F(){}", {}, false, {}, {}};
    SystemProxySettings withExceptions = httpAt(8080);
    withExceptions.exceptionList = std::vector<std::string> {"localhost", "*.test"};
    const json zeros = {{"ProxyAutoDiscoveryEnable", 0},
                        {"ProxyAutoConfigEnable", 0},
                        {"HTTPEnable", 0},
                        {"HTTPSEnable", 0},
                        {"SOCKSEnable", 0}};
    auto expected = [&](json extra) {
        json result = kSocksOriginal;
        result.update(zeros);
        result.update(extra);
        return result;
    };
    const struct {
        const char* name;
        SystemProxySettings settings;
        json result;
    } cases[] = {
        // The SOCKS proxy is switched off but its host and port stay.
        {"http", httpAt(8080),
         expected({{"HTTPEnable", 1},
                   {"HTTPProxy", "127.0.0.1"},
                   {"HTTPPort", 8080},
                   {"HTTPSEnable", 1},
                   {"HTTPSProxy", "127.0.0.1"},
                   {"HTTPSPort", 8080},
                   {"ExceptionsList", json::array()}})},
        {"socks", socks,
         expected({{"SOCKSEnable", 1},
                   {"SOCKSProxy", "127.0.0.1"},
                   {"SOCKSPort", 1081},
                   {"ExceptionsList", json::array()}})},
        {"autoConfigURL", pacURL,
         expected({{"ProxyAutoConfigEnable", 1},
                   {"ProxyAutoConfigURLString", "http://127.0.0.1/p.pac"},
                   {"ExceptionsList", json::array()}})},
        {"autoConfigJavaScript", pacScript,
         expected({{"ProxyAutoConfigEnable", 1},
                   {"ProxyAutoConfigJavaScript", "function F(){}"},
                   {"ExceptionsList", json::array()}})},
        {"exceptions", withExceptions,
         expected({{"HTTPEnable", 1},
                   {"HTTPProxy", "127.0.0.1"},
                   {"HTTPPort", 8080},
                   {"HTTPSEnable", 1},
                   {"HTTPSProxy", "127.0.0.1"},
                   {"HTTPSPort", 8080},
                   {"ExceptionsList", {"localhost", "*.test"}}})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(makeProxiesDictionary(kSocksOriginal, c.settings), c.result) << c.name;
}

class ProxyConfigurationWriterTest : public vardun::testing::HelperStoreFixture {
protected:
    void SetUp() override
    {
        writeStore({{"currentSet", "home"},
                    {"sets",
                     {{"home",
                       {service("ethernet", kSocksOriginal), service("wifi", {{"HTTPEnable", 0}}, false),
                        service("bridge", json::object(), true, false), serviceWithoutProxies("vpn"),
                        service("usb", nullptr)}},
                      {"office", {service("office-lan", {{"ExceptionsList", {"intranet"}}})}}}}});
    }
};

TEST_F(ProxyConfigurationWriterTest, ApplyWritesEnabledServicesWithProxiesOnly)
{
    const SystemProxyBackup backup = applyProxyConfigurations(store, httpAt(8080), std::nullopt);
    EXPECT_EQ(backup.networkSetID, "home");
    // The disabled one, the one whose interface has no proxies and the one
    // without a proxies protocol are left out; one without a configuration
    // is written from an empty one.
    std::vector<std::string> written;
    for (const auto& [id, configuration] : backup.appliedConfigs)
        written.push_back(id);
    EXPECT_EQ(written, (std::vector<std::string> {"ethernet", "usb"}));
    EXPECT_EQ(backup.originalConfigs.at("ethernet"), kSocksOriginal);
    EXPECT_EQ(backup.originalConfigs.at("usb"), json::object());
    EXPECT_EQ(proxiesOf("home", "ethernet"), makeProxiesDictionary(kSocksOriginal, httpAt(8080)));
    EXPECT_EQ(proxiesOf("home", "wifi"), json({{"HTTPEnable", 0}}));
    EXPECT_EQ(proxiesOf("home", "bridge"), json::object());

    EXPECT_TRUE(restoreProxyConfigurations(store, backup));
    EXPECT_EQ(proxiesOf("home", "ethernet"), kSocksOriginal);
    EXPECT_EQ(proxiesOf("home", "usb"), json::object());
}

TEST_F(ProxyConfigurationWriterTest, ApplyTwiceKeepsTheFirstOriginals)
{
    const SystemProxyBackup first = applyProxyConfigurations(store, httpAt(8080), std::nullopt);
    const SystemProxyBackup second = applyProxyConfigurations(store, httpAt(9090), first);
    EXPECT_EQ(second.originalConfigs, first.originalConfigs);
    EXPECT_EQ(second.appliedConfigs.at("ethernet")["HTTPPort"], 9090);
    EXPECT_EQ(proxiesOf("home", "ethernet")["HTTPSPort"], 9090);

    // The user's own change between two applies becomes the original.
    const json users = {{"HTTPEnable", 1}, {"HTTPProxy", "proxy.example"}, {"HTTPPort", 3128}};
    setProxies("home", "ethernet", users);
    const SystemProxyBackup third = applyProxyConfigurations(store, httpAt(9091), second);
    EXPECT_EQ(third.originalConfigs.at("ethernet"), users);
    EXPECT_EQ(third.originalConfigs.at("usb"), json::object());
}

TEST_F(ProxyConfigurationWriterTest, RestoreLeavesWhatTheUserChanged)
{
    const SystemProxyBackup backup = applyProxyConfigurations(store, httpAt(8080), std::nullopt);
    const json users = {{"HTTPEnable", 0}};
    setProxies("home", "usb", users);
    // A service is one part: the user's is left whole, and what differs
    // from its own before is named.
    std::vector<std::string> left;
    EXPECT_TRUE(restoreProxyConfigurations(store, backup, &left));
    EXPECT_EQ(proxiesOf("home", "usb"), users);
    EXPECT_EQ(proxiesOf("home", "ethernet"), kSocksOriginal);
    EXPECT_EQ(left, std::vector<std::string> {ProxySettingsPart::mode});

    // When every service was changed: nothing written, nothing committed
    // (a commit would fail here).
    const SystemProxyBackup again = applyProxyConfigurations(store, httpAt(8080), std::nullopt);
    setProxies("home", "usb", users);
    setProxies("home", "ethernet", users);
    editStore([](json& document) { document["fail"] = {{"commit", true}}; });
    EXPECT_FALSE(restoreProxyConfigurations(store, again));
}

TEST(PartsThatDifferTest, EachKeyBelongsToOnePart)
{
    const json base = {{"HTTPEnable", 1}, {"HTTPProxy", "proxy.lan"}, {"HTTPPort", 3128}, {"ExceptionsList", {"a"}}};
    const struct {
        json change;
        std::vector<std::string> parts;
    } cases[] = {
        {json::object(), {}},
        {{{"HTTPEnable", 0}}, {ProxySettingsPart::mode}},
        {{{"HTTPPort", 8080}}, {ProxySettingsPart::http}},
        {{{"HTTPSProxy", "proxy.lan"}}, {ProxySettingsPart::https}},
        {{{"SOCKSPort", 1080}}, {ProxySettingsPart::socks}},
        {{{"ProxyAutoConfigJavaScript", "x"}}, {ProxySettingsPart::autoConfig}},
        {{{"ExceptionsList", json::array()}, {"FTPEnable", 1}},
         {ProxySettingsPart::exceptions, ProxySettingsPart::other}},
        // Numbers by value.
        {{{"HTTPPort", 3128.0}}, {}},
    };
    for (const auto& c : cases) {
        json changed = base;
        changed.update(c.change);
        EXPECT_EQ(partsThatDiffer(base, changed), c.parts) << c.change.dump();
        EXPECT_EQ(partsThatDiffer(changed, base), c.parts) << c.change.dump();
    }
}

TEST_F(ProxyConfigurationWriterTest, AnotherSetIsRestoredBeforeApplying)
{
    const SystemProxyBackup home = applyProxyConfigurations(store, httpAt(8080), std::nullopt);
    editStore([](json& document) { document["currentSet"] = "office"; });
    const SystemProxyBackup office = applyProxyConfigurations(store, httpAt(8080), home);
    EXPECT_EQ(office.networkSetID, "office");
    EXPECT_EQ(office.originalConfigs.size(), 1u);
    EXPECT_EQ(office.originalConfigs.at("office-lan"), json({{"ExceptionsList", {"intranet"}}}));
    // Nothing would ever give the old set its settings back otherwise.
    EXPECT_EQ(proxiesOf("home", "ethernet"), kSocksOriginal);
    EXPECT_EQ(proxiesOf("office", "office-lan")["HTTPEnable"], 1);
}

TEST_F(ProxyConfigurationWriterTest, SetsThatAreGoneOrEmpty)
{
    const SystemProxyBackup backup = applyProxyConfigurations(store, httpAt(8080), std::nullopt);
    editStore([](json& document) {
        document["sets"].erase("home");
        document["sets"]["empty"] = json::array();
        document["currentSet"] = "empty";
    });
    try {
        restoreProxyConfigurations(store, backup);
        FAIL() << "restored";
    } catch (const HelperError& error) {
        EXPECT_EQ(error.code(), 4);
    }
    // A set without services: committed, an empty backup.
    const SystemProxyBackup empty = applyProxyConfigurations(store, httpAt(8080), std::nullopt);
    EXPECT_EQ(empty.networkSetID, "empty");
    EXPECT_TRUE(empty.originalConfigs.empty());
    EXPECT_TRUE(empty.appliedConfigs.empty());
}

TEST_F(ProxyConfigurationWriterTest, FailuresCommitNothing)
{
    const json before = readStore();
    const struct {
        const char* name;
        json fail;
        std::function<void(json&)> edit;
        int code;
    } cases[] = {
        {"no current set", nullptr, [](json& d) { d.erase("currentSet"); }, 4},
        {"current set missing", nullptr, [](json& d) { d["currentSet"] = "elsewhere"; }, 4},
        {"a service refuses", {{"setProxies", {"usb"}}}, nullptr, 5},
        {"commit fails", {{"commit", true}}, nullptr, 2},
    };
    for (const auto& c : cases) {
        json document = before;
        if (!c.fail.is_null())
            document["fail"] = c.fail;
        if (c.edit)
            c.edit(document);
        writeStore(document);
        try {
            applyProxyConfigurations(store, httpAt(8080), std::nullopt);
            ADD_FAILURE() << c.name << ": applied";
        } catch (const HelperError& error) {
            EXPECT_EQ(error.code(), c.code) << c.name;
        }
        EXPECT_EQ(readStore(), document) << c.name;
    }

    // What the hook before the commit throws stops the commit.
    writeStore(before);
    EXPECT_THROW(applyProxyConfigurations(store, httpAt(8080), std::nullopt,
                                          [](const SystemProxyBackup&) { throw HelperError(-1, "no disk"); }),
                 HelperError);
    EXPECT_EQ(readStore(), before);

    // The store cannot be read at all.
    vardun::platform::writeFileAtomically(storePath(), "{");
    try {
        applyProxyConfigurations(store, httpAt(8080), std::nullopt);
        FAIL() << "applied";
    } catch (const HelperError& error) {
        EXPECT_EQ(error.code(), 0);
    }
}

TEST_F(ProxyConfigurationWriterTest, StoredButNotActivatedKeepsItsBackup)
{
    editStore([](json& document) { document["fail"] = {{"apply", true}}; });
    try {
        applyProxyConfigurations(store, httpAt(8080), std::nullopt);
        FAIL() << "applied";
    } catch (const AppliedButNotActivated& error) {
        EXPECT_EQ(error.code(), 3);
        // The change is stored: its originals must not be lost.
        EXPECT_EQ(error.backup().originalConfigs.at("ethernet"), kSocksOriginal);
        EXPECT_EQ(proxiesOf("home", "ethernet")["HTTPEnable"], 1);
    }
}

} // namespace
