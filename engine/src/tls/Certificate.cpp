#include "tls/Certificate.h"

#include "ffi/Boundary.h"
#include "text/Hex.h"

#include <openssl/asn1.h>
#include <openssl/asn1t.h>
#include <openssl/pem.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

namespace ostra::tls {

namespace {

// Never let OpenSSL fall back to its terminal prompt: a missing passphrase
// is an error, not a question.
int passphraseCallback(char* buffer, int size, int, void* userdata)
{
    const auto* passphrase = static_cast<const char*>(userdata);
    if (!passphrase || size <= 0)
        return -1;
    const size_t len = std::strlen(passphrase);
    if (len > static_cast<size_t>(size))
        return -1;
    std::memcpy(buffer, passphrase, len);
    return static_cast<int>(len);
}

bool contains(const uint8_t* bytes, size_t len, std::string_view needle)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes), len);
    return text.find(needle) != std::string_view::npos;
}

X509Ptr readCertificate(const uint8_t* bytes, size_t len, Encoding encoding)
{
    if (len > kMaximumInputBytes)
        fail("input_too_large", "the certificate is larger than 4 MiB");
    X509Ptr certificate;
    if (encoding == Encoding::der) {
        const unsigned char* p = bytes;
        if (bytes && len > 0 && len <= static_cast<size_t>(LONG_MAX))
            certificate.reset(d2i_X509(nullptr, &p, static_cast<long>(len)));
    } else {
        auto bio = memoryReader(bytes, len);
        certificate.reset(PEM_read_bio_X509_AUX(bio.get(), nullptr, &passphraseCallback, nullptr));
    }
    if (!certificate)
        fail("invalid_certificate",
             encoding == Encoding::der ? "the data is not a DER certificate" : "the data is not a PEM certificate");
    return certificate;
}

// Key derivation runs before a passphrase can be found wrong, so a file may
// ask for any amount of work; more than these budgets is refused unread.
// Real keys use a few thousand to a few hundred thousand PBKDF2 rounds and
// scrypt with N·r·p around 2^20.
constexpr long kMaximumPbkdf2Rounds = 10'000'000;
constexpr uint64_t kMaximumScryptWork = uint64_t(1) << 24; // N * r * p

template <class T>
using AsnPtr = std::unique_ptr<T, void (*)(T*)>;

// A positive ASN.1 INTEGER, or 0 when absent, negative or too large.
uint64_t positive(const ASN1_INTEGER* value)
{
    uint64_t out = 0;
    if (!value || ASN1_INTEGER_get_uint64(&out, value) != 1) {
        clearOpenSslErrors();
        return 0;
    }
    return out;
}

// Refuses a password-based encryption whose key derivation would exceed the
// budgets above, or whose parameters cannot be read (OpenSSL would refuse
// those too).
void requireAffordableKeyDerivation(const X509_ALGOR* algorithm, std::string_view code)
{
    const ASN1_OBJECT* object = nullptr;
    int parameterType = 0;
    const void* parameterValue = nullptr;
    X509_ALGOR_get0(&object, &parameterType, &parameterValue, algorithm);
    const auto* parameter = algorithm->parameter;
    const std::string excessive = "the key derivation asks for more work than the engine allows";
    const std::string unreadable = "the key derivation parameters cannot be read";
    if (OBJ_obj2nid(object) != NID_pbes2) {
        // PKCS#5 v1.5 and PKCS#12 schemes: PBEParameter with an iteration count.
        AsnPtr<PBEPARAM> pbe(static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), parameter)),
                             &PBEPARAM_free);
        if (!pbe)
            fail(code, unreadable);
        const uint64_t rounds = positive(pbe->iter);
        if (rounds == 0 || rounds > static_cast<uint64_t>(kMaximumPbkdf2Rounds))
            fail(code, excessive);
        return;
    }
    AsnPtr<PBE2PARAM> pbe2(static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), parameter)),
                           &PBE2PARAM_free);
    if (!pbe2 || !pbe2->keyfunc)
        fail(code, unreadable);
    const int kdf = OBJ_obj2nid(pbe2->keyfunc->algorithm);
    if (kdf == NID_id_pbkdf2) {
        AsnPtr<PBKDF2PARAM> params(
            static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter)),
            &PBKDF2PARAM_free);
        if (!params)
            fail(code, unreadable);
        const uint64_t rounds = positive(params->iter);
        if (rounds == 0 || rounds > static_cast<uint64_t>(kMaximumPbkdf2Rounds))
            fail(code, excessive);
    } else if (kdf == NID_id_scrypt) {
        AsnPtr<SCRYPT_PARAMS> params(static_cast<SCRYPT_PARAMS*>(ASN1_TYPE_unpack_sequence(
                                         ASN1_ITEM_rptr(SCRYPT_PARAMS), pbe2->keyfunc->parameter)),
                                     &SCRYPT_PARAMS_free);
        if (!params)
            fail(code, unreadable);
        const uint64_t n = positive(params->costParameter);
        const uint64_t r = positive(params->blockSize);
        const uint64_t p = positive(params->parallelizationParameter);
        // Each factor is checked first so that the product cannot overflow.
        if (n == 0 || r == 0 || p == 0 || n > kMaximumScryptWork || r > kMaximumScryptWork || p > kMaximumScryptWork
            || n * r > kMaximumScryptWork || n * r * p > kMaximumScryptWork)
            fail(code, excessive);
    } else {
        fail(code, "the key derivation function is not supported");
    }
}

