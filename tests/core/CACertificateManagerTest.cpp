#include "core/services/CACertificateManager.h"
#include "core/services/CACertificateStorageRepair.h"
#include "core/handles/CoreError.h"
#include "core/handles/EngineError.h"
#include "core/services/PKCS12.h"
#include "platform/AtomicFile.h"
#include "platform/SecretStoreFile.h"
#include "platform/SecretStoreMemory.h"
#include "platform/TrustStoreMemory.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace vardun {
namespace {

using RepairKind = CACertificateStorageRepairResult::Kind;
using platform::SecretStoreError;

const std::string kService = "com.vardunapp.Vardun";

// A fresh data folder, secret store and trust store for every test.
class CATest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", data.path().string());
        secrets = std::make_shared<platform::SecretStoreMemory>();
        trust = std::make_shared<platform::MemoryTrustStore>();
        platform::SecretStore::setSharedForTesting(secrets);
        platform::TrustStore::setSharedForTesting(trust);
        changes = manager.certificateChanges().sink([this](const CACertificateChange& c) { seen.push_back(c); });
    }
    void TearDown() override
    {
        platform::SecretStore::setSharedForTesting(nullptr);
        platform::TrustStore::setSharedForTesting(nullptr);
    }

    bool exists(const std::filesystem::path& p) { return std::filesystem::exists(p); }
    std::string fileText(const std::filesystem::path& p) { return platform::readFile(p); }
    std::optional<std::string> passphrase() { return secrets->read(kService, "PrivateKeyPassphrase"); }

    testing::TemporaryDirectory data;
    std::unique_ptr<testing::ScopedEnv> env;
    std::shared_ptr<platform::SecretStoreMemory> secrets;
    std::shared_ptr<platform::MemoryTrustStore> trust;
    CACertificateManager manager;
    std::vector<CACertificateChange> seen;
    AnyCancellable changes;
};

