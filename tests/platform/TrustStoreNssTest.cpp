#include "platform/TrustStoreNss.h"

#include "tests/platform/TrustStoreTestCertificates.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace vardun::platform {
namespace {

using TrustKind = TrustStoreError::Kind;
namespace fs = std::filesystem;

// A store whose certutil runs have a time limit of the test's own: on a
// loaded machine they end late, never as this store's failure.
std::unique_ptr<NssTrustStore> patient(const fs::path& folder)
{
    auto store = std::make_unique<NssTrustStore>(folder);
    store->setTimeout(vardun::testing::kPatientLimit);
    return store;
}

// Runs a command through the shell and returns its standard output.
std::string capture(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

unsigned folderMode(const fs::path& dir)
{
    struct stat info {};
    ::stat(dir.c_str(), &info);
    return info.st_mode & 07777;
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The error that `call` throws; a call that does not throw fails the test.
TrustStoreError errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const TrustStoreError& e) {
        return e;
    }
    ADD_FAILURE() << "no TrustStoreError was thrown";
    return TrustStoreError(TrustKind::failure, "");
}

// A real NSS database, driven by the certutil of libnss3-tools.
class TrustStoreNssTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = vardun::testing::notInstalled({"certutil"}); !missing.empty())
            VARDUN_SKIP_NOT_INSTALLED() << missing;
    }

    std::string listing() { return capture("certutil -L -d 'sql:" + db_.string() + "'"); }

    vardun::testing::TemporaryDirectory dir_;
    const fs::path db_ = dir_.path() / "pki" / "nssdb";
    const std::vector<std::uint8_t> ca_ = testing::makeCaCertificate(dir_.path(), "First");
    const std::vector<std::uint8_t> other_ = testing::makeCaCertificate(dir_.path(), "Second");
};

TEST_F(TrustStoreNssTest, InstallCreatesAPrivateDatabaseAndReadsBackInstalledAndTrusted)
{
    NssTrustStore store(db_);
    store.setTimeout(vardun::testing::kPatientLimit);
    EXPECT_EQ(store.status(ca_), TrustStatus {});
    EXPECT_FALSE(fs::exists(db_)) << "reading must not create the database";

    store.install(ca_, "");
    EXPECT_EQ(folderMode(db_), 0700u);
    EXPECT_EQ(folderMode(db_.parent_path()), 0700u);
    EXPECT_EQ(store.status(ca_), (TrustStatus {true, true}));
    EXPECT_EQ(store.status(other_), TrustStatus {});

    // What browsers see: the nickname with trust "C,,".
    const std::string nickname = defaultTrustNickname(ca_);
    EXPECT_EQ(nickname, "First") << "the name the certificate gives itself";
    const std::string list = listing();
    const auto line = list.find(nickname);
    ASSERT_NE(line, std::string::npos) << list;
    EXPECT_NE(list.find("C,,", line), std::string::npos) << list;
    // The import file does not stay behind.
    for (const auto& entry : fs::directory_iterator(db_))
        EXPECT_EQ(entry.path().filename().string().find(".vardun-import"), std::string::npos);
}

TEST_F(TrustStoreNssTest, InstallTwiceKeepsOneEntry)
{
    NssTrustStore store(db_);
    store.setTimeout(vardun::testing::kPatientLimit);
    store.install(ca_, "Vardun CA");
    store.install(ca_, "Vardun CA");
    store.install(ca_, "Some other name");
    EXPECT_EQ(store.status(ca_), (TrustStatus {true, true}));
    const std::string list = listing();
    EXPECT_EQ(countOf(list, "Vardun CA"), 1u) << list;
    EXPECT_EQ(countOf(list, "Some other name"), 0u) << list;
}

TEST_F(TrustStoreNssTest, RemoveTakesOutOnlyThatCertificateAndNothingThereIsSuccess)
{
    NssTrustStore store(db_);
    store.setTimeout(vardun::testing::kPatientLimit);
    store.remove(ca_); // No database yet.
    EXPECT_FALSE(fs::exists(db_));

    store.install(ca_, "");
    store.install(other_, "");
    store.remove(certificateFingerprint(ca_));
    EXPECT_EQ(store.status(ca_), TrustStatus {});
    EXPECT_EQ(store.status(other_), (TrustStatus {true, true}));
    store.remove(ca_); // Already gone.
    store.remove(other_);
    EXPECT_EQ(store.status(other_), TrustStatus {});
}

