#include "X509TestSupport.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Encrypted keys and PKCS#12 files name their own key derivation cost. Each
// input here is made cheaply and then has its cost raised to hours of work
// in the encoded parameters, the way a hostile file would: the engine must
// refuse it before deriving anything (a missing check shows as a hang).

namespace {

using namespace x509test;

enum class Kdf { pbkdf2, scrypt, pkcs12Pbe };

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using SigPtr = std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)>;

template <class T>
T* unpack(const ASN1_ITEM* item, const ASN1_TYPE* parameter)
{
    return static_cast<T*>(ASN1_TYPE_unpack_sequence(item, parameter));
}

// Rewrites the algorithm's parameters with a prohibitive cost: 2^31-1
// PBKDF2 or PBE rounds, or scrypt N = p = 2^16 (16 MiB, within OpenSSL's
// memory limit, but 2^32 block mixes).
void raiseCost(X509_ALGOR* algorithm, Kdf kdf)
{
    if (kdf == Kdf::pkcs12Pbe) {
        PBEPARAM* pbe = unpack<PBEPARAM>(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter);
        ASSERT_NE(pbe, nullptr);
        ASN1_INTEGER_set(pbe->iter, 0x7FFFFFFF);
        ASSERT_NE(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBEPARAM), pbe, &algorithm->parameter), nullptr);
        PBEPARAM_free(pbe);
        return;
    }
    PBE2PARAM* pbe2 = unpack<PBE2PARAM>(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter);
    ASSERT_NE(pbe2, nullptr);
    if (kdf == Kdf::pbkdf2) {
        PBKDF2PARAM* params = unpack<PBKDF2PARAM>(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter);
        ASSERT_NE(params, nullptr);
        ASN1_INTEGER_set(params->iter, 0x7FFFFFFF);
        ASSERT_NE(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), params, &pbe2->keyfunc->parameter), nullptr);
        PBKDF2PARAM_free(params);
    } else {
        SCRYPT_PARAMS* params = unpack<SCRYPT_PARAMS>(ASN1_ITEM_rptr(SCRYPT_PARAMS), pbe2->keyfunc->parameter);
        ASSERT_NE(params, nullptr);
        ASN1_INTEGER_set(params->costParameter, 1 << 16);
        ASN1_INTEGER_set(params->parallelizationParameter, 1 << 16);
        ASSERT_NE(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), params, &pbe2->keyfunc->parameter), nullptr);
        SCRYPT_PARAMS_free(params);
    }
    ASSERT_NE(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), pbe2, &algorithm->parameter), nullptr);
    PBE2PARAM_free(pbe2);
}

X509_ALGOR* cheapAlgorithm(Kdf kdf)
{
    switch (kdf) {
    case Kdf::pbkdf2:
        return PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), 1, nullptr, 0, nullptr, NID_hmacWithSHA256);
    case Kdf::scrypt:
        return PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, 2, 1, 1);
    case Kdf::pkcs12Pbe:
        return PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 1, nullptr, 0);
    }
    return nullptr;
}

// An EncryptedPrivateKeyInfo of `key`, made with one round (or the least
// scrypt), its cost raised afterwards when `hostile`.
SigPtr encryptedKey(EVP_PKEY* key, Kdf kdf, const char* passphrase, bool hostile)
{
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(EVP_PKEY2PKCS8(key),
                                                                                   &PKCS8_PRIV_KEY_INFO_free);
    X509_ALGOR* algorithm = cheapAlgorithm(kdf);
    EXPECT_NE(algorithm, nullptr);
    SigPtr sig(PKCS8_set0_pbe(passphrase, static_cast<int>(std::strlen(passphrase)), info.get(), algorithm),
               &X509_SIG_free);
    EXPECT_NE(sig, nullptr);
    if (sig && hostile) {
        X509_ALGOR* inSig = nullptr;
        X509_SIG_getm(sig.get(), &inSig, nullptr);
        raiseCost(inSig, kdf);
    }
    return sig;
}

ByteVector derOf(const X509_SIG* sig)
{
    unsigned char* bytes = nullptr;
    const int len = i2d_X509_SIG(sig, &bytes);
    ByteVector out(bytes, bytes + std::max(len, 0));
    OPENSSL_free(bytes);
    return out;
}

ByteVector pemOf(const X509_SIG* sig)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PKCS8(bio.get(), sig);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return ByteVector(data, data + len);
}

enum class Pkcs12Layout {
    shroudedKey,            // key bag encrypted with its own (hostile) cost, in plain safe contents
    encryptedSafe,          // certificate in safe contents encrypted with a hostile cost
    shroudedKeyInEncrypted, // hostile key bag inside cheaply encrypted safe contents
};

// A PKCS#12 file without MAC for the empty password.
ByteVector pkcs12(X509* certificate, EVP_PKEY* key, Kdf kdf, Pkcs12Layout layout, bool hostile)
{
    STACK_OF(PKCS12_SAFEBAG)* bags = sk_PKCS12_SAFEBAG_new_null();
    sk_PKCS12_SAFEBAG_push(bags, PKCS12_SAFEBAG_create_cert(certificate));
    const bool hostileKey = hostile && layout != Pkcs12Layout::encryptedSafe;
    sk_PKCS12_SAFEBAG_push(bags, PKCS12_SAFEBAG_create0_pkcs8(encryptedKey(key, kdf, "", hostileKey).release()));
    PKCS7* safe = nullptr;
    if (layout == Pkcs12Layout::shroudedKey) {
        safe = PKCS12_pack_p7data(bags);
    } else {
        // NID_aes_256_cbc asks for PBES2 with PBKDF2 at the given rounds.
        safe = PKCS12_pack_p7encdata(NID_aes_256_cbc, "", 0, nullptr, 0, 1, bags);
        if (safe && hostile && layout == Pkcs12Layout::encryptedSafe)
            raiseCost(safe->d.encrypted->enc_data->algorithm, Kdf::pbkdf2);
    }
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    EXPECT_NE(safe, nullptr);
    STACK_OF(PKCS7)* safes = sk_PKCS7_new_null();
    sk_PKCS7_push(safes, safe);
    PKCS12* p12 = PKCS12_add_safes(safes, 0);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    EXPECT_NE(p12, nullptr);
    EXPECT_FALSE(PKCS12_mac_present(p12));
    unsigned char* bytes = nullptr;
    const int len = i2d_PKCS12(p12, &bytes);
    PKCS12_free(p12);
    ByteVector out(bytes, bytes + std::max(len, 0));
    OPENSSL_free(bytes);
    return out;
}