TEST_F(CATest, FirstStartMakesThePassphraseTheFilesAndACurrentCA)
{
    EXPECT_FALSE(exists(CACertificateManager::storageDirectory()));
    const auto result = CACertificateStorageRepair::repairIfNeeded(manager);
    EXPECT_EQ(result.kind, RepairKind::initializedCertificateStorage);
    ASSERT_TRUE(passphrase());
    EXPECT_GE(passphrase()->size(), 32u);
    EXPECT_TRUE(exists(CACertificateManager::certificateURL()));
    EXPECT_TRUE(exists(CACertificateManager::privateKeyURL()));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, CACertificateChange::Kind::updated);

    struct stat st {};
    ASSERT_EQ(::stat(CACertificateManager::privateKeyURL().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(CACertificateManager::storageDirectory().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(fileText(CACertificateManager::privateKeyURL()).find("ENCRYPTED"), std::string::npos);

    // A later start finds it ready and changes nothing.
    const std::string before = fileText(CACertificateManager::certificateURL());
    CACertificateManager later;
    EXPECT_EQ(CACertificateStorageRepair::repairIfNeeded(later).kind, RepairKind::ready);
    EXPECT_EQ(fileText(CACertificateManager::certificateURL()), before);
    EXPECT_EQ(*later.currentCertificate(), *seen[0].certificate);
}

TEST_F(CATest, RepairTable)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        CACertificateStorageRepairResult expected;
        bool filesUnchanged;
    };
    auto makeStorage = [this] {
        CATest::secrets->write(kService, "PrivateKeyPassphrase", "seed");
        CACertificateManager().resetCertificateStorage();
    };
    const std::vector<Case> cases = {
        {"only the key file",
         [&] {
             makeStorage();
             std::filesystem::remove(CACertificateManager::certificateURL());
             secrets->write(kService, "PrivateKeyPassphrase", "old");
         },
         {RepairKind::regeneratedCertificateStorage, std::nullopt, std::nullopt},
         false},
        {"passphrase item missing",
         [&] {
             makeStorage();
             secrets->remove(kService, "PrivateKeyPassphrase");
         },
         {RepairKind::requiresCertificateReset, CACertificateResetReason::invalidPassphrase, std::nullopt},
         true},
        {"passphrase not text",
         [&] {
             makeStorage();
             secrets->write(kService, "PrivateKeyPassphrase", "\xff\xfe");
         },
         {RepairKind::requiresCertificateReset, CACertificateResetReason::invalidPassphrase, std::nullopt},
         true},
        {"key does not decrypt",
         [&] {
             makeStorage();
             secrets->write(kService, "PrivateKeyPassphrase", "another passphrase");
         },
         {RepairKind::requiresCertificateReset, CACertificateResetReason::invalidCertificate, std::nullopt},
         true},
        {"locked store",
         [&] {
             makeStorage();
             secrets->failAccount(
                 "PrivateKeyPassphrase",
                 SecretStoreError(SecretStoreError::Kind::userInteractionRequired, "the keyring is locked"));
         },
         {RepairKind::requiresUserAction, std::nullopt, QStringLiteral("the keyring is locked")},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(CACertificateManager::storageDirectory());
        secrets->clearFailures();
        c.prepare();
        const std::string before = exists(CACertificateManager::certificateURL())
                                       ? fileText(CACertificateManager::certificateURL())
                                       : std::string();
        CACertificateManager fresh;
        EXPECT_EQ(CACertificateStorageRepair::repairIfNeeded(fresh), c.expected);
        if (c.filesUnchanged) {
            EXPECT_EQ(fileText(CACertificateManager::certificateURL()), before);
        } else {
            EXPECT_TRUE(exists(CACertificateManager::certificateURL()));
            EXPECT_NE(passphrase(), "old") << "a regenerated storage has a new passphrase";
            EXPECT_EQ(CACertificateStorageRepair::repairIfNeeded(fresh).kind, RepairKind::ready);
        }
    }
}

TEST_F(CATest, CustomiseResetDeleteAndTheirChanges)
{
    CACertificateStorageRepair::repairIfNeeded(manager);
    const auto custom = manager.customizeCertificate("Team Proxy CA", QString(), std::nullopt, QStringLiteral("NO"));
    EXPECT_NE(custom->displayName().indexOf(QStringLiteral("Team Proxy CA")), -1);
    EXPECT_EQ(*manager.currentCertificate(), *custom);

    const auto reset = manager.resetCertificate();
    EXPECT_NE(*reset, *custom);
    EXPECT_TRUE(reset->displayName().contains(QStringLiteral("Vardun CA (")));

    manager.deleteCertificate();
    EXPECT_FALSE(exists(CACertificateManager::certificateURL()));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].kind, CACertificateChange::Kind::deleted);

    // A CA made inside a read is announced too.
    const auto made = manager.currentCertificate();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(*seen[4].certificate, *made);
}

// Looking at the CA never makes one: no pair is no CA, half a pair is an
// error, and neither is replaced nor announced.
TEST_F(CATest, StoredCertificateReadsWithoutMakingOne)
{
    EXPECT_EQ(manager.storedCertificate(), nullptr);
    EXPECT_FALSE(exists(CACertificateManager::certificateURL()));
    EXPECT_TRUE(seen.empty());

    CACertificateStorageRepair::repairIfNeeded(manager);
    const auto made = manager.currentCertificate();
    CACertificateManager reader;
    ASSERT_NE(reader.storedCertificate(), nullptr);
    EXPECT_EQ(*reader.storedCertificate(), *made);

    std::filesystem::remove(CACertificateManager::privateKeyURL());
    CACertificateManager broken;
    EXPECT_ANY_THROW(broken.storedCertificate());
    EXPECT_FALSE(exists(CACertificateManager::privateKeyURL()));
    const std::size_t announced = seen.size();
    EXPECT_ANY_THROW(broken.storedCertificate());
    EXPECT_EQ(seen.size(), announced);
}