EvpPkeyPtr decryptPkcs8(const X509_SIG* encrypted, const char* passphrase)
{
    if (!passphrase)
        fail("invalid_passphrase", "the private key is encrypted and no passphrase was given");
    const X509_ALGOR* algorithm = nullptr;
    X509_SIG_get0(encrypted, &algorithm, nullptr);
    requireAffordableKeyDerivation(algorithm, "invalid_private_key");
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslDeleter<PKCS8_PRIV_KEY_INFO, &PKCS8_PRIV_KEY_INFO_free>> info(
        PKCS8_decrypt(encrypted, passphrase, static_cast<int>(std::strlen(passphrase))));
    if (!info)
        fail("invalid_passphrase", "the passphrase does not decrypt the private key");
    EvpPkeyPtr key(EVP_PKCS82PKEY(info.get()));
    // A wrong passphrase now and then decrypts to bytes that still
    // look like a key structure; it is the passphrase all the same.
    if (!key)
        fail("invalid_passphrase", "the passphrase does not decrypt the private key");
    return key;
}

EvpPkeyPtr readDerKey(const uint8_t* bytes, size_t len, const char* passphrase)
{
    if (!bytes || len == 0 || len > static_cast<size_t>(LONG_MAX))
        fail("invalid_private_key", "the private key is empty");
    // An EncryptedPrivateKeyInfo starts with an algorithm, a PrivateKeyInfo
    // with a version number, so the two cannot be mistaken for each other.
    const unsigned char* p = bytes;
    X509SigPtr encrypted(d2i_X509_SIG(nullptr, &p, static_cast<long>(len)));
    if (encrypted)
        return decryptPkcs8(encrypted.get(), passphrase);
    clearOpenSslErrors();
    p = bytes;
    EvpPkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(len)));
    if (!key)
        fail("invalid_private_key", "the data is not a DER private key");
    return key;
}

EvpPkeyPtr readPemKey(const uint8_t* bytes, size_t len, const char* passphrase)
{
    // Both PKCS#8 ("ENCRYPTED PRIVATE KEY") and the traditional forms
    // ("Proc-Type: 4,ENCRYPTED") say so in the clear.
    const bool encrypted = contains(bytes, len, "ENCRYPTED");
    if (encrypted && !passphrase)
        fail("invalid_passphrase", "the private key is encrypted and no passphrase was given");
    if (contains(bytes, len, "-----BEGIN ENCRYPTED PRIVATE KEY-----")) {
        // PKCS#8 blocks carry their key derivation's cost; it is checked
        // for every one before OpenSSL decrypts the first key block.
        auto scan = memoryReader(bytes, len);
        while (X509SigPtr block {PEM_read_bio_PKCS8(scan.get(), nullptr, nullptr, nullptr)}) {
            const X509_ALGOR* algorithm = nullptr;
            X509_SIG_get0(block.get(), &algorithm, nullptr);
            requireAffordableKeyDerivation(algorithm, "invalid_private_key");
        }
        clearOpenSslErrors();
    }
    auto bio = memoryReader(bytes, len);
    EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, &passphraseCallback, const_cast<char*>(passphrase)));
    if (!key) {
        if (encrypted)
            fail("invalid_passphrase", "the passphrase does not decrypt the private key");
        fail("invalid_private_key", "the data is not a PEM private key");
    }
    return key;
}