class X509KeyDerivationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(key_);
        X509_set_version(certificate_.get(), X509_VERSION_3);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate_.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate_.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate_.get()), 3600);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate_.get()), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Key Owner"), -1, -1, 0);
        X509_set_issuer_name(certificate_.get(), X509_get_subject_name(certificate_.get()));
        X509_set_pubkey(certificate_.get(), key_.get());
        ASSERT_TRUE(X509_sign(certificate_.get(), key_.get(), EVP_sha256()));
        unsigned char* bytes = nullptr;
        const int len = i2d_X509(certificate_.get(), &bytes);
        certificateDer_.assign(bytes, bytes + len);
        OPENSSL_free(bytes);
        unsigned char* pemBytes = nullptr;
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        PEM_write_bio_X509(bio.get(), certificate_.get());
        const long pemLen = BIO_get_mem_data(bio.get(), reinterpret_cast<char**>(&pemBytes));
        certificatePem_.assign(pemBytes, pemBytes + pemLen);
    }

    PkeyPtr key_ {EVP_EC_gen("P-256"), &EVP_PKEY_free};
    X509Ptr certificate_ {X509_new(), &X509_free};
    ByteVector certificateDer_;
    ByteVector certificatePem_;
};

const char* kdfName(Kdf kdf)
{
    switch (kdf) {
    case Kdf::pbkdf2:
        return "PBKDF2";
    case Kdf::scrypt:
        return "scrypt";
    case Kdf::pkcs12Pbe:
        return "PKCS#12 PBE";
    }
    return "?";
}

TEST_F(X509KeyDerivationTest, EncryptedPrivateKeyWithExcessiveCostIsRefusedUnread)
{
    for (Kdf kdf : {Kdf::pbkdf2, Kdf::scrypt, Kdf::pkcs12Pbe}) {
        for (uint8_t format : {kDer, kPem}) {
            for (bool hostile : {false, true}) {
                SCOPED_TRACE(std::string(kdfName(kdf)) + (format == kDer ? " DER" : " PEM")
                             + (hostile ? " hostile" : " cheap"));
                SigPtr sig = encryptedKey(key_.get(), kdf, "pass", hostile);
                ASSERT_TRUE(sig);
                const ByteVector keyBytes = format == kDer ? derOf(sig.get()) : pemOf(sig.get());
                Parsed parsed = parse(format == kDer ? certificateDer_ : certificatePem_, keyBytes, "pass", format);
                if (hostile) {
                    EXPECT_FALSE(parsed.cert);
                    EXPECT_EQ(parsed.error.rfind("[invalid_private_key] ", 0), 0u) << parsed.error;
                } else {
                    ASSERT_TRUE(parsed.cert) << parsed.error;
                    EXPECT_TRUE(ostra_cert_has_private_key(parsed.cert.get()));
                }
            }
        }
    }
}

TEST_F(X509KeyDerivationTest, Pkcs12WithExcessiveCostIsRefusedUnread)
{
    struct Case {
        const char* name;
        Kdf kdf;
        Pkcs12Layout layout;
    };
    const std::vector<Case> cases = {
        {"shrouded key, PBKDF2", Kdf::pbkdf2, Pkcs12Layout::shroudedKey},
        {"shrouded key, scrypt", Kdf::scrypt, Pkcs12Layout::shroudedKey},
        {"encrypted safe contents", Kdf::pbkdf2, Pkcs12Layout::encryptedSafe},
        {"shrouded key inside encrypted safe contents", Kdf::pbkdf2, Pkcs12Layout::shroudedKeyInEncrypted},
    };
    for (const auto& c : cases) {
        for (bool hostile : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (hostile ? " hostile" : " cheap"));
            const ByteVector p12 = pkcs12(certificate_.get(), key_.get(), c.kdf, c.layout, hostile);
            ASSERT_FALSE(p12.empty());
            ostra_error* err = nullptr;
            Cert unpacked(ostra_pkcs12_unpack(p12.data(), p12.size(), "", &err));
            const std::string error = takeError(err);
            ostra_pkcs12_parsed chain = ostra_pkcs12_unpack_chain(p12.data(), p12.size(), "", &err);
            const std::string chainError = takeError(err);
            if (hostile) {
                EXPECT_FALSE(unpacked);
                EXPECT_EQ(error.rfind("[invalid_pkcs12] ", 0), 0u) << error;
                EXPECT_EQ(chain.items, nullptr);
                EXPECT_EQ(chainError.rfind("[invalid_pkcs12] ", 0), 0u) << chainError;
            } else {
                ASSERT_TRUE(unpacked) << error;
                EXPECT_TRUE(ostra_cert_has_private_key(unpacked.get()));
                EXPECT_EQ(chainError, "");
                EXPECT_EQ(chain.count, 1u);
            }
            ostra_pkcs12_parsed_free(chain);
        }
    }
}

} // namespace
