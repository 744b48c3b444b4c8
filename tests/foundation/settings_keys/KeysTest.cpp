#include "foundation/settings_keys/Keys.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>

#include "foundation/utils/Scheduler.h"

#include <atomic>
#include <thread>

namespace vardun {
namespace {

using testing::SettingsTest;

struct DefaultCase {
    QString storedName;
    std::function<bool()> readsDefault;           // get() equals the table's default
    std::optional<QVariant> registeredStoredForm; // none for keys without default
};

template <class T>
DefaultCase defaultCase(const SettingsKey<T>& key, const T& expected, std::optional<QVariant> storedForm)
{
    return {key.storedName(), [&key, expected] { return key.get() == expected; }, std::move(storedForm)};
}

TEST_F(SettingsTest, EveryKeyReadsItsDefaultAndRegistersItsStoredForm)
{
    const std::vector<DefaultCase> cases = {
        defaultCase(Keys::shownCopyURLHint(), false, QVariant(false)),
        defaultCase(Keys::overrideSystemProxySettingsOnLaunch(), false, QVariant(false)),
        defaultCase(Keys::showIconInMenubar(), true, QVariant(true)),
        defaultCase(Keys::sessionOpeningBehavior(), SessionOpeningBehavior::automatic, QVariant("automatic")),
        defaultCase(Keys::appAppearance(), Appearances::system, QVariant("system")),
        defaultCase(Keys::tableFontSize(), FontSize(12), QVariant(12LL)),
        defaultCase(Keys::useMonospacedFont(), false, QVariant(false)),
        defaultCase(Keys::editorFont(), QStringLiteral("Menlo"), QVariant("Menlo")),
        defaultCase(Keys::editorFontSize(), FontSize(13), QVariant(13LL)),
        defaultCase(Keys::editorIndentStyle(), IndentStyle::space, QVariant("space")),
        defaultCase(Keys::editorTabWidth(), IndentSize(4), QVariant(4LL)),
        defaultCase(Keys::editorIndentWidth(), IndentSize(4), QVariant(4LL)),
        defaultCase(Keys::editorScrollBeyondLastLine(), true, QVariant(true)),
        defaultCase(Keys::viewerFont(), QStringLiteral("Menlo"), QVariant("Menlo")),
        defaultCase(Keys::viewerFontSize(), FontSize(12), QVariant(12LL)),
        defaultCase(Keys::viewerIndentStyle(), IndentStyle::space, QVariant("space")),
        defaultCase(Keys::viewerTabWidth(), IndentSize(4), QVariant(4LL)),
        defaultCase(Keys::viewerIndentWidth(), IndentSize(4), QVariant(4LL)),
        defaultCase(Keys::viewerScrollBeyondLastLine(), false, QVariant(false)),
        defaultCase(Keys::httpProxyPort(), qint64(8888), QVariant(8888LL)),
        defaultCase(Keys::httpProxyAutoAssignPort(), false, QVariant(false)),
        defaultCase(Keys::httpProxyListenOnAllInterfaces(), true, QVariant(true)),
        defaultCase(Keys::systemProxyExceptions(), QStringLiteral("localhost 127.0.0.1 *.local"),
                    QVariant("localhost 127.0.0.1 *.local")),
        defaultCase(Keys::useExternalProxy(), false, QVariant(false)),
        defaultCase(Keys::accessControlList(), std::vector<AccessControlEntry> {}, QVariant(QVariantList {})),
        defaultCase(Keys::defaultAccessDecision(), std::optional<AccessDecision> {}, std::nullopt),
        defaultCase(Keys::geoIPDatabasePath(), std::optional<QString> {}, std::nullopt),
        defaultCase(Keys::maximumRecordedRequestCount(), qint64(0), QVariant(0LL)),
        defaultCase(Keys::maximumRecordedMessageBodyBytes(), qint64(0), QVariant(0LL)),
        defaultCase(Keys::promptBeforeClosingUnsavedSessionWindow(), true, QVariant(true)),
        defaultCase(Keys::confirmBeforeClearingSessionList(), true, QVariant(true)),
        defaultCase(Keys::showGetReadyOnLaunch(), true, QVariant(true)),
        defaultCase(Keys::trustVardunCAWhenLaunchingChrome(), false, QVariant(false)),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedName.toStdString());
        EXPECT_TRUE(c.readsDefault());
        EXPECT_EQ(defaults().registeredObject(c.storedName), c.registeredStoredForm);
        EXPECT_EQ(stored(c.storedName), std::nullopt) << "defaults are never written";
    }
    EXPECT_EQ(cases.size(), 33u);
}

TEST_F(SettingsTest, ExternalProxySettingsDefaultIsANewRecordRegisteredAsJson)
{
    const auto& key = Keys::externalProxySettings();
    const auto value = key.get();
    ASSERT_TRUE(value);
    EXPECT_FALSE(value->httpProxy()->isEnabled());
    EXPECT_TRUE(value->exceptions().isEmpty());
    const auto registered = defaults().registeredObject(QStringLiteral("externalProxySettings"));
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->toString(), key.defaultValue()->encodedJson());
}