TEST_F(CATest, ImportsAreCheckedBeforeAnythingIsStored)
{
    CACertificateStorageRepair::repairIfNeeded(manager);
    const auto current = manager.currentCertificate();
    const std::string storedBefore = fileText(CACertificateManager::certificateURL());

    // Another CA, made by the engine without touching the storage.
    const QByteArray cn("Foreign CA");
    ostra_ca_issuer issuer {
        {nullptr, 0},
        {nullptr, 0},
        {nullptr, 0},
        ostra_boxed_str_from_str(reinterpret_cast<const uint8_t*>(cn.constData()), static_cast<size_t>(cn.size()))};
    ostra_error* err = nullptr;
    auto foreign = std::make_shared<X509Certificate>(ostra_ca_generate(&issuer, &err));
    ostra_ca_issuer_free(issuer);
    ASSERT_EQ(err, nullptr);
    const QByteArray foreignPem = foreign->encode(X509EncodingFormat::pem);
    const QByteArray ourKey = current->encodePrivateKey(X509EncodingFormat::pem, std::nullopt);
    EXPECT_THROW(X509Certificate::parse(foreignPem, ourKey, std::nullopt, X509EncodingFormat::pem), EngineError);

    // A certificate without its key.
    auto keyless = X509Certificate::parse(foreignPem, std::nullopt, std::nullopt, X509EncodingFormat::pem);
    EXPECT_THROW(manager.saveCertificate(keyless), CoreError);
    EXPECT_EQ(fileText(CACertificateManager::certificateURL()), storedBefore);

    // A certificate that may not sign others, with its own key.
    const auto dir = data.path() / "leaf";
    std::filesystem::create_directories(dir);
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=leaf.test"
                                " -addext basicConstraints=critical,CA:FALSE -keyout "
                                + (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto leaf = X509Certificate::parse(QByteArray::fromStdString(fileText(dir / "cert.pem")),
                                       QByteArray::fromStdString(fileText(dir / "key.pem")), std::nullopt,
                                       X509EncodingFormat::pem);
    try {
        manager.saveCertificate(leaf);
        FAIL() << "a certificate that is not a CA was saved";
    } catch (const EngineX509Error& e) {
        EXPECT_TRUE(e.errorDescription().contains(QStringLiteral("Not A Certificate Authority")));
    }
    EXPECT_EQ(fileText(CACertificateManager::certificateURL()), storedBefore);

    // A PKCS#12 round trip makes a CA that can be saved.
    const QByteArray p12 = PKCS12::pack(*foreign, QStringLiteral("pw"));
    EXPECT_THROW(PKCS12::unpack(p12, QStringLiteral("wrong")), EngineError);
    auto imported = PKCS12::unpack(p12, QStringLiteral("pw"));
    manager.saveCertificate(imported);
    EXPECT_EQ(*manager.currentCertificate(), *foreign);
    EXPECT_EQ(seen.back().kind, CACertificateChange::Kind::updated);
}

TEST_F(CATest, AFailedSaveKeepsThePreviousCA)
{
    CACertificateStorageRepair::repairIfNeeded(manager);
    const std::string certificate = fileText(CACertificateManager::certificateURL());
    const std::string key = fileText(CACertificateManager::privateKeyURL());
    const auto parent = CACertificateManager::storageDirectory().parent_path();
    // A parent folder that takes no new name refuses the new pair's folder
    // (root too: its thread meets the permission bits for the time).
    const auto mode = std::filesystem::status(parent).permissions();
    std::filesystem::permissions(parent, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    {
        const testing::PermissionBitsHold hold;
        EXPECT_ANY_THROW(manager.customizeCertificate("Never Stored", std::nullopt, std::nullopt, std::nullopt));
    }
    std::filesystem::permissions(parent, mode);
    EXPECT_EQ(fileText(CACertificateManager::certificateURL()), certificate);
    EXPECT_EQ(fileText(CACertificateManager::privateKeyURL()), key);
    CACertificateManager later;
    EXPECT_EQ(CACertificateStorageRepair::repairIfNeeded(later).kind, RepairKind::ready);
}

// NFS, CIFS and FUSE home folders cannot exchange two names: the CA is
// made and replaced all the same, and a replacement cut short between its
// renames loses nothing at the next start.
TEST_F(CATest, WithoutNameExchangeTheCAIsMadeReplacedAndRecoveredAtStart)
{
    platform::setDirectoryExchangeUnsupportedForTesting(true);
    struct Restore {
        ~Restore() { platform::setDirectoryExchangeUnsupportedForTesting(false); }
    } restore;
    const auto folder = CACertificateManager::storageDirectory();
    const auto parent = folder.parent_path();
    auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(parent))
            if (e.path() != folder && e.path().filename().string().find("CA") != std::string::npos)
                names.push_back(e.path().filename().string());
        return names;
    };

    EXPECT_EQ(CACertificateStorageRepair::repairIfNeeded(manager).kind, RepairKind::initializedCertificateStorage);
    const auto first = manager.currentCertificate();
    const auto replaced = manager.customizeCertificate("Replaced CA", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_NE(*replaced, *first);
    EXPECT_EQ(fileText(CACertificateManager::certificateURL()),
              replaced->encode(X509EncodingFormat::pem).toStdString());
    EXPECT_EQ(leftovers(), std::vector<std::string> {}) << "neither the staged nor the old pair is left";

    // A crash after the current pair went aside, before the next one moved in.
    const std::string certificate = fileText(CACertificateManager::certificateURL());
    std::filesystem::rename(folder, parent / ".CA.old-q1w2e3r4");
    {
        testing::ScopedLogCapture log;
        CACertificateManager later;
        EXPECT_EQ(CACertificateStorageRepair::repairIfNeeded(later).kind, RepairKind::ready);
        EXPECT_EQ(*later.currentCertificate(), *replaced) << "the CA the user trusts, not a new one";
        const auto records = log.sink().records();
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const platform::LogRecord& r) {
            return r.message.find("restored") != std::string::npos;
        }));
    }
    EXPECT_EQ(fileText(CACertificateManager::certificateURL()), certificate);

    // A crash after the new pair moved in: the old one aside goes.
    std::filesystem::copy(folder, parent / ".CA.old-a1s2d3f4");
    CACertificateManager again;
    EXPECT_EQ(CACertificateStorageRepair::repairIfNeeded(again).kind, RepairKind::ready);
    EXPECT_EQ(leftovers(), std::vector<std::string> {});
    EXPECT_EQ(fileText(CACertificateManager::certificateURL()), certificate);
}