std::vector<uint8_t> digest(const X509* certificate, const EVP_MD* md)
{
    unsigned char buffer[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!X509_digest(certificate, md, buffer, &len))
        fail("internal", "the certificate digest failed");
    return std::vector<uint8_t>(buffer, buffer + len);
}

std::string hex(const std::vector<uint8_t>& bytes, char separator)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && separator)
            out += separator;
        appendHexByte(out, bytes[i], HexCase::upper);
    }
    return out;
}

std::string asn1StringToUtf8(const ASN1_STRING* value)
{
    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, value);
    if (len < 0)
        return {};
    std::string text(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
    OPENSSL_free(utf8);
    return text;
}

std::string nameEntry(const X509_NAME* name, int nid)
{
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
        return {};
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
    return entry ? asn1StringToUtf8(X509_NAME_ENTRY_get_data(entry)) : std::string();
}

std::string timeToString(const ASN1_TIME* time)
{
    auto bio = memoryWriter();
    if (!ASN1_TIME_print(bio.get(), time))
        return "(unreadable)";
    const auto bytes = bioContents(bio.get());
    return std::string(bytes.begin(), bytes.end());
}

void requireNoMoreThan(size_t len, std::string_view what)
{
    if (len > kMaximumInputBytes)
        fail("input_too_large", std::string(what) + " is larger than 4 MiB");
}

using SafeBagsPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), void (*)(STACK_OF(PKCS12_SAFEBAG)*)>;

void freeSafeBags(STACK_OF(PKCS12_SAFEBAG)* bags)
{
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}

void freeAuthSafes(STACK_OF(PKCS7)* safes)
{
    sk_PKCS7_pop_free(safes, PKCS7_free);
}

// Nested safe contents deeper than this are refused (OpenSSL recurses too).
constexpr int kMaximumBagDepth = 8;

void requireAffordableBags(const STACK_OF(PKCS12_SAFEBAG)* bags, int depth)
{
    if (depth > kMaximumBagDepth)
        fail("invalid_pkcs12", "the PKCS#12 file nests its contents too deeply");
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_pkcs8ShroudedKeyBag: {
            const X509_SIG* key = PKCS12_SAFEBAG_get0_pkcs8(bag);
            if (!key)
                fail("invalid_pkcs12", "the PKCS#12 file cannot be read");
            const X509_ALGOR* algorithm = nullptr;
            X509_SIG_get0(key, &algorithm, nullptr);
            requireAffordableKeyDerivation(algorithm, "invalid_pkcs12");
            break;
        }
        case NID_safeContentsBag:
            requireAffordableBags(PKCS12_SAFEBAG_get0_safes(bag), depth + 1);
            break;
        default:
            break;
        }
    }
}

// Every encrypted part of the file, checked before PKCS12_parse decrypts
// any of them. Encrypted safe contents are opened (their own cost checked
// first) to reach the key bags inside. `password` is the one PKCS12_parse
// will use: an empty password stands for "none" unless the MAC says "".
void requireAffordablePkcs12(PKCS12* p12, const char* password)
{
    if (!password || *password == '\0')
        password = !PKCS12_mac_present(p12) || PKCS12_verify_mac(p12, nullptr, 0) ? nullptr : "";
    std::unique_ptr<STACK_OF(PKCS7), void (*)(STACK_OF(PKCS7)*)> safes(PKCS12_unpack_authsafes(p12), &freeAuthSafes);
    if (!safes)
        fail("invalid_pkcs12", "the PKCS#12 file cannot be read");
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        SafeBagsPtr bags(nullptr, &freeSafeBags);
        switch (OBJ_obj2nid(safe->type)) {
        case NID_pkcs7_data:
            bags.reset(PKCS12_unpack_p7data(safe));
            break;
        case NID_pkcs7_encrypted:
            if (!safe->d.encrypted || !safe->d.encrypted->enc_data)
                fail("invalid_pkcs12", "the PKCS#12 file cannot be read");
            requireAffordableKeyDerivation(safe->d.encrypted->enc_data->algorithm, "invalid_pkcs12");
            bags.reset(PKCS12_unpack_p7encdata(safe, password, -1));
            break;
        default:
            break; // PKCS12_parse skips these as well
        }
        // Unreadable parts are left to PKCS12_parse to report.
        if (bags)
            requireAffordableBags(bags.get(), 0);
    }
    clearOpenSslErrors();
}

