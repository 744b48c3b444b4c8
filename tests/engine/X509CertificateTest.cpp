#include "X509TestSupport.h"
#include "tls/Certificate.h"
#include "tls/CertificateAuthority.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <random>

namespace {

using namespace x509test;

// RSA key generation is the slow part; the CAs are made once.
class X509CertificateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ca_ = generateCa("Vardun Test CA", "Vardun", "Testing", "DE").release();
        other_ = generateCa("Other CA").release();
    }
    static void TearDownTestSuite()
    {
        ostra_cert_free(ca_);
        ostra_cert_free(other_);
    }

    static ByteVector der(const ostra_cert* c) { return takeBytes(ostra_cert_get_data(c, kDer)); }
    static ByteVector pem(const ostra_cert* c) { return takeBytes(ostra_cert_get_data(c, kPem)); }
    static ByteVector key(const ostra_cert* c, uint8_t format)
    {
        return takeBytes(ostra_cert_get_privkey_data(c, format));
    }
    static ByteVector encryptedKey(const ostra_cert* c, uint8_t format, const char* passphrase)
    {
        ostra_error* err = nullptr;
        ByteVector bytes = takeBytes(ostra_cert_get_privkey_data_encrypted(c, format, passphrase, &err));
        EXPECT_EQ(takeError(err), "");
        return bytes;
    }
    static ByteVector fingerprint(const ostra_cert* c) { return takeBytes(ostra_cert_fingerprint(c)); }

    static std::unique_ptr<X509, decltype(&X509_free)> openSslCopy(const ostra_cert* c)
    {
        const ByteVector bytes = der(c);
        const unsigned char* p = bytes.data();
        return {d2i_X509(nullptr, &p, static_cast<long>(bytes.size())), &X509_free};
    }

    static ostra_cert* ca_;
    static ostra_cert* other_;
};

ostra_cert* X509CertificateTest::ca_ = nullptr;
ostra_cert* X509CertificateTest::other_ = nullptr;

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

TEST_F(X509CertificateTest, GeneratedCaIsAnInterceptionRoot)
{
    ASSERT_NE(ca_, nullptr);
    auto x = openSslCopy(ca_);
    ASSERT_TRUE(x);

    EXPECT_EQ(X509_get_version(x.get()), X509_VERSION_3);
    EXPECT_EQ(X509_check_ca(x.get()), 1);
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x.get()), X509_get_issuer_name(x.get())), 0);
    EXPECT_EQ(X509_verify(x.get(), X509_get0_pubkey(x.get())), 1) << "self-signed";

    int critical = -1;
    auto* constraints = static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(x.get(), NID_basic_constraints, &critical, nullptr));
    ASSERT_NE(constraints, nullptr);
    EXPECT_EQ(critical, 1);
    EXPECT_TRUE(constraints->ca);
    BASIC_CONSTRAINTS_free(constraints);

    auto* usage = static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(x.get(), NID_key_usage, &critical, nullptr));
    ASSERT_NE(usage, nullptr);
    EXPECT_EQ(critical, 1);
    ASN1_BIT_STRING_free(usage);
    EXPECT_EQ(X509_get_key_usage(x.get()), uint32_t(KU_KEY_CERT_SIGN | KU_CRL_SIGN));

    const ByteVector ski = takeBytes(ostra_cert_get_subject_key_id(ca_));
    const ASN1_OCTET_STRING* expected = X509_get0_subject_key_id(x.get());
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(ski, ByteVector(ASN1_STRING_get0_data(expected),
                              ASN1_STRING_get0_data(expected) + ASN1_STRING_length(expected)));

    const ByteVector serial = takeBytes(ostra_cert_get_serial_number(ca_));
    EXPECT_EQ(serial.size(), 16u);
    EXPECT_EQ(serial[0] & 0x80, 0) << "positive";
    EXPECT_NE(serial, takeBytes(ostra_cert_get_serial_number(other_)));

    // Valid since about a day ago, for ten years.
    const int64_t now = time(nullptr);
    const int64_t expiration = ostra_cert_get_expiration(ca_);
    EXPECT_NEAR(double(expiration - now), double(ostra::tls::kCaValiditySeconds), 120.0);

    EXPECT_EQ(takeText(ostra_cert_get_display_name(ca_)), "Vardun Test CA");
    const std::string description = takeText(ostra_cert_description(ca_));
    EXPECT_NE(description.find("Subject: CN=Vardun Test CA,OU=Testing,O=Vardun,C=DE"), std::string::npos)
        << description;
    EXPECT_NE(description.find("Private key: present"), std::string::npos) << description;
}