TEST_F(CATest, PassphraseRulesAndTheirTexts)
{
    // No item, or an empty one (which would leave the key unencrypted).
    for (const char* stored : {static_cast<const char*>(nullptr), ""}) {
        if (stored)
            secrets->write(kService, "PrivateKeyPassphrase", stored);
        try {
            manager.fetchPrivateKeyPassphrase();
            FAIL() << "a missing passphrase was read";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), CoreError::Kind::keychain);
            EXPECT_EQ(e.errorDescription(), "The passphrase for the CA private key is missing from the keyring.");
            EXPECT_EQ(e.recoverySuggestion(),
                      "Restart Vardun and try again. If the problem persists, check keyring access permissions.");
        }
        EXPECT_THROW(manager.refreshPrivateKeyPassphraseAccess(), CoreError);
    }
    secrets->write(kService, "PrivateKeyPassphrase", "kept");
    manager.refreshPrivateKeyPassphraseAccess();
    EXPECT_EQ(passphrase(), "kept");
    EXPECT_EQ(manager.fetchPrivateKeyPassphrase(), "kept");
}

// The process's store chosen as the application chooses it, with a Secret
// Service in memory that answers or not in place of the session bus's, and
// the private file in the test's data folder. Each newRun() is a restart.
class CAStoreReachTest : public CATest {
protected:
    void SetUp() override
    {
        CATest::SetUp();
        platform::SecretStore::setSecretServiceAccessForTesting(
            platform::SecretStore::SecretServiceAccess {[this] { return serviceDown; }, [this] { return service; }});
        newRun();
    }
    void TearDown() override
    {
        platform::SecretStore::setSecretServiceAccessForTesting(std::nullopt);
        CATest::TearDown();
    }
    void newRun() { platform::SecretStore::setSharedForTesting(nullptr); }
    CACertificateStorageRepairResult repair()
    {
        CACertificateManager fresh;
        return CACertificateStorageRepair::repairIfNeeded(fresh);
    }
    std::optional<std::string> inService() { return service->read(kService, "PrivateKeyPassphrase"); }
    std::optional<std::string> inFile() { return platform::SecretStoreFile().read(kService, "PrivateKeyPassphrase"); }