TEST_F(SettingsTest, StoredNamesAreLettersOnlyAndOnlyShowGetReadyDiffersFromTheKeyName)
{
    Keys::showGetReadyOnLaunch().set(false);
    EXPECT_EQ(stored(QStringLiteral("statusCenterShowGetReadyOnLaunch")), QVariant(false));
    EXPECT_EQ(stored(QStringLiteral("showGetReadyOnLaunch")), std::nullopt);
    EXPECT_FALSE(Keys::showGetReadyOnLaunch().get());
    EXPECT_EQ(Keys::showGetReadyOnLaunch().name(), QStringLiteral("showGetReadyOnLaunch"));
}

TEST_F(SettingsTest, RangedIntegersAreClampedWhenWrittenAndWhenRead)
{
    FontSize big(100);
    EXPECT_EQ(big.intValue, 100) << "a value keeps its integer in memory";

    Keys::tableFontSize().set(big);
    EXPECT_EQ(stored(QStringLiteral("tableFontSize")), QVariant(30LL));
    Keys::tableFontSize().set(FontSize(5));
    EXPECT_EQ(stored(QStringLiteral("tableFontSize")), QVariant(11LL));

    struct ReadCase {
        QString name;
        QVariant storedValue;
        qint64 expected;
    };
    const std::vector<ReadCase> reads = {
        {QStringLiteral("tableFontSize"), QVariant(40LL), 30},
        {QStringLiteral("tableFontSize"), QVariant(-3LL), 11},
        {QStringLiteral("tableFontSize"), QVariant(17LL), 17},
        {QStringLiteral("tableFontSize"), QVariant(17.5), 12}, // not an integer: the default
        {QStringLiteral("editorTabWidth"), QVariant(0LL), 1},
        {QStringLiteral("editorTabWidth"), QVariant(9LL), 8},
        {QStringLiteral("editorTabWidth"), QVariant("6"), 4}, // a string: the default
    };
    for (const auto& r : reads) {
        SCOPED_TRACE((r.name + " = " + r.storedValue.toString()).toStdString());
        store(r.name, r.storedValue);
        const qint64 got = r.name == QStringLiteral("tableFontSize") ? Keys::tableFontSize().get().intValue
                                                                     : Keys::editorTabWidth().get().intValue;
        EXPECT_EQ(got, r.expected);
    }
}