TEST_F(X509CertificateTest, IssuerFields)
{
    struct Case {
        const char* commonName;
        const char* organization;
        const char* unit;
        const char* country;
        const char* subject; // or, when refused, the error code naming the field
    };
    const std::string tooLong = "0123456789012345678901234567890123456789012345678901234567890123456789[Acme]";
    const std::vector<Case> cases = {
        {"Only a name", nullptr, nullptr, nullptr, "CN=Only a name"},
        {"Ünïcödé ✓", "", "", "", "CN=Ünïcödé ✓"},
        {"Name", "Org", "Unit", "SE", "CN=Name,OU=Unit,O=Org,C=SE"},
        {"", "Org", nullptr, nullptr, "[invalid_common_name] "},
        {nullptr, "Org", nullptr, nullptr, "[invalid_common_name] "},
        {"Name", nullptr, nullptr, "SWE", "[invalid_country] "},
        {"Name", nullptr, nullptr, "S", "[invalid_country] "},
        // The user's text never reaches the message: "[Acme]" would read as
        // a second code.
        {"Name", nullptr, nullptr, "[Acme]", "[invalid_country] "},
        {"Name", tooLong.c_str(), nullptr, nullptr, "[invalid_organization] "},
        {"Name", nullptr, tooLong.c_str(), nullptr, "[invalid_organizational_unit] "},
        {tooLong.c_str(), nullptr, nullptr, nullptr, "[invalid_common_name] "},
        {"Name", "\xff\xfe", nullptr, nullptr, "[invalid_organization] "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commonName ? c.commonName : "(null)");
        std::string message;
        Cert ca = generateCa(c.commonName, c.organization, c.unit, c.country, &message);
        if (*c.subject == '[') {
            EXPECT_FALSE(ca);
            EXPECT_TRUE(startsWith(message, c.subject)) << message;
            EXPECT_EQ(message.find("Acme"), std::string::npos) << message;
            EXPECT_EQ(message.find('[', 1), std::string::npos) << message;
            continue;
        }
        ASSERT_TRUE(ca) << message;
        auto x = openSslCopy(ca.get());
        EXPECT_EQ(ostra::tls::nameToString(X509_get_subject_name(x.get())), c.subject);
    }
}