    std::shared_ptr<platform::SecretStoreMemory> service = std::make_shared<platform::SecretStoreMemory>();
    std::optional<std::string> serviceDown;
};

const QString kNoBusDetails = QStringLiteral(
    "The passphrase for the CA private key is kept by the Secret Service, which cannot be reached: there is no "
    "session bus (DBUS_SESSION_BUS_ADDRESS is not set). Start the keyring (GNOME Keyring, KWallet or another Secret "
    "Service), then choose Keep Current Certificate, or quit and start Vardun in a desktop session where it runs.");

// Kept by the Secret Service at one start and out of its reach at the next:
// the CA the user trusts is kept until the keyring answers again.
TEST_F(CAStoreReachTest, APassphraseKeptByAnUnreachableSecretServiceWaitsForIt)
{
    ASSERT_EQ(repair().kind, RepairKind::initializedCertificateStorage);
    ASSERT_TRUE(inService());
    const std::string certificate = fileText(CACertificateManager::certificateURL());

    newRun();
    serviceDown = "there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    EXPECT_EQ(repair(),
              (CACertificateStorageRepairResult {RepairKind::requiresUserAction, std::nullopt, kNoBusDetails}));
    // Keep Current Certificate while it is still out of reach says so again.
    try {
        manager.refreshPrivateKeyPassphraseAccess();
        FAIL() << "the passphrase was read";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.errorDescription(), kNoBusDetails);
    }
    EXPECT_EQ(inFile(), std::nullopt) << "nothing was written in its place";

    // The user starts the keyring, then chooses Keep Current Certificate.
    serviceDown.reset();
    manager.refreshPrivateKeyPassphraseAccess();
    EXPECT_EQ(repair().kind, RepairKind::ready);
    EXPECT_EQ(fileText(CACertificateManager::certificateURL()), certificate);
}

