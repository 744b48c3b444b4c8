#include "core/flows/FlowProtocol.h"
#include "core/flows/FlowStatus.h"
#include "core/flows/HTTPVersion.h"
#include "core/flows/TlsVersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vardun {
namespace {

template <class T>
concept LessComparable = requires(T a)
{
    a < a;
};

static_assert(LessComparable<FlowStatus> && LessComparable<FlowProtocol> && LessComparable<HTTPVersion>);
static_assert(!LessComparable<TlsVersion>);
static_assert(sizeof(FlowStatus) == 1 && sizeof(TlsVersion) == 1);

template <RawValueEnum E>
void expectRawValues(const std::vector<QString>& raw)
{
    const auto cases = allCases<E>();
    ASSERT_EQ(cases.size(), raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), raw[i]);
        EXPECT_EQ(fromRawValue<E>(raw[i]), cases[i]);
        EXPECT_EQ(fromRawValue<E>(raw[i].toLower()),
                  raw[i].toLower() == raw[i] ? std::optional(cases[i]) : std::nullopt);
        EXPECT_EQ(qHash(cases[i], 7), qHash(raw[i], 7));
    }
    EXPECT_EQ(fromRawValue<E>(QString()), std::nullopt);
}

TEST(FlowClassification, RawValuesInOrder)
{
    expectRawValues<FlowStatus>({QStringLiteral("Active"), QStringLiteral("Complete"), QStringLiteral("Failed")});
    expectRawValues<FlowProtocol>({QStringLiteral("HTTP"), QStringLiteral("WebSocket"), QStringLiteral("gRPC")});
    expectRawValues<TlsVersion>({QStringLiteral("TLS 1.2"), QStringLiteral("TLS 1.3")});
    expectRawValues<HTTPVersion>(
        {QStringLiteral("HTTP/1.0"), QStringLiteral("HTTP/1.1"), QStringLiteral("HTTP/2"), QStringLiteral("HTTP/3")});
    EXPECT_EQ(fromRawValue<FlowProtocol>(QStringLiteral("grpc")), std::nullopt);
}

TEST(FlowClassification, StatusSortsInCaseOrder)
{
    std::vector<FlowStatus> statuses = {FlowStatus::failed, FlowStatus::active, FlowStatus::complete};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<FlowStatus> {FlowStatus::active, FlowStatus::complete, FlowStatus::failed}));
    EXPECT_LT(FlowProtocol::webSocket, FlowProtocol::gRPC);
    EXPECT_LT(HTTPVersion::http11, HTTPVersion::http2);
}

TEST(FlowClassification, EngineValues)
{
    struct Case {
        uint32_t value;
        std::optional<TlsVersion> tls;
        std::optional<HTTPVersion> http;
    };
    const std::vector<Case> cases = {
        {0, std::nullopt, HTTPVersion::http10},
        {1, std::nullopt, HTTPVersion::http11},
        {2, TlsVersion::tlsv12, HTTPVersion::http2},
        {3, TlsVersion::tlsv13, HTTPVersion::http3},
        {4, std::nullopt, std::nullopt},
        {0xFFFFFFFF, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tlsVersionFromEngineValue(c.value), c.tls) << c.value;
        EXPECT_EQ(httpVersionFromEngineValue(c.value), c.http) << c.value;
    }
}

TEST(FlowClassification, ProtocolIdentifiers)
{
    EXPECT_EQ(rawValue(HTTPVersion::http2), QStringLiteral("HTTP/2"));
    const std::vector<QString> expected = {QStringLiteral("http/1.0"), QStringLiteral("http/1.1"), QStringLiteral("h2"),
                                           QStringLiteral("h3")};
    const auto versions = allCases<HTTPVersion>();
    for (size_t i = 0; i < versions.size(); ++i)
        EXPECT_EQ(protocolIdentifier(versions[i]), expected[i]);
}

} // namespace
} // namespace vardun