Pkcs12Ptr readPkcs12(const uint8_t* data, size_t len, const char* password)
{
    requireNoMoreThan(len, "the PKCS#12 data");
    const unsigned char* p = data;
    Pkcs12Ptr p12;
    if (data && len > 0)
        p12.reset(d2i_PKCS12(nullptr, &p, static_cast<long>(len)));
    if (!p12)
        fail("invalid_pkcs12", "the data is not a PKCS#12 file");
    if (PKCS12_mac_present(p12.get())) {
        // The MAC's key derivation runs `iter` rounds before anything else
        // is checked; a hostile file must not make that a hang.
        const ASN1_INTEGER* iter = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &iter, p12.get());
        const long rounds = iter ? ASN1_INTEGER_get(iter) : 1;
        if (rounds < 1 || rounds > 1'000'000)
            fail("invalid_pkcs12", "the PKCS#12 file asks for an unreasonable number of key derivation rounds");
        const char* pass = password ? password : "";
        const bool empty = *pass == '\0';
        if (!PKCS12_verify_mac(p12.get(), pass, -1) && !(empty && PKCS12_verify_mac(p12.get(), nullptr, 0)))
            fail("invalid_password", "the password does not open the PKCS#12 file");
    }
    requireAffordablePkcs12(p12.get(), password);
    clearOpenSslErrors();
    return p12;
}

} // namespace

Encoding encodingFromCode(uint8_t code)
{
    if (code > 1)
        fail("invalid_format", "unknown certificate encoding " + std::to_string(code));
    return static_cast<Encoding>(code);
}

Certificate::Certificate(X509Ptr certificate, EvpPkeyPtr privateKey)
    : certificate_(std::move(certificate)), privateKey_(std::move(privateKey))
{
    // Fills OpenSSL's lazily computed extension cache now, so that later
    // concurrent reads only read.
    X509_check_purpose(certificate_.get(), -1, 0);
    clearOpenSslErrors();
}

Certificate Certificate::parse(const uint8_t* certificate, size_t certificateLen, const uint8_t* key, size_t keyLen,
                               const char* passphrase, Encoding encoding)
{
    clearOpenSslErrors();
    X509Ptr x509 = readCertificate(certificate, certificateLen, encoding);
    EvpPkeyPtr privateKey;
    if (key && keyLen > 0) {
        requireNoMoreThan(keyLen, "the private key");
        privateKey = encoding == Encoding::der ? readDerKey(key, keyLen, passphrase)
                                               : readPemKey(key, keyLen, passphrase);
        if (X509_check_private_key(x509.get(), privateKey.get()) != 1)
            fail("key_mismatch", "the private key does not belong to the certificate");
    }
    return Certificate(std::move(x509), std::move(privateKey));
}

std::vector<uint8_t> Certificate::encode(Encoding encoding) const
{
    auto bio = memoryWriter();
    const int ok = encoding == Encoding::der ? i2d_X509_bio(bio.get(), certificate_.get())
                                             : PEM_write_bio_X509(bio.get(), certificate_.get());
    if (!ok)
        fail("internal", "the certificate cannot be encoded");
    return bioContents(bio.get());
}

