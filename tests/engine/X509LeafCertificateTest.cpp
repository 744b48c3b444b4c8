#include "X509TestSupport.h"
#include "ffi/Boundary.h"
#include "tests/support/TestSupport.h"
#include "tls/CertificateAuthority.h"
#include "tls/LeafCertificate.h"

#include <gtest/gtest.h>

#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <fstream>

namespace {

using namespace x509test;
using ostra::tls::Certificate;
using ostra::tls::Encoding;

struct CommandResult {
    int status = -1;
    std::string output;
};

CommandResult run(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    result.status = pclose(pipe);
    return result;
}

void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Certificate engineCopy(const ostra_cert* cert)
{
    const ByteVector der = takeBytes(ostra_cert_get_data(cert, 0));
    const ByteVector key = takeBytes(ostra_cert_get_privkey_data(cert, 0));
    return Certificate::parse(der.data(), der.size(), key.data(), key.size(), nullptr, Encoding::der);
}

class X509LeafCertificateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ca_ = generateCa("Vardun Leaf Test CA", "Vardun").release();
        other_ = generateCa("Unrelated CA").release();
    }
    static void TearDownTestSuite()
    {
        ostra_cert_free(ca_);
        ostra_cert_free(other_);
    }

    void SetUp() override
    {
        if (const auto missing = vardun::testing::notInstalled({"openssl"}); !missing.empty())
            VARDUN_SKIP_NOT_INSTALLED() << missing;
        const ByteVector der = takeBytes(ostra_cert_get_data(ca_, 0));
        const ByteVector key = takeBytes(ostra_cert_get_privkey_data(ca_, 0));
        ostra_error* err = nullptr;
        ASSERT_TRUE(ostra_ca_set_current(der.data(), der.size(), key.data(), key.size(), &err));
        ASSERT_EQ(takeError(err), "");
        write(directory_.path() / "ca.pem", takeBytes(ostra_cert_get_data(ca_, 1)));
        write(directory_.path() / "other.pem", takeBytes(ostra_cert_get_data(other_, 1)));
    }

    CommandResult verify(const char* caFile, const std::string& check)
    {
        const auto dir = directory_.path().string();
        return run("openssl verify -x509_strict -purpose sslserver -CAfile '" + dir + "/" + caFile + "' " + check + " '"
                   + dir + "/leaf.pem'");
    }

    static ostra_cert* ca_;
    static ostra_cert* other_;
    vardun::testing::TemporaryDirectory directory_;
};

ostra_cert* X509LeafCertificateTest::ca_ = nullptr;
ostra_cert* X509LeafCertificateTest::other_ = nullptr;

