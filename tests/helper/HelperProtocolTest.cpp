#include "helper/protocol/HelperProtocol.h"

#include <gtest/gtest.h>

using namespace vardun::helper;
using nlohmann::json;

namespace {

struct FailingDecode {
    const char* name;
    json value;
    const char* description; // nullptr: any
    const char* key;         // nullptr: any
};

class RequestDecodingFailureTest : public testing::TestWithParam<FailingDecode> {};

TEST_P(RequestDecodingFailureTest, FailsWithItsReason)
{
    const FailingDecode& c = GetParam();
    try {
        decodeRequest(c.value);
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        if (c.description) {
            EXPECT_STREQ(error.what(), c.description);
        }
        if (c.key) {
            EXPECT_EQ(error.key(), c.key);
        }
    }
}

json applyOf(json settings)
{
    return {{"applySystemProxySettings", {{"_0", std::move(settings)}}}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestDecodingFailureTest,
    testing::Values(
        FailingDecode {"bothCases",
                       {{"applySystemProxySettings", {{"_0", {{"mode", 0}, {"host", "h"}, {"port", 1}}}}},
                        {"restoreSystemProxyConfigs", json::object()}},
                       kInvalidNumberOfKeys,
                       nullptr},
        FailingDecode {"emptyMap", json::object(), kInvalidNumberOfKeys, nullptr},
        FailingDecode {"onlyUnknownKey", {{"reboot", json::object()}}, kInvalidNumberOfKeys, nullptr},
        FailingDecode {"notAMap", json::array(), nullptr, nullptr},
        FailingDecode {"restorePayloadNotAMap", {{"restoreSystemProxyConfigs", 1}}, nullptr, nullptr},
        FailingDecode {"applyWithoutPayload", {{"applySystemProxySettings", json::object()}}, nullptr, "_0"},
        FailingDecode {"httpWithoutPort", applyOf({{"mode", 0}, {"host", "127.0.0.1"}}), kHostAndPortRequired, "host"},
        FailingDecode {"httpPortZero", applyOf({{"mode", 0}, {"host", "127.0.0.1"}, {"port", 0}}), kHostAndPortRequired,
                       "host"},
        FailingDecode {"httpEmptyHost", applyOf({{"mode", 0}, {"host", ""}, {"port", 8080}}), kHostAndPortRequired,
                       "host"},
        FailingDecode {"socksWithoutHost", applyOf({{"mode", 1}, {"port", 1080}}), kHostAndPortRequired, "host"},
        FailingDecode {"emptyAutoConfigURL", applyOf({{"mode", 2}, {"autoConfigURL", ""}}), kAutoConfigURLRequired,
                       "autoConfigURL"},
        FailingDecode {"missingJavaScript", applyOf({{"mode", 3}}), kAutoConfigJavaScriptRequired,
                       "autoConfigJavaScript"},
        FailingDecode {"modeOutOfRange", applyOf({{"mode", 4}, {"host", "h"}, {"port", 1}}), nullptr, "mode"},
        FailingDecode {"modeMissing", applyOf({{"host", "h"}, {"port", 1}}), nullptr, "mode"},
        FailingDecode {"portTooLarge", applyOf({{"mode", 0}, {"host", "h"}, {"port", 70000}}), nullptr, "port"},
        FailingDecode {"hostNotString", applyOf({{"mode", 0}, {"host", 7}, {"port", 1}}), nullptr, "host"},
        FailingDecode {"exceptionNotString", applyOf({{"mode", 0}, {"host", "h"}, {"port", 1}, {"exceptionList", {1}}}),
                       nullptr, "exceptionList"},
        FailingDecode {"authenticationNotBoolean",
                       applyOf({{"mode", 0}, {"host", "h"}, {"port", 1}, {"authenticationRequired", "yes"}}), nullptr,
                       "authenticationRequired"}),
    [](const testing::TestParamInfo<FailingDecode>& info) { return info.param.name; });

TEST(HelperProtocolTest, DecodesWhatTheRulesAllow)
{
    // A further key naming no case plays no part.
    EXPECT_TRUE(std::holds_alternative<RestoreSystemProxyConfigs>(
        decodeRequest({{"restoreSystemProxyConfigs", json::object()}, {"extra", 1}})));

    auto socks = std::get<ApplySystemProxySettings>(
        decodeRequest(applyOf({{"mode", 1}, {"host", "127.0.0.1"}, {"port", 1080}})));
    EXPECT_EQ(socks.settings.mode, SystemProxyMode::socks);
    EXPECT_FALSE(socks.settings.authenticationRequired);

    // Fields the mode does not need are kept, not checked.
    auto http = std::get<ApplySystemProxySettings>(
        decodeRequest(applyOf({{"mode", 0}, {"host", "h"}, {"port", 1}, {"autoConfigURL", ""}})));
    EXPECT_EQ(http.settings.autoConfigURL, "");
}

TEST(HelperProtocolTest, HttpProxyFactory)
{
    EXPECT_FALSE(SystemProxySettings::httpProxy("", 8080));
    EXPECT_FALSE(SystemProxySettings::httpProxy("127.0.0.1", 0));
    EXPECT_TRUE(SystemProxySettings::httpProxy("   ", 8080));

    // Only the mode, host, port and authentication flag are written.
    const json coded = encode(*SystemProxySettings::httpProxy("127.0.0.1", 9090));
    EXPECT_EQ(coded, json({{"mode", 0}, {"host", "127.0.0.1"}, {"port", 9090}, {"authenticationRequired", false}}));
}

TEST(HelperProtocolTest, RoundTripsEveryMessage)
{
    SystemProxySettings full;
    full.mode = SystemProxyMode::autoConfigJavaScript;
    full.host = "h";
    full.port = 65535;
    full.autoConfigURL = "http://127.0.0.1/p.pac";
    full.autoConfigJavaScript = "function FindProxyForURL(){return \"DIRECT\";}";
    full.exceptionList = std::vector<std::string> {};
    full.authenticationRequired = true;
    full.username = "u";
    full.password = "p";
    const json coded = encode(PrivilegedServiceRequest {ApplySystemProxySettings {full}});
    EXPECT_EQ(coded["applySystemProxySettings"]["_0"]["exceptionList"], json::array());
    const SystemProxySettings back = std::get<ApplySystemProxySettings>(decodeRequest(coded)).settings;
    EXPECT_EQ(back.mode, full.mode);
    EXPECT_EQ(back.host, full.host);
    EXPECT_EQ(back.port, full.port);
    EXPECT_EQ(back.autoConfigURL, full.autoConfigURL);
    EXPECT_EQ(back.autoConfigJavaScript, full.autoConfigJavaScript);
    EXPECT_EQ(back.exceptionList, full.exceptionList);
    EXPECT_EQ(back.authenticationRequired, full.authenticationRequired);
    EXPECT_EQ(back.username, full.username);
    EXPECT_EQ(back.password, full.password);

    EXPECT_TRUE(std::holds_alternative<RestoreSystemProxyConfigs>(
        decodeRequest(encode(PrivilegedServiceRequest {RestoreSystemProxyConfigs {}}))));

    const std::vector<PrivilegedServiceReply> replies = {
        PrivilegedServiceSuccess {SystemProxySettingsApplied {}},
        PrivilegedServiceSuccess {SystemProxyConfigsRestored {true}},
        PrivilegedServiceSuccess {SystemProxyConfigsRestored {false}},
        PrivilegedServiceSuccess {
            SystemProxyConfigsRestored {true, {ProxySettingsPart::mode, ProxySettingsPart::http}}},
        PrivilegedServiceFailure {kPrivilegedHelperIdentifier, 5, "x"},
        PrivilegedServiceFailure {kPrivilegedHelperIdentifier, 2, "x", "dconf did not keep them."},
    };
    for (const PrivilegedServiceReply& reply : replies) {
        const PrivilegedServiceReply back = decodeReply(encode(reply));
        ASSERT_EQ(back.index(), reply.index());
        if (const auto* success = std::get_if<PrivilegedServiceSuccess>(&reply))
            EXPECT_EQ(std::get<PrivilegedServiceSuccess>(back).completion, success->completion);
        else
            EXPECT_EQ(std::get<PrivilegedServiceFailure>(back), std::get<PrivilegedServiceFailure>(reply));
    }
    EXPECT_NE(PrivilegedServiceCompletion(SystemProxyConfigsRestored {false}),
              PrivilegedServiceCompletion(SystemProxyConfigsRestored {true}));
    // A restore that left nothing is coded as an earlier helper codes it.
    EXPECT_EQ(encode(PrivilegedServiceReply {PrivilegedServiceSuccess {SystemProxyConfigsRestored {true}}}),
              json::parse(R"({"success":{"_0":{"systemProxyConfigsRestored":{"didRestore":true}}}})"));
    EXPECT_EQ(encode(PrivilegedServiceReply {
                  PrivilegedServiceSuccess {SystemProxyConfigsRestored {false, {ProxySettingsPart::exceptions}}}}),
              json::parse(R"({"success":{"_0":{"systemProxyConfigsRestored":
                               {"didRestore":false,"leftAsChanged":["exceptions"]}}}})"));
}