TEST_F(TrustStoreNssTest, CertificatesUnderTheSameNicknameStayApart)
{
    // A regenerated CA is installed while the previous one is still there.
    NssTrustStore store(db_);
    store.setTimeout(vardun::testing::kPatientLimit);
    store.install(ca_, "Vardun CA");
    store.install(other_, "Vardun CA");
    EXPECT_EQ(store.status(ca_), (TrustStatus {true, true}));
    EXPECT_EQ(store.status(other_), (TrustStatus {true, true}));
    store.remove(ca_);
    EXPECT_EQ(store.status(ca_), TrustStatus {});
    EXPECT_EQ(store.status(other_), (TrustStatus {true, true}));
}

TEST_F(TrustStoreNssTest, TwoCertificatesOfOneNameAreToldApartByTheirFingerprints)
{
    // Made the same day on the same device: one subject name, two keys.
    vardun::testing::TemporaryDirectory again;
    const std::vector<std::uint8_t> twin = testing::makeCaCertificate(again.path(), "First");
    NssTrustStore store(db_);
    store.setTimeout(vardun::testing::kPatientLimit);
    store.install(ca_, "");
    store.install(twin, "");
    const std::string list = listing();
    EXPECT_EQ(countOf(list, "First"), 2u) << list;
    EXPECT_NE(list.find("First (" + fingerprintHex(certificateFingerprint(twin)).substr(0, 16) + ")"),
              std::string::npos)
        << list;
    store.remove(ca_);
    EXPECT_EQ(store.status(ca_), TrustStatus {});
    EXPECT_EQ(store.status(twin), (TrustStatus {true, true}));
}

TEST_F(TrustStoreNssTest, CertificateImportedByTheUserIsFoundAndTrustedUnderItsOwnName)
{
    NssTrustStore store(db_);
    store.setTimeout(vardun::testing::kPatientLimit);
    store.install(other_, ""); // Creates the database.
    const fs::path der = dir_.path() / "First.der";
    ASSERT_EQ(
        std::system(("certutil -A -d 'sql:" + db_.string() + "' -n 'My proxy root' -t 'c,C,' -i '" + der.string() + "'")
                        .c_str()),
        0);
    EXPECT_EQ(store.status(ca_), (TrustStatus {true, false}));

    store.install(ca_, "");
    EXPECT_EQ(store.status(ca_), (TrustStatus {true, true}));
    const std::string list = listing();
    EXPECT_NE(list.find("My proxy root"), std::string::npos) << list;
    EXPECT_NE(list.find("C,C,"), std::string::npos) << "the mail trust is kept: " << list;
    EXPECT_EQ(countOf(list, "Second"), 1u) << list; // Only other_'s.
    EXPECT_EQ(countOf(list, "First"), 0u) << "ca_ keeps the user's name: " << list;

    store.remove(ca_);
    EXPECT_EQ(listing().find("My proxy root"), std::string::npos);
}

TEST_F(TrustStoreNssTest, DefaultDatabaseIsThePkiFolderWhenItExistsElseTheDataFolder)
{
    const fs::path home = dir_.path() / "home";
    const fs::path data = dir_.path() / "data";
    fs::create_directories(home);
    vardun::testing::ScopedEnv homeEnv("HOME", home.string());
    vardun::testing::ScopedEnv dataEnv("XDG_DATA_HOME", data.string());
    NssTrustStore store;
    store.setTimeout(vardun::testing::kPatientLimit);

    EXPECT_EQ(NssTrustStore::defaultDatabaseDirectory(), data / "pki" / "nssdb");
    store.install(ca_, "");
    EXPECT_TRUE(fs::exists(data / "pki" / "nssdb" / "cert9.db"));
    EXPECT_EQ(folderMode(data / "pki" / "nssdb"), 0700u);

    // Once ~/.pki/nssdb exists (an older browser made it), it is the one read.
    fs::create_directories(home / ".pki" / "nssdb");
    EXPECT_EQ(store.databaseDirectory(), home / ".pki" / "nssdb");
    EXPECT_EQ(store.status(ca_), TrustStatus {});
    store.install(ca_, "");
    EXPECT_TRUE(fs::exists(home / ".pki" / "nssdb" / "cert9.db"));
    EXPECT_EQ(store.status(ca_), (TrustStatus {true, true}));

    // Removing the root takes it out of both: the data folder's database
    // still trusted it, and a browser that reads that one would go on.
    store.install(other_, "");
    store.remove(ca_);
    for (const fs::path& folder : {home / ".pki" / "nssdb", data / "pki" / "nssdb"}) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(patient(folder)->status(ca_), TrustStatus {});
    }
    EXPECT_EQ(store.status(other_), (TrustStatus {true, true})) << "only that root goes";
    // A store of one folder keeps to it.
    patient(data / "pki" / "nssdb")->install(ca_, "");
    patient(home / ".pki" / "nssdb")->remove(ca_);
    EXPECT_EQ(patient(data / "pki" / "nssdb")->status(ca_), (TrustStatus {true, true}));

    // The database not in use damaged: the one in use is still cleaned, and
    // the removal succeeds; the one in use damaged fails it.
    store.install(ca_, "");
    {
        std::ofstream damaged(data / "pki" / "nssdb" / "cert9.db", std::ios::binary | std::ios::trunc);
        damaged << "not a database";
    }
    EXPECT_NO_THROW(store.remove(ca_));
    EXPECT_EQ(store.status(ca_), TrustStatus {});
    store.install(ca_, "");
    fs::copy_file(data / "pki" / "nssdb" / "cert9.db", home / ".pki" / "nssdb" / "cert9.db",
                  fs::copy_options::overwrite_existing);
    EXPECT_THROW(store.remove(ca_), TrustStoreError);
}