TEST_F(X509LeafCertificateTest, OpenSslAcceptsTheLeafForItsHostOnly)
{
    struct Case {
        const char* host;
        const char* check;      // the matching name check
        const char* wrongCheck; // one that must fail
    };
    const std::vector<Case> cases = {
        {"www.example.test", "-verify_hostname www.example.test", "-verify_hostname other.example.test"},
        {"Mixed.Case.TEST", "-verify_hostname mixed.case.test", "-verify_hostname case.test"},
        {"127.0.0.1", "-verify_ip 127.0.0.1", "-verify_ip 127.0.0.2"},
        {"::1", "-verify_ip ::1", "-verify_ip ::2"},
        {"[::1]", "-verify_ip ::1", "-verify_hostname localhost"},
        {"a-very-long-label-that-goes-on-and-on.another-long-label-for-good-measure.example.test",
         "-verify_hostname a-very-long-label-that-goes-on-and-on.another-long-label-for-good-measure.example.test",
         "-verify_hostname example.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const Certificate leaf = ostra::tls::makeLeafCertificate(c.host);
        write(directory_.path() / "leaf.pem", leaf.encode(Encoding::pem));

        const CommandResult ok = verify("ca.pem", c.check);
        EXPECT_EQ(ok.status, 0) << ok.output;
        EXPECT_NE(ok.output.find("leaf.pem: OK"), std::string::npos) << ok.output;
        EXPECT_NE(verify("ca.pem", c.wrongCheck).status, 0);
        EXPECT_NE(verify("other.pem", c.check).status, 0) << "only its own CA vouches for it";
    }
}

TEST_F(X509LeafCertificateTest, LeafIsAShortLivedServerCertificateWithItsKey)
{
    const Certificate leaf = ostra::tls::makeLeafCertificate("example.test");
    X509* x = leaf.x509();
    EXPECT_EQ(X509_check_ca(x), 0);
    EXPECT_EQ(X509_check_private_key(x, leaf.privateKey()), 1);
    EXPECT_EQ(EVP_PKEY_get_base_id(leaf.privateKey()), EVP_PKEY_EC);
    EXPECT_TRUE(X509_get_extended_key_usage(x) & XKU_SSL_SERVER);
    EXPECT_EQ(X509_get_extended_key_usage(x), uint32_t(XKU_SSL_SERVER));
    EXPECT_EQ(X509_get_key_usage(x), uint32_t(KU_DIGITAL_SIGNATURE));
    ASSERT_TRUE(leaf.subjectKeyIdentifier());
    ASSERT_NE(X509_get0_authority_key_id(x), nullptr);
    EXPECT_EQ(ASN1_STRING_length(X509_get0_authority_key_id(x)),
              int(takeBytes(ostra_cert_get_subject_key_id(ca_)).size()));

    const int64_t now = time(nullptr);
    EXPECT_LE(leaf.notBefore(), now - 3600);
    EXPECT_NEAR(double(leaf.notAfter() - now), double(ostra::tls::kLeafValiditySeconds), 120.0);

    // Two leaves for one host are distinct certificates with distinct keys.
    const Certificate again = ostra::tls::makeLeafCertificate("example.test");
    EXPECT_NE(again.fingerprintSha256(), leaf.fingerprintSha256());
    EXPECT_NE(again.spkiSha256(), leaf.spkiSha256());
}

TEST_F(X509LeafCertificateTest, LeafNeverOutlivesItsCa)
{
    // A CA that expires tomorrow: signed by hand with the engine's CA key.
    const Certificate engineCa = engineCopy(ca_);
    ostra::tls::X509Ptr shortCa(X509_dup(engineCa.x509()));
    X509_gmtime_adj(X509_getm_notAfter(shortCa.get()), 24 * 60 * 60);
    ASSERT_TRUE(X509_sign(shortCa.get(), engineCa.privateKey(), EVP_sha256()));
    EVP_PKEY_up_ref(engineCa.privateKey());
    const Certificate authority(std::move(shortCa), ostra::tls::EvpPkeyPtr(engineCa.privateKey()));

    const Certificate leaf = ostra::tls::makeLeafCertificate("example.test", authority);
    EXPECT_EQ(leaf.notAfter(), authority.notAfter());
}

TEST_F(X509LeafCertificateTest, RefusesUnusableHostsAndMissingCa)
{
    for (const char* host : {"", "[]", "exa mple.test", "a,b.test", "bad\nhost", "host/path"}) {
        SCOPED_TRACE(host);
        try {
            ostra::tls::makeLeafCertificate(host);
            ADD_FAILURE() << "accepted";
        } catch (const ostra::EngineFailure& e) {
            EXPECT_EQ(e.message().rfind("[invalid_host] ", 0), 0u) << e.message();
        }
    }
    try {
        ostra::tls::makeLeafCertificate(std::string(254, 'a'));
        ADD_FAILURE() << "accepted";
    } catch (const ostra::EngineFailure& e) {
        EXPECT_EQ(e.message().rfind("[invalid_host] ", 0), 0u) << e.message();
    }

    ostra::tls::setCurrentAuthority(nullptr);
    try {
        ostra::tls::makeLeafCertificate("example.test");
        ADD_FAILURE() << "signed without a CA";
    } catch (const ostra::EngineFailure& e) {
        EXPECT_EQ(e.message().rfind("[no_current_ca] ", 0), 0u) << e.message();
    }
}

} // namespace
