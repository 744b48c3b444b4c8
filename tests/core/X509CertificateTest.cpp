#include "core/handles/CoreError.h"
#include "core/handles/EngineBoxedString.h"
#include "core/handles/EngineError.h"
#include "core/services/PKCS12.h"
#include "core/services/X509Certificate.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace vardun {
namespace {

std::shared_ptr<X509Certificate> generateCa(const QString& commonName)
{
    ostra_ca_issuer issuer {
        {nullptr, 0}, makeEngineBoxedString(QStringLiteral("Vardun")), {nullptr, 0}, makeEngineBoxedString(commonName)};
    ostra_cert* handle = EngineError::withUnsafeMutablePointer<EngineX509Error>(
        [&](ostra_error** err) { return ostra_ca_generate(&issuer, err); });
    ostra_ca_issuer_free(issuer);
    return std::make_shared<X509Certificate>(handle);
}

// The first line of the description of an EngineX509Error thrown by
// `body`: the engine's code in words.
template <class F>
QString x509ErrorOf(F&& body)
{
    try {
        body();
    } catch (const EngineX509Error& e) {
        return e.errorDescription().section(QLatin1Char('\n'), 0, 0);
    }
    return QStringLiteral("(no error)");
}

// The whole description: the code, then the cause.
template <class F>
QString x509DescriptionOf(F&& body)
{
    try {
        body();
    } catch (const EngineX509Error& e) {
        return e.errorDescription();
    }
    return QStringLiteral("(no error)");
}

template <class F>
QString coreErrorOf(F&& body)
{
    try {
        body();
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::x509);
        return e.errorDescription();
    }
    return QStringLiteral("(no error)");
}

const QString kMissingKey = QStringLiteral("This certificate does not contain an associated private key.");

class X509CertificateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ca_ = generateCa(QStringLiteral("Vardun Core Test CA"));
        other_ = generateCa(QStringLiteral("Another CA"));
    }
    static void TearDownTestSuite()
    {
        ca_.reset();
        other_.reset();
    }
    static std::shared_ptr<X509Certificate> ca_;
    static std::shared_ptr<X509Certificate> other_;
};

std::shared_ptr<X509Certificate> X509CertificateTest::ca_;
std::shared_ptr<X509Certificate> X509CertificateTest::other_;

TEST_F(X509CertificateTest, ParseAndEncodeRoundTripWithAndWithoutPassphrase)
{
    for (X509EncodingFormat format : {X509EncodingFormat::der, X509EncodingFormat::pem}) {
        SCOPED_TRACE(int(format));
        const QByteArray plainKey = ca_->encodePrivateKey(format, std::nullopt);
        EXPECT_EQ(ca_->encodePrivateKey(format, QString()), plainKey) << "empty passphrase: unencrypted";
        const QByteArray encryptedKey = ca_->encodePrivateKey(format, QStringLiteral("pässphrase"));
        EXPECT_NE(encryptedKey, plainKey);

        auto plain = X509Certificate::parse(ca_->encode(format), plainKey, std::nullopt, format);
        auto decrypted = X509Certificate::parse(ca_->encode(format), encryptedKey, QStringLiteral("pässphrase"),
                                                format);
        for (const auto& parsed : {plain, decrypted}) {
            EXPECT_TRUE(*parsed == *ca_);
            EXPECT_EQ(parsed->encode(X509EncodingFormat::der), ca_->encode(X509EncodingFormat::der));
            EXPECT_EQ(parsed->encodePrivateKey(format, std::nullopt), plainKey);
        }

        EXPECT_EQ(x509ErrorOf([&] {
                      X509Certificate::parse(ca_->encode(format), encryptedKey, QStringLiteral("wrong"), format);
                  }),
                  QStringLiteral("Invalid Passphrase"));
        EXPECT_EQ(x509ErrorOf([&] {
                      X509Certificate::parse(ca_->encode(format), other_->encodePrivateKey(format, std::nullopt),
                                             std::nullopt, format);
                  }),
                  QStringLiteral("Key Mismatch"));
    }
    EXPECT_FALSE(*ca_ == *other_);
}

