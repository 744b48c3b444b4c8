#include "tls/Certificate.h"

#include "ffi/Boundary.h"

#include <openssl/asn1.h>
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
        fail("invalid_certificate", encoding == Encoding::der ? "the data is not a DER certificate"
                                                               : "the data is not a PEM certificate");
    return certificate;
}

EvpPkeyPtr readDerKey(const uint8_t* bytes, size_t len, const char* passphrase)
{
    if (!bytes || len == 0 || len > static_cast<size_t>(LONG_MAX))
        fail("invalid_private_key", "the private key is empty");
    // An EncryptedPrivateKeyInfo starts with an algorithm, a PrivateKeyInfo
    // with a version number, so the two cannot be mistaken for each other.
    const unsigned char* p = bytes;
    std::unique_ptr<X509_SIG, OpenSslDeleter<X509_SIG, &X509_SIG_free>> encrypted(
        d2i_X509_SIG(nullptr, &p, static_cast<long>(len)));
    if (encrypted) {
        if (!passphrase)
            fail("invalid_passphrase", "the private key is encrypted and no passphrase was given");
        std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslDeleter<PKCS8_PRIV_KEY_INFO, &PKCS8_PRIV_KEY_INFO_free>> info(
            PKCS8_decrypt(encrypted.get(), passphrase, static_cast<int>(std::strlen(passphrase))));
        if (!info)
            fail("invalid_passphrase", "the passphrase does not decrypt the private key");
        EvpPkeyPtr key(EVP_PKCS82PKEY(info.get()));
        // A wrong passphrase now and then decrypts to bytes that still
        // look like a key structure; it is the passphrase all the same.
        if (!key)
            fail("invalid_passphrase", "the passphrase does not decrypt the private key");
        return key;
    }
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
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && separator)
            out += separator;
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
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
        : PEM_write_bio_PKCS8PrivateKey(bio.get(), privateKey_.get(), nullptr, nullptr, 0, nullptr, nullptr);
    if (!ok)
        fail("internal", "the private key cannot be encoded");
    return bioContents(bio.get());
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
    const int count = others ? sk_X509_num(others) : 0;
    for (int i = 0; i < count; ++i)
        contents.others.emplace_back(sk_X509_value(others, i));
    sk_X509_free(others); // the certificates now belong to `contents`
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