std::optional<std::vector<uint8_t>> Certificate::encodePrivateKey(Encoding encoding) const
{
    if (!privateKey_)
        return std::nullopt;
    auto bio = memoryWriter();
    const int ok = encoding == Encoding::der
                       ? i2d_PKCS8PrivateKey_bio(bio.get(), privateKey_.get(), nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PKCS8PrivateKey(bio.get(), privateKey_.get(), nullptr, nullptr, 0, nullptr,
                                                       nullptr);
    // The memory BIO frees its buffer without clearing it.
    std::vector<uint8_t> bytes = ok ? bioContents(bio.get()) : std::vector<uint8_t>();
    BUF_MEM* buffer = nullptr;
    if (BIO_get_mem_ptr(bio.get(), &buffer) == 1 && buffer && buffer->data)
        OPENSSL_cleanse(buffer->data, buffer->max);
    if (!ok)
        fail("internal", "the private key cannot be encoded");
    return bytes;
}

std::vector<uint8_t> Certificate::encodePrivateKeyEncrypted(Encoding encoding, std::string_view passphrase) const
{
    if (!privateKey_)
        fail("missing_private_key", "the certificate has no private key");
    // An empty passphrase would make OpenSSL ask on the terminal instead.
    if (passphrase.empty() || passphrase.size() > 1024)
        fail("invalid_passphrase", "the passphrase must have 1 to 1024 bytes");
    std::string pass(passphrase);
    auto bio = memoryWriter();
    const int ok = encoding == Encoding::der
                       ? i2d_PKCS8PrivateKey_bio(bio.get(), privateKey_.get(), EVP_aes_256_cbc(), pass.data(),
                                                 static_cast<int>(pass.size()), nullptr, nullptr)
                       : PEM_write_bio_PKCS8PrivateKey(bio.get(), privateKey_.get(), EVP_aes_256_cbc(), pass.data(),
                                                       static_cast<int>(pass.size()), nullptr, nullptr);
    OPENSSL_cleanse(pass.data(), pass.size());
    if (!ok)
        fail("internal", "the private key cannot be encrypted");
    return bioContents(bio.get());
}

std::optional<std::vector<uint8_t>> Certificate::subjectKeyIdentifier() const
{
    const ASN1_OCTET_STRING* id = X509_get0_subject_key_id(certificate_.get());
    if (!id)
        return std::nullopt;
    const auto* data = ASN1_STRING_get0_data(id);
    return std::vector<uint8_t>(data, data + ASN1_STRING_length(id));
}

std::optional<std::vector<uint8_t>> Certificate::serialNumber() const
{
    BigNumPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate_.get()), nullptr));
    if (!serial) {
        clearOpenSslErrors();
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(serial.get())));
    BN_bn2bin(serial.get(), bytes.data());
    return bytes;
}

std::vector<uint8_t> Certificate::fingerprintSha256() const
{
    return digest(certificate_.get(), EVP_sha256());
}

std::vector<uint8_t> Certificate::fingerprintSha1() const
{
    return digest(certificate_.get(), EVP_sha1());
}