TEST(HelperProtocolTest, ReplyDecodingNeedsEveryKey)
{
    EXPECT_THROW(decodeReply(json::parse(R"({"success":{"_0":{"systemProxyConfigsRestored":{}}}})")), DecodingError);
    for (const char* left : {R"("exceptions")", R"(["exceptions", 1])"})
        EXPECT_THROW(decodeReply(json::parse(std::string(R"({"success":{"_0":{"systemProxyConfigsRestored":)")
                                             + R"({"didRestore":true,"leftAsChanged":)" + left + "}}}}")),
                     DecodingError)
            << left;
    EXPECT_THROW(decodeReply(json::parse(R"({"failure":{"_0":{"domain":"d","code":1}}})")), DecodingError);
    EXPECT_THROW(decodeReply(json::parse(R"({"success":{}})")), DecodingError);
}

// The note a helper leaves is read by the helper that adds to it and by the
// application that tells it: whatever is no restore's completion tells
// nothing.
TEST(HelperProtocolTest, ALeftAsChangedNoteIsARestoresCompletion)
{
    const struct {
        const char* text;
        std::optional<SystemProxyConfigsRestored> note;
    } cases[] = {
        {R"({"systemProxyConfigsRestored":{"didRestore":true,"leftAsChanged":["http","exceptions"]}})",
         SystemProxyConfigsRestored {true, {ProxySettingsPart::http, ProxySettingsPart::exceptions}}},
        {R"({"systemProxyConfigsRestored":{"didRestore":false}})", SystemProxyConfigsRestored {false}},
        {R"({"systemProxyConfigsRestored":{"didRestore":true,"leftAsChanged":"http"}})", std::nullopt},
        {R"({"systemProxySettingsApplied":{}})", std::nullopt},
        {R"({"systemProxyConfigsRestored":{"didRest)", std::nullopt}, // cut short
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeLeftAsChangedNote(c.text), c.note) << c.text;
}

