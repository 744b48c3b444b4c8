#include "core/handles/CoreError.h"
#include "core/services/RuntimeService.h"
#include "core/services/X509Certificate.h"
#include "ffi/Boundary.h"
#include "foundation/settings_keys/Keys.h"
#include "http/Message.h"
#include "runtime/Runtime.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tls/CertificateAuthority.h"

#include <gtest/gtest.h>

#include <QDir>

namespace vardun {
namespace {

using platform::LogLevel;

QByteArray engineFingerprint()
{
    const auto authority = ostra::tls::currentAuthority();
    if (!authority)
        return {};
    const auto bytes = authority->fingerprintSha256();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

TEST(RuntimeService, StartsOnceWithTheWholeConfiguration)
{
    testing::ensureRuntimeStarted();
    EXPECT_NO_THROW(RuntimeService::start()) << "a second start does nothing";
    EXPECT_TRUE(RuntimeService::isStarted());

    const auto& settings = ostra::runtime::Runtime::instance()->settings();
    EXPECT_EQ(settings.threadName, "OstraCoreWorker");
    EXPECT_EQ(settings.threadStackSize, 4u * 1024 * 1024);
    EXPECT_EQ(settings.logSubsystem, "com.vardunapp.Vardun");
    EXPECT_EQ(settings.rulesRoot, (QDir::homePath() + QStringLiteral("/.vardun/rules")).toStdString());
    EXPECT_EQ(RulesStorageLocation::rulesRootDirectory().string(), settings.rulesRoot);
    EXPECT_TRUE(settings.onAccessRequest && settings.onCallSuccess && settings.onCallFailure);
    EXPECT_TRUE(settings.transfer.on_new_request && settings.transfer.on_connect_fail_exposed);
    EXPECT_EQ(engineFingerprint(), CACertificateManager::shared().currentCertificate()->fingerprint())
        << "the current CA was handed over";
}

TEST(RuntimeService, BodyRecordLimitFollowsTheSetting)
{
    const qint64 minimum = static_cast<qint64>(ostra_msg_body_record_limit_min_bytes());
    struct Case {
        qint64 setting;
        size_t expected;
    };
    for (const Case& c : {Case {0, 0}, Case {1, size_t(minimum)}, Case {-7, size_t(minimum)},
                          Case {minimum - 1, size_t(minimum)}, Case {minimum + 1, size_t(minimum + 1)}})
        EXPECT_EQ(RuntimeService::effectiveBodyRecordLimit(c.setting), c.expected) << c.setting;

    testing::ensureRuntimeStarted();
    Keys::maximumRecordedMessageBodyBytes().set(minimum * 3);
    EXPECT_EQ(ostra::http::bodyRecordLimit(), size_t(minimum * 3));
    Keys::maximumRecordedMessageBodyBytes().set(0);
    EXPECT_EQ(ostra::http::bodyRecordLimit(), 0u);
    Keys::maximumRecordedMessageBodyBytes().reset();
}

TEST(RuntimeService, CAChangesReachTheEngineButADeletionDoesNot)
{
    testing::ensureRuntimeStarted();
    auto& manager = CACertificateManager::shared();
    const QByteArray before = engineFingerprint();
    const auto renewed = manager.resetCertificate();
    ASSERT_NE(renewed->fingerprint(), before);
    EXPECT_EQ(engineFingerprint(), renewed->fingerprint());

    manager.deleteCertificate();
    EXPECT_EQ(engineFingerprint(), renewed->fingerprint()) << "the engine keeps its CA";
    // The other tests of this process expect the engine and the manager to
    // agree, as they do after a start.
    manager.resetCertificate();
}

TEST(RuntimeService, ACertificateWithoutKeyIsRefused)
{
    testing::ensureRuntimeStarted();
    const auto ca = CACertificateManager::shared().currentCertificate();
    const auto publicOnly = X509Certificate::parse(ca->encode(X509EncodingFormat::der), std::nullopt, std::nullopt,
                                                   X509EncodingFormat::der);
    try {
        RuntimeService::setCurrentCertificate(*publicOnly);
        FAIL() << "no key, no hand-over";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::x509);
        EXPECT_EQ(e.errorDescription(), QStringLiteral("This certificate does not contain an associated private key."));
    }
}

TEST(RuntimeService, MalformedAccessRequestsAreDeniedAtOnce)
{
    testing::ensureRuntimeStarted();
    const auto id = ostra::flow::makeUuid();
    const QString idText = QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(id.data()), 16))
                               .toString(QUuid::WithoutBraces)
                               .toUpper();
    for (ostra_boxed_str text : {ostra_boxed_str {nullptr, 0}, ostra::boxString(std::string("\xff\xfe"))}) {
        testing::ScopedLogCapture log;
        // Not pending in the engine: the denial answers false, which is logged.
        runtime_callbacks::onAccessControlRequest(ostra::flow::toFfi(id), text);
        const auto records = log.sink().records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, LogLevel::error);
        EXPECT_EQ(records[0].message, "Failed to deny malformed access control request: " + idText.toStdString());
    }
}

// A start that fails leaves the runtime unstarted, and a later one succeeds.
// Run in a fresh process: the runtime starts only once per process.
TEST(RuntimeServiceDeathTest, AFailedStartCanBeRetried)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto secrets = std::make_shared<platform::SecretStoreMemory>();
            platform::SecretStore::setSharedForTesting(secrets);
            bool failed = false;
            try {
                RuntimeService::start(); // no passphrase, no CA
            } catch (const CoreError&) {
                failed = !RuntimeService::isStarted() && !ostra::runtime::Runtime::instance();
            }
            CACertificateStorageRepair::repairIfNeeded(CACertificateManager::shared());
            RuntimeService::start();
            std::exit(failed && RuntimeService::isStarted() && ostra::runtime::Runtime::instance() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vardun