std::vector<uint8_t> Certificate::spkiSha256() const
{
    const X509_PUBKEY* spki = X509_get_X509_PUBKEY(certificate_.get());
    unsigned char* der = nullptr;
    const int len = i2d_X509_PUBKEY(spki, &der);
    if (len <= 0)
        fail("internal", "the public key cannot be encoded");
    unsigned char buffer[EVP_MAX_MD_SIZE];
    unsigned int digestLen = 0;
    const int ok = EVP_Digest(der, static_cast<size_t>(len), buffer, &digestLen, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    if (!ok)
        fail("internal", "the public key digest failed");
    return std::vector<uint8_t>(buffer, buffer + digestLen);
}

std::string Certificate::displayName() const
{
    const X509_NAME* subject = X509_get_subject_name(certificate_.get());
    for (int nid : {NID_commonName, NID_organizationName}) {
        std::string value = nameEntry(subject, nid);
        if (!value.empty())
            return value;
    }
    std::string whole = nameToString(subject);
    return whole.empty() ? "Untitled Certificate" : whole;
}

int64_t Certificate::notAfter() const
{
    return secondsSinceEpoch(X509_get0_notAfter(certificate_.get()));
}

int64_t Certificate::notBefore() const
{
    return secondsSinceEpoch(X509_get0_notBefore(certificate_.get()));
}

std::string Certificate::description() const
{
    const X509* x = certificate_.get();
    std::string text;
    text += "Subject: " + nameToString(X509_get_subject_name(x)) + "\n";
    text += "Issuer: " + nameToString(X509_get_issuer_name(x)) + "\n";
    text += "Serial number: " + hex(serialNumber().value_or(std::vector<uint8_t>()), ':') + "\n";
    text += "Not valid before: " + timeToString(X509_get0_notBefore(x)) + "\n";
    text += "Not valid after: " + timeToString(X509_get0_notAfter(x)) + "\n";
    text += "SHA-256 fingerprint: " + hex(fingerprintSha256(), ':') + "\n";
    text += std::string("Private key: ") + (privateKey_ ? "present" : "absent");
    return text;
}

std::string nameToString(const X509_NAME* name)
{
    auto bio = memoryWriter();
    // RFC 2253 order and escaping, but UTF-8 left readable.
    if (X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    const auto bytes = bioContents(bio.get());
    return std::string(bytes.begin(), bytes.end());
}

int64_t secondsSinceEpoch(const ASN1_TIME* time)
{
    struct tm parts {};
    if (!time || !ASN1_TIME_to_tm(time, &parts))
        fail("invalid_certificate", "the certificate's validity cannot be read");
    return static_cast<int64_t>(timegm(&parts));
}

std::vector<uint8_t> pkcs12Pack(const Certificate& certificate, std::string_view password)
{
    if (!certificate.hasPrivateKey())
        fail("missing_private_key", "the certificate has no private key");
    const std::string pass(password);
    const std::string name = certificate.displayName();
    Pkcs12Ptr p12(PKCS12_create(pass.c_str(), name.c_str(), certificate.privateKey(), certificate.x509(), nullptr,
                                NID_aes_256_cbc, NID_aes_256_cbc, PKCS12_DEFAULT_ITER, PKCS12_DEFAULT_ITER, 0));
    if (!p12)
        fail("internal", "the PKCS#12 file cannot be made");
    auto bio = memoryWriter();
    if (!i2d_PKCS12_bio(bio.get(), p12.get()))
        fail("internal", "the PKCS#12 file cannot be encoded");
    return bioContents(bio.get());
}

namespace {

struct Pkcs12Contents {
    EvpPkeyPtr key;
    X509Ptr certificate;
    std::vector<X509Ptr> others;
};

Pkcs12Contents parsePkcs12(const uint8_t* data, size_t len, const char* password)
{
    clearOpenSslErrors();
    Pkcs12Ptr p12 = readPkcs12(data, len, password);
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    if (!PKCS12_parse(p12.get(), password ? password : "", &key, &certificate, &others))
        fail("invalid_pkcs12", "the PKCS#12 file cannot be read");
    Pkcs12Contents contents {EvpPkeyPtr(key), X509Ptr(certificate), {}};
    // Owned by the stack until moved over one by one, so a failed
    // allocation part-way frees the rest.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(
        others, [](STACK_OF(X509)* stack) { sk_X509_pop_free(stack, X509_free); });
    const int count = chain ? sk_X509_num(chain.get()) : 0;
    contents.others.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        contents.others.emplace_back(sk_X509_value(chain.get(), i));
        sk_X509_set(chain.get(), i, nullptr);
    }
    return contents;
}

} // namespace

Certificate pkcs12Unpack(const uint8_t* data, size_t len, const char* password)
{
    Pkcs12Contents contents = parsePkcs12(data, len, password);
    if (!contents.key)
        fail("missing_private_key", "the PKCS#12 file holds no private key");
    if (!contents.certificate) {
        // PKCS12_parse pairs the key with a certificate it belongs to; none
        // here means the file's certificates are for another key.
        if (contents.others.empty())
            fail("missing_certificate", "the PKCS#12 file holds no certificate");
        fail("key_mismatch", "the private key does not belong to the PKCS#12 file's certificates");
    }
    return Certificate(std::move(contents.certificate), std::move(contents.key));
}

std::vector<X509Ptr> pkcs12UnpackChain(const uint8_t* data, size_t len, const char* password)
{
    Pkcs12Contents contents = parsePkcs12(data, len, password);
    std::vector<X509Ptr> chain;
    if (contents.certificate)
        chain.push_back(std::move(contents.certificate));
    for (auto& other : contents.others)
        chain.push_back(std::move(other));
    return chain;
}

} // namespace ostra::tls