TEST(HelperProtocolTest, PartsAreNamedOnceInTheirOrder)
{
    EXPECT_EQ(proxySettingsParts({"exceptions", "mode", "unknown", "mode"}, {"http", "other"}),
              (std::vector<std::string> {"mode", "http", "exceptions", "other"}));
}

TEST(HelperProtocolTest, FailureTextsForTheUser)
{
    // The helper's own codes show their texts; any other error its description.
    const struct {
        PrivilegedServiceFailure failure;
        const char* text;
    } cases[] = {
        {PrivilegedServiceFailure::from(HelperError(HelperErrorCode::scNetworkProtocolConfigurationFailed)),
         "Could not update the system proxy configuration."},
        {{kPrivilegedHelperIdentifier, 0, "generic"}, "Could not open the desktop's proxy settings."},
        {{kPrivilegedHelperIdentifier, -1, "The persisted system proxy backup is invalid."},
         "The persisted system proxy backup is invalid."},
        {{"org.example.Other", 5, "other"}, "other"},
        // The store's reason follows the code's text.
        {PrivilegedServiceFailure::from(HelperError(HelperErrorCode::scPreferencesCommitFailed, "dconf said no.")),
         "Could not commit the updated system proxy preferences. dconf said no."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.failure.userText(), c.text);

    const PrivilegedServiceFailure made = PrivilegedServiceFailure::from(
        HelperError(HelperErrorCode::scPreferencesLockFailed));
    EXPECT_EQ(made.domain, kPrivilegedHelperIdentifier);
    EXPECT_EQ(made.code, 1);
}

} // namespace