TEST_F(TrustStoreNssTest, MissingCertutilNamesThePackage)
{
    NssTrustStore store(db_);
    store.setTimeout(vardun::testing::kPatientLimit);
    store.install(ca_, "");
    const fs::path emptyBin = dir_.path() / "empty-bin";
    fs::create_directories(emptyBin);
    vardun::testing::ScopedEnv path("PATH", emptyBin.string());

    for (const auto& call : std::vector<std::function<void()>> {
             [&] { store.install(other_, ""); }, [&] { store.status(ca_); }, [&] { store.remove(ca_); }}) {
        const TrustStoreError error = errorOf(call);
        EXPECT_EQ(error.kind(), TrustKind::toolMissing);
        EXPECT_NE(std::string(error.what()).find("libnss3-tools"), std::string::npos) << error.what();
    }
}

TEST_F(TrustStoreNssTest, DamagedDatabaseFailsWithCertutilsMessage)
{
    fs::create_directories(db_);
    std::ofstream(db_ / "cert9.db") << "not a database";
    std::ofstream(db_ / "key4.db") << "not a database";
    NssTrustStore store(db_);
    store.setTimeout(vardun::testing::kPatientLimit);

    for (const auto& call : std::vector<std::function<void()>> {
             [&] { store.install(ca_, ""); }, [&] { store.status(ca_); }, [&] { store.remove(ca_); }}) {
        const TrustStoreError error = errorOf(call);
        EXPECT_EQ(error.kind(), TrustKind::failure);
        EXPECT_NE(std::string(error.what()).find(db_.string()), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("SEC_ERROR"), std::string::npos) << error.what();
    }
}

TEST_F(TrustStoreNssTest, HangingCertutilIsStoppedAfterTheTimeout)
{
    // A certutil that never answers, as on a database held by a stuck process.
    const fs::path bin = dir_.path() / "hanging-bin";
    fs::create_directories(bin);
    {
        std::ofstream script(bin / "certutil");
        script << "#!/bin/sh\nexec sleep 60\n";
    }
    fs::permissions(bin / "certutil", fs::perms::owner_all);
    NssTrustStore store(db_);
    store.setTimeout(vardun::testing::kPatientLimit);
    store.install(ca_, "");
    vardun::testing::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    store.setTimeout(std::chrono::milliseconds(200));

    const TrustStoreError error = errorOf([&] { store.status(ca_); });
    EXPECT_EQ(error.kind(), TrustKind::failure);
    EXPECT_NE(std::string(error.what()).find("did not finish"), std::string::npos) << error.what();
}

TEST_F(TrustStoreNssTest, BytesThatAreNotACertificateAreRefusedBeforeCertutilRuns)
{
    NssTrustStore store(db_);
    store.setTimeout(vardun::testing::kPatientLimit);
    const std::vector<std::uint8_t> junk {'n', 'o', 't'};
    EXPECT_EQ(errorOf([&] { store.install(junk, ""); }).kind(), TrustKind::invalidCertificate);
    EXPECT_FALSE(fs::exists(db_));
}

} // namespace
} // namespace vardun::platform