TEST_F(CAStoreReachTest, OnlyAPassphraseGoneFromAReachableStoreAsksForAReset)
{
    const CACertificateStorageRepairResult missing {RepairKind::requiresCertificateReset,
                                                    CACertificateResetReason::invalidPassphrase, std::nullopt};
    const std::string noKeyring = "no keyring runs on the session bus, and none can be started there (nothing "
                                  "provides org.freedesktop.secrets)";
    struct Case {
        const char* name;
        std::optional<std::string> down; // at the start examined
        std::function<void()> prepare;   // with the storage made through the Secret Service
        bool userAction;
    };
    const std::vector<Case> cases = {
        {"the Secret Service answers without the item", std::nullopt,
         [&] { service->remove(kService, "PrivateKeyPassphrase"); }, false},
        // Stored before Vardun recorded where: the file holds no such item
        // and no Secret Service answers, so it may well be there.
        {"kept by the Secret Service before records were kept", noKeyring,
         [&] { std::filesystem::remove(platform::SecretStoreFile::defaultPath()); }, true},
        {"the private file, chosen by the user, without the item", noKeyring,
         [&] { platform::SecretStore::keepSecretsInFile(); }, false},
        {"made without a Secret Service and gone from the file", noKeyring,
         [&] {
             serviceDown = noKeyring;
             newRun();
             CACertificateManager().resetCertificateStorage();
             ASSERT_TRUE(inFile());
             platform::SecretStoreFile().remove(kService, "PrivateKeyPassphrase");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data.path());
        std::filesystem::create_directories(data.path());
        service = std::make_shared<platform::SecretStoreMemory>();
        serviceDown.reset();
        newRun();
        ASSERT_EQ(repair().kind, RepairKind::initializedCertificateStorage);
        c.prepare();
        serviceDown = c.down;
        newRun();
        const auto result = repair();
        if (c.userAction) {
            EXPECT_EQ(result.kind, RepairKind::requiresUserAction);
            EXPECT_TRUE(result.userActionReason && result.userActionReason->contains(QString::fromStdString(noKeyring)))
                << result.userActionReason.value_or(QString()).toStdString();
        } else {
            EXPECT_EQ(result, missing);
        }
    }
}

// The trust store keeps no root Vardun replaced: its key is gone from here
// (and may have been exported), so nothing may go on vouching for it.
TEST_F(CATest, AReplacedCALeavesTheTrustStore)
{
    CACertificateStorageRepair::repairIfNeeded(manager);
    const auto trusted = [&](const std::shared_ptr<X509Certificate>& ca) {
        const QByteArray der = ca->encode(X509EncodingFormat::der);
        return trust->status(std::vector<std::uint8_t>(der.begin(), der.end())).trusted;
    };
    const auto first = manager.currentCertificate();
    manager.installCertificate(*first);

    // A field the engine refuses changes nothing, trust included.
    EXPECT_ANY_THROW(manager.customizeCertificate(QString(70, QLatin1Char('x')), QString(80, QLatin1Char('o')),
                                                  std::nullopt, std::nullopt));
    EXPECT_TRUE(trusted(first));

    const auto custom = manager.customizeCertificate("Team Proxy CA", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(trusted(first));
    EXPECT_EQ(trust->size(), 0u);
    manager.installCertificate(*custom);
    const auto reset = manager.resetCertificate();
    EXPECT_FALSE(trusted(custom));
    manager.installCertificate(*reset);

    // An import of the CA in use keeps its trust; of another, takes it away.
    manager.saveCertificate(PKCS12::unpack(PKCS12::pack(*reset, QStringLiteral("pw")), QStringLiteral("pw")));
    EXPECT_TRUE(trusted(reset));
    const auto imported = PKCS12::unpack(PKCS12::pack(*first, QStringLiteral("pw")), QStringLiteral("pw"));
    manager.saveCertificate(imported);
    EXPECT_FALSE(trusted(reset));
    EXPECT_EQ(trust->size(), 0u);

    // A store that cannot remove it stops the replacement, which it says.
    manager.installCertificate(*imported);
    const std::string stored = fileText(CACertificateManager::certificateURL());
    trust->failAlways(platform::TrustStoreError(platform::TrustStoreError::Kind::failure, "database locked"),
                      platform::MemoryTrustStore::removeOperation);
    try {
        manager.resetCertificate();
        FAIL() << "replaced while its trust stayed";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.errorDescription(), QStringLiteral("database locked"));
    }
    EXPECT_EQ(fileText(CACertificateManager::certificateURL()), stored);
    EXPECT_TRUE(trusted(imported));

    // Repairing a broken storage goes on all the same, and logs it.
    {
        testing::ScopedLogCapture log;
        std::filesystem::remove(CACertificateManager::privateKeyURL());
        CACertificateManager broken;
        EXPECT_EQ(CACertificateStorageRepair::repairIfNeeded(broken).kind, RepairKind::regeneratedCertificateStorage);
        const auto records = log.sink().records();
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const platform::LogRecord& r) {
            return r.message.find("stays in the trust store: database locked") != std::string::npos;
        }));
    }
    trust->failAlways(std::nullopt);

    // Without the lost key, the storage reset finds the old certificate by
    // its file alone.
    std::filesystem::remove(CACertificateManager::privateKeyURL());
    CACertificateManager keyless;
    const auto before = X509Certificate::parse(
        QByteArray::fromStdString(fileText(CACertificateManager::certificateURL())), std::nullopt, std::nullopt,
        X509EncodingFormat::pem);
    manager.installCertificate(*before);
    keyless.resetCertificateStorage();
    EXPECT_FALSE(trusted(before));
}