TEST_F(X509CertificateTest, AbsentAndEmptyKeyBothGiveACertificateWithoutKey)
{
    const QByteArray pem = ca_->encode(X509EncodingFormat::pem);
    for (const std::optional<QByteArray>& key : {std::optional<QByteArray>(), std::optional(QByteArray())}) {
        auto parsed = X509Certificate::parse(pem, key, std::nullopt, X509EncodingFormat::pem);
        EXPECT_TRUE(*parsed == *ca_);
        EXPECT_FALSE(parsed->hasPrivateKey());
        EXPECT_EQ(coreErrorOf([&] { parsed->encodePrivateKey(X509EncodingFormat::pem, std::nullopt); }), kMissingKey);
        EXPECT_EQ(coreErrorOf([&] { parsed->encodePrivateKey(X509EncodingFormat::pem, QStringLiteral("x")); }),
                  kMissingKey);
        EXPECT_EQ(coreErrorOf([&] { PKCS12::pack(*parsed, QStringLiteral("x")); }), kMissingKey);
    }
}

TEST_F(X509CertificateTest, Pkcs12RoundTrip)
{
    const QByteArray p12 = PKCS12::pack(*ca_, QStringLiteral("export"));
    auto unpacked = PKCS12::unpack(p12, QStringLiteral("export"));
    EXPECT_TRUE(*unpacked == *ca_);
    EXPECT_TRUE(unpacked->hasPrivateKey());

    const auto chain = PKCS12::unpackChain(p12, QStringLiteral("export"));
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_TRUE(*chain[0] == *ca_);
    EXPECT_FALSE(chain[0]->hasPrivateKey());

    EXPECT_EQ(x509ErrorOf([&] { PKCS12::unpack(p12, QString()); }), QStringLiteral("Invalid Password"));
    EXPECT_EQ(x509ErrorOf([&] { PKCS12::unpackChain(p12, QStringLiteral("wrong")); }),
              QStringLiteral("Invalid Password"));
    EXPECT_EQ(x509ErrorOf([&] { PKCS12::unpack(QByteArray("garbage"), QString()); }), QStringLiteral("Invalid Pkcs12"));
    // An alert of the code alone would leave the user guessing.
    EXPECT_EQ(x509DescriptionOf([&] { PKCS12::unpack(QByteArray("garbage"), QString()); }),
              QStringLiteral("Invalid Pkcs12\nThe data is not a PKCS#12 file."));
    EXPECT_EQ(x509DescriptionOf([&] { PKCS12::unpack(p12, QStringLiteral("wrong")); }),
              QStringLiteral("Invalid Password\nThe password does not open the PKCS#12 file."));
}

TEST_F(X509CertificateTest, Accessors)
{
    EXPECT_EQ(ca_->displayName(), QStringLiteral("Vardun Core Test CA"));
    EXPECT_EQ(ca_->fingerprint().size(), 32);
    EXPECT_EQ(ca_->spkiSHA256().size(), 32);
    EXPECT_NE(ca_->spkiSHA256(), other_->spkiSHA256());
    ASSERT_TRUE(ca_->subjectKeyIdentifier());
    EXPECT_EQ(ca_->subjectKeyIdentifier()->size(), 20);
    ASSERT_TRUE(ca_->serialNumebr());
    EXPECT_EQ(ca_->serialNumebr()->size(), 16);

    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_GT(ca_->expirationDate(), now.addYears(9));
    EXPECT_LT(ca_->expirationDate(), now.addYears(11));
    EXPECT_FALSE(ca_->isExpired());
    EXPECT_TRUE(ca_->expirationDateString().contains(QString::number(ca_->expirationDate().date().year())));
    EXPECT_TRUE(ca_->debugDescription().contains(QStringLiteral("Subject: CN=Vardun Core Test CA,O=Vardun")))
        << ca_->debugDescription().toStdString();
}

