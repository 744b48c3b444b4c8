#pragma once

// A root CA in a scratch data folder with in-memory secret and trust
// stores, and the real openssl command to look at what was written.

#include "core/services/CACertificateManager.h"
#include "core/services/CACertificateStorageRepair.h"
#include "platform/AtomicFile.h"
#include "platform/SecretStoreMemory.h"
#include "platform/TrustStoreMemory.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vardun::testing {

// Runs a shell command; its exit status and standard output.
struct CommandResult {
    int status = -1;
    std::string output;
};

inline CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string shellQuoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// Makes a key and a self-signed certificate with openssl into `folder`
// (cert.pem, key.pem); `extensions` are -addext arguments.
inline void makeOpensslPair(const std::filesystem::path& folder, const std::string& subject,
                            const std::string& extensions)
{
    std::filesystem::create_directories(folder);
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj " + subject + " " + extensions
                                + " -keyout " + shellQuoted(folder / "key.pem") + " -out "
                                + shellQuoted(folder / "cert.pem");
    ASSERT_EQ(runCommand(command).status, 0) << command;
}

inline QByteArray fileBytes(const std::filesystem::path& path)
{
    return QByteArray::fromStdString(platform::readFile(path));
}

class CertificateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (scratch.path() / "data").string());
        secrets = std::make_shared<platform::SecretStoreMemory>();
        trust = std::make_shared<platform::MemoryTrustStore>();
        platform::SecretStore::setSharedForTesting(secrets);
        platform::TrustStore::setSharedForTesting(trust);
        // The passphrase alone: no CA yet.
        secrets->write("com.vardunapp.Vardun", CACertificateManager::passphraseAccount, "0123456789abcdef0123456789");
    }
    void TearDown() override
    {
        platform::SecretStore::setSharedForTesting(nullptr);
        platform::TrustStore::setSharedForTesting(nullptr);
    }

    // The SHA-256 fingerprint openssl reads from a certificate file.
    static std::string opensslFingerprint(const std::filesystem::path& file, const std::string& inform)
    {
        const auto r = runCommand("openssl x509 -noout -fingerprint -sha256 -inform " + inform + " -in "
                                  + shellQuoted(file));
        return r.status == 0 ? r.output : std::string();
    }
    static std::string hex(const QByteArray& bytes) { return bytes.toHex(':').toUpper().toStdString(); }

    TemporaryDirectory scratch;
    std::unique_ptr<ScopedEnv> env;
    std::shared_ptr<platform::SecretStoreMemory> secrets;
    std::shared_ptr<platform::MemoryTrustStore> trust;
    CACertificateManager manager;
};

} // namespace vardun::testing