TEST_F(CATest, StatusFollowsTheTrustStore)
{
    CACertificateStorageRepair::repairIfNeeded(manager);
    const auto ca = manager.currentCertificate();
    EXPECT_EQ(manager.fetchStatus(*ca).description(), QStringLiteral("[]"));
    manager.installCertificate(*ca);
    const auto status = manager.fetchStatus(*ca);
    EXPECT_EQ(status.description(), QStringLiteral("[Installed, Trusted]"));
    EXPECT_TRUE(status.isValidAndTrusted());

    const QByteArray der = ca->encode(X509EncodingFormat::der);
    trust->setTrusted(platform::certificateFingerprint(std::vector<std::uint8_t>(der.begin(), der.end())), false);
    EXPECT_EQ(manager.fetchStatus(*ca).description(), QStringLiteral("[Installed]"));

    // A store that cannot be read says why: it is no certificate missing.
    for (const auto kind : {platform::TrustStoreError::Kind::failure, platform::TrustStoreError::Kind::toolMissing}) {
        trust->failAlways(platform::TrustStoreError(kind, "certutil: database locked"));
        try {
            manager.fetchStatus(*ca);
            ADD_FAILURE() << "an unreadable store read as a status";
        } catch (const CoreError& error) {
            EXPECT_EQ(error.kind(), CoreError::Kind::keychain);
            EXPECT_EQ(error.errorDescription(), QStringLiteral("certutil: database locked"));
        }
        EXPECT_THROW(manager.installCertificate(*ca), CoreError);
    }
    trust->failAlways(std::nullopt);

    CACertificateStatus expired {CACertificateStatus::installed(), CACertificateStatus::trusted(),
                                 CACertificateStatus::expired()};
    EXPECT_EQ(expired.description(), QStringLiteral("[Installed, Trusted, Expired]"));
    EXPECT_FALSE(expired.isValidAndTrusted());
}

TEST(CACommonName, DefaultNamesAndTheirLimit)
{
    const QDate day(2026, 12, 12);
    EXPECT_EQ(CACertificateManager::makeDefaultCommonName(QString(), day),
              QStringLiteral("Vardun CA (Unknown Device, 2026-12-12)"));
    const QString host(40, QLatin1Char('h')); // makes a 64+ character name
    const QString name = CACertificateManager::makeDefaultCommonName(host + QStringLiteral("xyz"), day);
    EXPECT_EQ(name.size(), 64);
    EXPECT_TRUE(name.startsWith(QStringLiteral("Vardun CA (hhhhhhhhhhhhhhhhhhh...")));
    EXPECT_TRUE(name.endsWith(QStringLiteral("hhhhhhhhxyz, 2026-12-12)")));
    EXPECT_EQ(CACertificateManager::limitCommonNameLength(QString(64, QLatin1Char('a'))),
              QString(64, QLatin1Char('a')));

    // Characters as the user sees them: "e" with a combining accent is one.
    QString accented;
    for (int i = 0; i < 64; ++i)
        accented += QString::fromUtf8("e\xcc\x81");
    EXPECT_EQ(CACertificateManager::limitCommonNameLength(accented), accented) << "64 characters, 128 units";
    const QString longer = accented + QString::fromUtf8("e\xcc\x81");
    EXPECT_EQ(CACertificateManager::limitCommonNameLength(longer).size(), (30 + 31) * 2 + 3);
}

} // namespace
} // namespace vardun