TEST_F(X509CertificateTest, EncodingsRoundTrip)
{
    const ByteVector certDer = der(ca_);
    const ByteVector certPem = pem(ca_);
    ASSERT_FALSE(certDer.empty());
    EXPECT_TRUE(startsWith(std::string(certPem.begin(), certPem.end()), "-----BEGIN CERTIFICATE-----\n"));
    const ByteVector keyPem = key(ca_, kPem);
    EXPECT_TRUE(startsWith(std::string(keyPem.begin(), keyPem.end()), "-----BEGIN PRIVATE KEY-----"));

    struct Case {
        const char* name;
        uint8_t format;
        ByteVector cert;
        ByteVector key;
        const char* passphrase;
    };
    const std::vector<Case> cases = {
        {"DER without key", kDer, certDer, {}, nullptr},
        {"PEM without key", kPem, certPem, {}, nullptr},
        {"DER with key", kDer, certDer, key(ca_, kDer), nullptr},
        {"PEM with key", kPem, certPem, key(ca_, kPem), nullptr},
        {"DER with encrypted key", kDer, certDer, encryptedKey(ca_, kDer, "s3cret"), "s3cret"},
        {"PEM with encrypted key", kPem, certPem, encryptedKey(ca_, kPem, "pässwörd"), "pässwörd"},
        {"PEM with a passphrase for a plain key", kPem, certPem, key(ca_, kPem), "unused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed parsed = parse(c.cert, c.key, c.passphrase, c.format);
        ASSERT_TRUE(parsed.cert) << parsed.error;
        EXPECT_EQ(fingerprint(parsed.cert.get()), fingerprint(ca_));
        EXPECT_EQ(der(parsed.cert.get()), certDer);
        EXPECT_EQ(pem(parsed.cert.get()), certPem);
        const ostra_boxed_mem parsedKey = ostra_cert_get_privkey_data(parsed.cert.get(), kDer);
        EXPECT_EQ(parsedKey.ptr != nullptr, !c.key.empty());
        EXPECT_EQ(ostra_cert_has_private_key(parsed.cert.get()), !c.key.empty());
        if (parsedKey.ptr) {
            EXPECT_EQ(takeBytes(parsedKey), key(ca_, kDer));
        }
    }
}

TEST_F(X509CertificateTest, KeyProblemsAreReportedWithTheirCodes)
{
    const ByteVector certPem = pem(ca_);
    const ByteVector certDer = der(ca_);
    struct Case {
        const char* name;
        uint8_t format;
        ByteVector cert;
        ByteVector key;
        const char* passphrase;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"wrong PEM passphrase", kPem, certPem, encryptedKey(ca_, kPem, "right"), "wrong", "[invalid_passphrase] "},
        {"wrong DER passphrase", kDer, certDer, encryptedKey(ca_, kDer, "right"), "wrong", "[invalid_passphrase] "},
        {"no passphrase, PEM", kPem, certPem, encryptedKey(ca_, kPem, "right"), nullptr, "[invalid_passphrase] "},
        {"no passphrase, DER", kDer, certDer, encryptedKey(ca_, kDer, "right"), nullptr, "[invalid_passphrase] "},
        {"empty passphrase", kPem, certPem, encryptedKey(ca_, kPem, "right"), "", "[invalid_passphrase] "},
        {"another CA's key, PEM", kPem, certPem, key(other_, kPem), nullptr, "[key_mismatch] "},
        {"another CA's key, DER", kDer, certDer, key(other_, kDer), nullptr, "[key_mismatch] "},
        {"key in the other format", kPem, certPem, key(ca_, kDer), nullptr, "[invalid_private_key] "},
        {"garbage key", kDer, certDer, byteVectorOf("not a key"), nullptr, "[invalid_private_key] "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed parsed = parse(c.cert, c.key, c.passphrase, c.format);
        EXPECT_FALSE(parsed.cert);
        EXPECT_TRUE(startsWith(parsed.error, c.code)) << parsed.error;
    }

    // Encrypting needs a passphrase; a certificate without key has none to give.
    ostra_error* err = nullptr;
    EXPECT_EQ(ostra_cert_get_privkey_data_encrypted(ca_, kPem, "", &err).ptr, nullptr);
    EXPECT_TRUE(startsWith(takeError(err), "[invalid_passphrase] "));
    Parsed bare = parse(certDer, {}, nullptr, kDer);
    ASSERT_TRUE(bare.cert);
    EXPECT_EQ(ostra_cert_get_privkey_data(bare.cert.get(), kPem).ptr, nullptr);
    EXPECT_FALSE(ostra_cert_has_private_key(bare.cert.get()));
    EXPECT_FALSE(ostra_cert_has_private_key(nullptr));
    EXPECT_EQ(ostra_cert_get_privkey_data_encrypted(bare.cert.get(), kPem, "x", &err).ptr, nullptr);
    EXPECT_EQ(takeError(err), "") << "no key is an answer, not a failure";
}

TEST_F(X509CertificateTest, DigestsAreOverTheEncodedCertificateAndPublicKey)
{
    const ByteVector certDer = der(ca_);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ASSERT_TRUE(EVP_Digest(certDer.data(), certDer.size(), digest, &len, EVP_sha256(), nullptr));
    EXPECT_EQ(fingerprint(ca_), ByteVector(digest, digest + len));

    auto x = openSslCopy(ca_);
    unsigned char* spki = nullptr;
    const int spkiLen = i2d_PUBKEY(X509_get0_pubkey(x.get()), &spki);
    ASSERT_GT(spkiLen, 0);
    ASSERT_TRUE(EVP_Digest(spki, size_t(spkiLen), digest, &len, EVP_sha256(), nullptr));
    OPENSSL_free(spki);
    EXPECT_EQ(takeBytes(ostra_cert_get_spki_sha256(ca_)), ByteVector(digest, digest + len));
    EXPECT_NE(takeBytes(ostra_cert_get_spki_sha256(ca_)), takeBytes(ostra_cert_get_spki_sha256(other_)));
}

TEST_F(X509CertificateTest, CertificateWithoutExtensionsOrNames)
{
    // A bare v1 certificate: no key identifier, no subject at all.
    std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), &X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 0);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), -60);
    X509_set_pubkey(x.get(), pkey.get());
    ASSERT_TRUE(X509_sign(x.get(), pkey.get(), EVP_sha256()));
    unsigned char* bytes = nullptr;
    const int len = i2d_X509(x.get(), &bytes);
    const ByteVector certDer(bytes, bytes + len);
    OPENSSL_free(bytes);

    Parsed parsed = parse(certDer, {}, nullptr, kDer);
    ASSERT_TRUE(parsed.cert) << parsed.error;
    EXPECT_EQ(ostra_cert_get_subject_key_id(parsed.cert.get()).ptr, nullptr);
    const ostra_boxed_mem serial = ostra_cert_get_serial_number(parsed.cert.get());
    ASSERT_NE(serial.ptr, nullptr) << "zero is a value";
    EXPECT_EQ(takeBytes(serial), ByteVector());
    EXPECT_EQ(takeText(ostra_cert_get_display_name(parsed.cert.get())), "Untitled Certificate");
    EXPECT_LT(ostra_cert_get_expiration(parsed.cert.get()), int64_t(time(nullptr)));

    // Not a CA: refused as the current CA.
    ostra_error* err = nullptr;
    const ByteVector keyDer = [&] {
        unsigned char* k = nullptr;
        const int n = i2d_PrivateKey(pkey.get(), &k);
        ByteVector v(k, k + n);
        OPENSSL_free(k);
        return v;
    }();
    EXPECT_FALSE(ostra_ca_set_current(certDer.data(), certDer.size(), keyDer.data(), keyDer.size(), &err));
    EXPECT_TRUE(startsWith(takeError(err), "[not_a_certificate_authority] "));
    Parsed withKey = parse(certDer, keyDer, nullptr, kDer);
    ASSERT_TRUE(withKey.cert) << withKey.error;
    EXPECT_FALSE(ostra_cert_validate_ca(withKey.cert.get(), &err));
    EXPECT_TRUE(startsWith(takeError(err), "[not_a_certificate_authority] "));
}