TEST_F(X509CertificateTest, ExpiredCertificateIsExpired)
{
    // The CA re-signed with a validity that ended a minute ago.
    const QByteArray der = ca_->encode(X509EncodingFormat::der);
    const QByteArray key = ca_->encodePrivateKey(X509EncodingFormat::der, std::nullopt);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<X509, decltype(&X509_free)> expired(d2i_X509(nullptr, &p, der.size()), &X509_free);
    p = reinterpret_cast<const unsigned char*>(key.constData());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> signer(d2i_AutoPrivateKey(nullptr, &p, key.size()),
                                                               &EVP_PKEY_free);
    ASSERT_TRUE(expired && signer);
    X509_gmtime_adj(X509_getm_notAfter(expired.get()), -60);
    ASSERT_TRUE(X509_sign(expired.get(), signer.get(), EVP_sha256()));
    unsigned char* bytes = nullptr;
    const int len = i2d_X509(expired.get(), &bytes);
    const QByteArray expiredDer(reinterpret_cast<const char*>(bytes), len);
    OPENSSL_free(bytes);

    auto certificate = X509Certificate::parse(expiredDer, std::nullopt, std::nullopt, X509EncodingFormat::der);
    EXPECT_TRUE(certificate->isExpired());
    EXPECT_FALSE(*certificate == *ca_);
}

TEST_F(X509CertificateTest, GarbageIsAnEngineErrorWithItsCode)
{
    for (const QByteArray& garbage : {QByteArray(), QByteArray("garbage"), QByteArray(300, '\xff')}) {
        for (X509EncodingFormat format : {X509EncodingFormat::der, X509EncodingFormat::pem})
            EXPECT_EQ(x509DescriptionOf([&] { X509Certificate::parse(garbage, std::nullopt, std::nullopt, format); }),
                      format == X509EncodingFormat::der
                          ? QStringLiteral("Invalid Certificate\nThe data is not a DER certificate.")
                          : QStringLiteral("Invalid Certificate\nThe data is not a PEM certificate."));
    }
}

// The description is the field's code in words, then the engine's cause:
// the user's text, brackets and all, stays out of it.
TEST_F(X509CertificateTest, IssuerErrorsNameTheFieldOnly)
{
    const QString tooLong = QString(64, QLatin1Char('x')) + QStringLiteral("[Acme]");
    struct Case {
        QString country, organization, unit, commonName;
        QString description;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("[Acme]"), {}, {}, QStringLiteral("Name"), QStringLiteral("Invalid Country")},
        {{}, tooLong, {}, QStringLiteral("Name"), QStringLiteral("Invalid Organization")},
        {{}, {}, tooLong, QStringLiteral("Name"), QStringLiteral("Invalid Organizational Unit")},
        {{}, {}, {}, tooLong, QStringLiteral("Invalid Common Name")},
        {{}, QStringLiteral("[Acme]"), {}, {}, QStringLiteral("Invalid Common Name")},
    };
    const auto boxed = [](const QString& text) {
        return text.isEmpty() ? ostra_boxed_str {nullptr, 0} : makeEngineBoxedString(text);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        ostra_ca_issuer issuer {boxed(c.country), boxed(c.organization), boxed(c.unit), boxed(c.commonName)};
        const QString description = x509DescriptionOf([&] {
            EngineError::withUnsafeMutablePointer<EngineX509Error>(
                [&](ostra_error** err) { return ostra_ca_generate(&issuer, err); });
        });
        EXPECT_EQ(description.section(QLatin1Char('\n'), 0, 0), c.description);
        EXPECT_EQ(description.count(QLatin1Char('\n')), 1) << description.toStdString();
        EXPECT_FALSE(description.contains(QStringLiteral("Acme"))) << description.toStdString();
        ostra_ca_issuer_free(issuer);
    }
}

} // namespace
} // namespace vardun