TEST_F(SettingsTest, ValuesOfTheWrongFormReadAsTheDefaultAndStayStored)
{
    struct Case {
        QString name;
        QVariant storedValue;
        std::function<bool()> readsDefault;
    };
    const std::vector<Case> cases = {
        {"appAppearance", QVariant("purple"), [] { return Keys::appAppearance().get() == Appearances::system; }},
        {"appAppearance", QVariant(2LL), [] { return Keys::appAppearance().get() == Appearances::system; }},
        {"appAppearance", QVariant("Dark"), [] { return Keys::appAppearance().get() == Appearances::system; }},
        {"showIconInMenubar", QVariant("false"), [] { return Keys::showIconInMenubar().get(); }},
        {"showIconInMenubar", QVariant(0LL), [] { return Keys::showIconInMenubar().get(); }},
        {"httpProxyPort", QVariant("8080"), [] { return Keys::httpProxyPort().get() == 8888; }},
        {"httpProxyPort", QVariant(true), [] { return Keys::httpProxyPort().get() == 8888; }},
        {"editorFont", QVariant(12LL), [] { return Keys::editorFont().get() == "Menlo"; }},
        {"defaultAccessDecision", QVariant("allow"), [] { return !Keys::defaultAccessDecision().get(); }},
        {"accessControlList", QVariant("not a list"), [] { return Keys::accessControlList().get().empty(); }},
        {"externalProxySettings", QVariant("{not json"),
         [] { return Keys::externalProxySettings().get() == Keys::externalProxySettings().defaultValue(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.name + " = " + c.storedValue.toString()).toStdString());
        store(c.name, c.storedValue);
        EXPECT_TRUE(c.readsDefault());
        EXPECT_EQ(stored(c.name), c.storedValue) << "reading must not change the entry";
    }
}

TEST_F(SettingsTest, EnumerationsAreStoredAsTheirRawValues)
{
    Keys::appAppearance().set(Appearances::dark);
    Keys::sessionOpeningBehavior().set(SessionOpeningBehavior::newWindow);
    Keys::editorIndentStyle().set(IndentStyle::tab);
    Keys::defaultAccessDecision().set(AccessDecision::allow);
    EXPECT_EQ(stored("appAppearance"), QVariant("dark"));
    EXPECT_EQ(stored("sessionOpeningBehavior"), QVariant("newWindow"));
    EXPECT_EQ(stored("editorIndentStyle"), QVariant("tab"));
    EXPECT_EQ(stored("defaultAccessDecision"), QVariant("Allow"));
    EXPECT_EQ(Keys::appAppearance().get(), Appearances::dark);
    EXPECT_EQ(Keys::defaultAccessDecision().get(), AccessDecision::allow);
}

TEST_F(SettingsTest, WritingNoValueToAnOptionalKeyRemovesItsEntry)
{
    Keys::defaultAccessDecision().set(AccessDecision::deny);
    Keys::geoIPDatabasePath().set(QStringLiteral("/tmp/GeoLite2-City.mmdb"));
    ASSERT_TRUE(stored("defaultAccessDecision"));
    ASSERT_EQ(Keys::geoIPDatabasePath().get(), QStringLiteral("/tmp/GeoLite2-City.mmdb"));

    Keys::defaultAccessDecision().set(std::nullopt);
    Keys::geoIPDatabasePath().set(std::nullopt);
    EXPECT_EQ(stored("defaultAccessDecision"), std::nullopt);
    EXPECT_EQ(stored("geoIPDatabasePath"), std::nullopt);
    EXPECT_EQ(Keys::defaultAccessDecision().get(), std::nullopt);
    EXPECT_EQ(Keys::geoIPDatabasePath().get(), std::nullopt);
}

TEST_F(SettingsTest, AccessControlListKeepsTheEntriesThatDecode)
{
    store("accessControlList", QVariantList {
                                   R"({"accessDecision":"Allow","network":"192.168.1.0\/24"})",
                                   R"({"accessDecision":"Allow",)",
                                   R"({"network":"10.0.0.1","accessDecision":"Deny"})",
                                   R"({"accessDecision":"allow","network":"10.0.0.2"})", // decisions are case-sensitive
                                   R"({"accessDecision":"Deny"})",                       // both members are required
                                   QVariant(7LL),
                               });
    const std::vector<AccessControlEntry> expected = {
        {"192.168.1.0/24", AccessDecision::allow},
        {"10.0.0.1", AccessDecision::deny},
    };
    EXPECT_EQ(Keys::accessControlList().get(), expected);

    Keys::accessControlList().set({{"10.0.0.0/8", AccessDecision::allow}, {"::1", AccessDecision::deny}});
    EXPECT_EQ(stored("accessControlList"),
              QVariant(QVariantList {R"({"accessDecision":"Allow","network":"10.0.0.0\/8"})",
                                     R"({"accessDecision":"Deny","network":"::1"})"}));
}

TEST_F(SettingsTest, ObserversSeeEveryChangeFromAnyWriterButNotRewritesOfTheSameValue)
{
    std::vector<qint64> seen;
    auto observation = Keys::httpProxyPort().observe([&](qint64 port) { seen.push_back(port); }, true);
    Keys::httpProxyPort().set(9000);
    Keys::httpProxyPort().set(9000);
    std::thread([] { Keys::httpProxyPort().set(9001); }).join();
    store("httpProxyPort", QVariant(9002LL));
    Keys::httpProxyPort().reset();
    EXPECT_EQ(seen, (std::vector<qint64> {8888, 9000, 9001, 9002, 8888}));

    observation.cancel();
    Keys::httpProxyPort().set(9003);
    EXPECT_EQ(seen.size(), 5u);
}

TEST_F(SettingsTest, SeveralKeysObservedTogetherAndHandlersMayWriteKeys)
{
    int calls = 0;
    auto observation = observeKeys(
        [&] {
            ++calls;
            // A handler that writes another key must not deadlock the store.
            Keys::shownCopyURLHint().set(true);
        },
        false, Keys::httpProxyPort(), Keys::httpProxyAutoAssignPort(), Keys::httpProxyListenOnAllInterfaces());
    EXPECT_EQ(calls, 0);
    Keys::httpProxyPort().set(1234);
    Keys::httpProxyAutoAssignPort().set(true);
    Keys::httpProxyListenOnAllInterfaces().set(false);
    Keys::useMonospacedFont().set(true); // not observed
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(Keys::shownCopyURLHint().get());
}

TEST_F(SettingsTest, AKeyAsAStreamFeedsTheWatcherChain)
{
    // The listener-configuration watcher: settle edits for 200 ms, then drop
    // a value equal to the one before.
    std::vector<qint64> seen;
    auto subscription = Keys::httpProxyPort()
                            .publisher()
                            .debounce(std::chrono::milliseconds(200), CustomScheduler::main())
                            .removeDuplicates()
                            .sink([&](qint64 port) { seen.push_back(port); });
    for (qint64 port : {8, 80, 808, 8080})
        Keys::httpProxyPort().set(port);
    ASSERT_TRUE(testing::spinUntil([&] { return !seen.empty(); }));
    Keys::httpProxyPort().set(8081);
    Keys::httpProxyPort().set(8080);
    testing::spinFor(std::chrono::milliseconds(400));
    EXPECT_EQ(seen, (std::vector<qint64> {8080}));

    subscription.cancel();
    std::vector<bool> initial;
    auto withInitial = Keys::useExternalProxy().publisher(true).sink([&](bool v) { initial.push_back(v); });
    Keys::useExternalProxy().set(true);
    EXPECT_EQ(initial, (std::vector<bool> {false, true}));
}

TEST_F(SettingsTest, WritesFromManyThreadsLeaveOneThreadsLastValue)
{
    std::vector<std::thread> threads;
    std::atomic<int> notified {0};
    auto observation = Keys::maximumRecordedRequestCount().observe([&](qint64) { ++notified; });
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                Keys::maximumRecordedRequestCount().set(t * 1000 + i);
                (void)Keys::maximumRecordedMessageBodyBytes().get();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_GT(notified.load(), 0);
    const qint64 last = Keys::maximumRecordedRequestCount().get();
    EXPECT_EQ(last % 1000, 199) << "the final value is one thread's last write";
}

} // namespace
} // namespace vardun