TEST_F(X509CertificateTest, ValidateCa)
{
    EXPECT_TRUE(ostra_cert_validate_ca(ca_, nullptr));
    Parsed keyless = parse(der(ca_), {}, nullptr, kDer);
    ostra_error* err = nullptr;
    EXPECT_FALSE(ostra_cert_validate_ca(keyless.cert.get(), &err));
    EXPECT_TRUE(startsWith(takeError(err), "[missing_private_key] "));
}

TEST_F(X509CertificateTest, SetCurrentKeepsTheCaUntilAValidReplacement)
{
    const ByteVector certDer = der(ca_);
    const ByteVector keyDer = key(ca_, kDer);
    ostra_error* err = nullptr;
    EXPECT_TRUE(ostra_ca_set_current(certDer.data(), certDer.size(), keyDer.data(), keyDer.size(), &err));
    ASSERT_EQ(takeError(err), "");
    auto current = ostra::tls::currentAuthority();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->fingerprintSha256(), fingerprint(ca_));

    const ByteVector otherKey = key(other_, kDer);
    const ByteVector otherCert = der(other_);
    struct Case {
        const char* name;
        ByteVector cert;
        ByteVector key;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"mismatched key", certDer, otherKey, "[key_mismatch] "},
        {"no key", otherCert, {}, "[missing_private_key] "},
        {"PEM instead of DER", pem(other_), otherKey, "[invalid_certificate] "},
        {"garbage", byteVectorOf("garbage"), otherKey, "[invalid_certificate] "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        err = nullptr;
        EXPECT_FALSE(ostra_ca_set_current(c.cert.data(), c.cert.size(), c.key.empty() ? nullptr : c.key.data(),
                                          c.key.size(), &err));
        EXPECT_TRUE(startsWith(takeError(err), c.code));
        EXPECT_EQ(ostra::tls::currentAuthority()->fingerprintSha256(), fingerprint(ca_));
    }
}

TEST_F(X509CertificateTest, Pkcs12RoundTrips)
{
    const ByteVector certDer = der(ca_);
    const ByteVector keyDer = key(ca_, kDer);
    for (const char* password : {"p12 pässword", ""}) {
        SCOPED_TRACE(password);
        ostra_error* err = nullptr;
        const ByteVector p12 = takeBytes(
            ostra_pkcs12_pack(certDer.data(), certDer.size(), keyDer.data(), keyDer.size(), password, &err));
        ASSERT_EQ(takeError(err), "");

        Cert unpacked(ostra_pkcs12_unpack(p12.data(), p12.size(), password, &err));
        ASSERT_EQ(takeError(err), "");
        EXPECT_EQ(fingerprint(unpacked.get()), fingerprint(ca_));
        EXPECT_EQ(key(unpacked.get(), kDer), keyDer);

        ostra_pkcs12_parsed chain = ostra_pkcs12_unpack_chain(p12.data(), p12.size(), password, &err);
        ASSERT_EQ(takeError(err), "");
        ASSERT_EQ(chain.count, 1u);
        EXPECT_EQ(ByteVector(chain.items[0].ptr, chain.items[0].ptr + chain.items[0].len), certDer);
        ostra_pkcs12_parsed_free(chain);

        err = nullptr;
        EXPECT_EQ(ostra_pkcs12_unpack(p12.data(), p12.size(), "wrong", &err), nullptr);
        EXPECT_TRUE(startsWith(takeError(err), "[invalid_password] "));
        chain = ostra_pkcs12_unpack_chain(p12.data(), p12.size(), "wrong", &err);
        EXPECT_EQ(chain.items, nullptr);
        EXPECT_TRUE(startsWith(takeError(err), "[invalid_password] "));
    }

    // Packing refuses a key of another certificate and a missing key.
    const ByteVector otherKey = key(other_, kDer);
    ostra_error* err = nullptr;
    EXPECT_EQ(ostra_pkcs12_pack(certDer.data(), certDer.size(), otherKey.data(), otherKey.size(), "x", &err).ptr,
              nullptr);
    EXPECT_TRUE(startsWith(takeError(err), "[key_mismatch] "));
    err = nullptr;
    EXPECT_EQ(ostra_pkcs12_pack(certDer.data(), certDer.size(), nullptr, 0, "x", &err).ptr, nullptr);
    EXPECT_TRUE(startsWith(takeError(err), "[missing_private_key] "));
}

// Malformed input of every kind ends in an error with a code, never in a
// crash (the sanitizer build runs this too).
TEST_F(X509CertificateTest, MalformedInputGivesErrors)
{
    const ByteVector certDer = der(ca_);
    const ByteVector certPem = pem(ca_);
    std::vector<std::pair<ByteVector, uint8_t>> inputs = {
        {{}, kDer},
        {{}, kPem},
        {byteVectorOf("-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n"), kPem},
        {byteVectorOf("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"), kPem},
        {ByteVector(certPem.begin(), certPem.begin() + certPem.size() / 2), kPem},
        {certPem, kDer},
        {certDer, kPem},
    };
    for (size_t cut = 0; cut < certDer.size(); cut += 7)
        inputs.push_back({ByteVector(certDer.begin(), certDer.begin() + cut), kDer});
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        ByteVector flipped = certDer;
        flipped[random() % flipped.size()] ^= uint8_t(1 + random() % 255);
        inputs.push_back({flipped, kDer});
    }
    for (const auto& [bytes, format] : inputs) {
        Parsed parsed = parse(bytes, {}, nullptr, format);
        if (parsed.cert) {
            // A flip inside the signature or a string still parses; then
            // every reader must still answer.
            takeText(ostra_cert_description(parsed.cert.get()));
            takeText(ostra_cert_get_display_name(parsed.cert.get()));
            takeBytes(ostra_cert_get_data(parsed.cert.get(), kPem));
            continue;
        }
        EXPECT_TRUE(startsWith(parsed.error, "[invalid_certificate] ")) << parsed.error;
    }

    ostra_error* err = nullptr;
    for (const ByteVector& bytes : {ByteVector(), byteVectorOf("not pkcs12"), certDer}) {
        EXPECT_EQ(ostra_pkcs12_unpack(bytes.data(), bytes.size(), "x", &err), nullptr);
        EXPECT_TRUE(startsWith(takeError(err), "[invalid_pkcs12] "));
        err = nullptr;
    }

    Parsed badFormat = parse(certDer, {}, nullptr, 7);
    EXPECT_TRUE(startsWith(badFormat.error, "[invalid_format] ")) << badFormat.error;
    EXPECT_EQ(ostra_cert_get_data(ca_, 7).ptr, nullptr);

    const ByteVector huge(ostra::tls::kMaximumInputBytes + 1, '0');
    Parsed tooLarge = parse(huge, {}, nullptr, kPem);
    EXPECT_TRUE(startsWith(tooLarge.error, "[input_too_large] ")) << tooLarge.error;
}

} // namespace
