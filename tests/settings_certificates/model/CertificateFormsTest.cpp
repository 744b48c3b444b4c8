#include "settings_certificates/model/CertificateForms.h"

#include "core/handles/EngineError.h"
#include "foundation/alerts/ErrorDescription.h"
#include "tests/settings_certificates/model/CertificateTestSupport.h"

namespace vardun {
namespace {

using testing::CertificateFixture;
using testing::fileBytes;
using testing::makeOpensslPair;
using testing::shellQuoted;
using testing::runCommand;

TEST(CertificateSaveFormatTest, RawValuesLabelsAndUnknownTexts)
{
    const struct {
        CertificateSaveFormat format;
        const char* raw;
        const char* label;
    } cases[] = {
        {CertificateSaveFormat::der, "der", "Binary (.der)"},
        {CertificateSaveFormat::pem, "pem", "Text (.pem)"},
        {CertificateSaveFormat::p12, "p12", "PKCS#12 Archive (.p12)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.format), QLatin1String(c.raw));
        EXPECT_EQ(certificateSaveFormat(QLatin1String(c.raw)), c.format);
        EXPECT_EQ(pickerLabel(c.format), QLatin1String(c.label));
    }
    for (const char* raw : {"", "DER", "pfx", "p12 ", "crt"})
        EXPECT_FALSE(certificateSaveFormat(QLatin1String(raw))) << raw;
}

TEST(CountryCodeTest, ParsedToAsciiLettersShownAsTwoUpperCaseOnes)
{
    const struct {
        const char* typed;
        const char* stored;
        const char* shown;
    } cases[] = {
        {"de", "de", "DE"}, {"d-e 1", "de", "DE"}, {"usa", "usa", "US"},     {"u", "u", "U"},
        {"", "", ""},       {"42", "", ""},        {"\u00e9\u00e8", "", ""}, {" Ch ", "Ch", "CH"},
    };
    for (const auto& c : cases) {
        const QString stored = parseCountryCode(QString::fromUtf8(c.typed));
        EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << c.typed;
        EXPECT_EQ(formatCountryCode(stored), QString::fromUtf8(c.shown)) << c.typed;
    }
}

TEST(CountryCodeTest, GeneratedCodeIsTwoLettersUpperCasedOrRefused)
{
    const struct {
        const char* code;
        const char* normalized; // null: refused
    } cases[] = {
        {"", ""},         {"de", "DE"},     {"Us", "US"},    {"NO", "NO"},         {"d", nullptr},
        {"usa", nullptr}, {"419", nullptr}, {"d1", nullptr}, {"\u00e9s", nullptr},
    };
    for (const auto& c : cases) {
        if (c.normalized) {
            EXPECT_EQ(CustomCertificate::normalizedCountryCode(QString::fromUtf8(c.code)), QLatin1String(c.normalized));
        } else {
            EXPECT_THROW(CustomCertificate::normalizedCountryCode(QString::fromUtf8(c.code)), DomainError) << c.code;
        }
    }
}

using CustomCertificateTest = CertificateFixture;

TEST_F(CustomCertificateTest, TrimmedFieldsMakeTheSubjectOpensslReads)
{
    CustomCertificate form(manager);
    form.setCommonName(QStringLiteral("  \n "));
    EXPECT_TRUE(form.isCommonNameEmpty());
    form.setCommonName(QStringLiteral("  Team CA\n"));
    form.setOrganization(QStringLiteral("\tAcme  "));
    form.setOrganizationalUnit(QString());
    form.setCountryCode(QStringLiteral(" de "));
    EXPECT_FALSE(form.isCommonNameEmpty());
    form.trimFields();
    EXPECT_EQ(form.commonName(), QStringLiteral("Team CA"));
    EXPECT_EQ(form.organization(), QStringLiteral("Acme"));
    EXPECT_EQ(form.countryCode(), QStringLiteral("de"));

    form.generateCertificate();
    ASSERT_TRUE(form.certificate());
    const auto subject = runCommand("openssl x509 -noout -subject -nameopt RFC2253 -in "
                                    + shellQuoted(CACertificateManager::certificateURL()));
    ASSERT_EQ(subject.status, 0);
    EXPECT_NE(subject.output.find("CN=Team CA"), std::string::npos) << subject.output;
    EXPECT_NE(subject.output.find("O=Acme"), std::string::npos) << subject.output;
    EXPECT_NE(subject.output.find("C=DE"), std::string::npos) << subject.output;
    EXPECT_EQ(subject.output.find("OU="), std::string::npos) << "an empty unit is left out: " << subject.output;

    form.clear();
    EXPECT_TRUE(form.commonName().isEmpty());
    EXPECT_FALSE(form.certificate());
}

TEST_F(CustomCertificateTest, ABadCountryCodeStoresNothing)
{
    CustomCertificate form(manager);
    form.setCommonName(QStringLiteral("Team CA"));
    form.setCountryCode(QStringLiteral("419"));
    EXPECT_THROW(form.generateCertificate(), DomainError);
    EXPECT_FALSE(form.certificate());
    EXPECT_FALSE(std::filesystem::exists(CACertificateManager::certificateURL()));
}

using PEMInputTest = CertificateFixture;

TEST_F(PEMInputTest, CompletenessIgnoresWhitespaceAndThePassword)
{
    const struct {
        const char* certificate;
        const char* key;
        bool complete;
    } cases[] = {
        {"", "", false},       {"x", "", false},    {"", "x", false},
        {"x", " \n\t", false}, {" \n", "x", false}, {"x", "y", true},
    };
    for (const auto& c : cases) {
        PEMInput input;
        input.setCertificateString(QLatin1String(c.certificate));
        input.setPrivateKeyString(QLatin1String(c.key));
        input.setPassword(QStringLiteral("pw"));
        EXPECT_EQ(input.isComplete(), c.complete) << c.certificate << "|" << c.key;
    }
}

// Each pair made by openssl; what parsing it gives.
TEST_F(PEMInputTest, PairsAreAcceptedOnlyAsUsableCAs)
{
    const auto root = scratch.path() / "pairs";
    makeOpensslPair(root / "ca", "/CN=Imported\\ CA", "-addext basicConstraints=critical,CA:TRUE");
    makeOpensslPair(root / "other", "/CN=Other\\ CA", "-addext basicConstraints=critical,CA:TRUE");
    makeOpensslPair(root / "leaf", "/CN=leaf.test", "-addext basicConstraints=critical,CA:FALSE");
    makeOpensslPair(root / "noski", "/CN=No\\ SKI",
                    "-addext basicConstraints=critical,CA:TRUE -addext subjectKeyIdentifier=none");
    ASSERT_EQ(runCommand("openssl pkey -aes256 -passout pass:sesame -in " + shellQuoted(root / "ca" / "key.pem")
                         + " -out " + shellQuoted(root / "ca" / "encrypted.pem"))
                  .status,
              0);

    enum class Outcome { accepted, refused, missingIdentifier };
    const struct {
        const char* name;
        std::filesystem::path certificate;
        std::filesystem::path key;
        const char* password;
        const char* prefix; // before both texts
        Outcome outcome;
        const char* reason; // in the refusal's text
    } cases[] = {
        {"plain pair", root / "ca" / "cert.pem", root / "ca" / "key.pem", "", "", Outcome::accepted, ""},
        {"leading blank lines", root / "ca" / "cert.pem", root / "ca" / "key.pem", "", "\n\n  \t", Outcome::accepted,
         ""},
        {"encrypted key", root / "ca" / "cert.pem", root / "ca" / "encrypted.pem", "sesame", "", Outcome::accepted, ""},
        {"wrong passphrase", root / "ca" / "cert.pem", root / "ca" / "encrypted.pem", "open", "", Outcome::refused, ""},
        {"another CA's key", root / "ca" / "cert.pem", root / "other" / "key.pem", "", "", Outcome::refused,
         "The private key does not belong to the certificate."},
        {"not a CA", root / "leaf" / "cert.pem", root / "leaf" / "key.pem", "", "", Outcome::refused,
         "not a certificate authority: its basic constraints"},
        {"no key identifier", root / "noski" / "cert.pem", root / "noski" / "key.pem", "", "",
         Outcome::missingIdentifier, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PEMInput input;
        input.setCertificateString(QString::fromLatin1(c.prefix) + QString::fromUtf8(fileBytes(c.certificate)));
        input.setPrivateKeyString(QString::fromLatin1(c.prefix) + QString::fromUtf8(fileBytes(c.key)));
        input.setPassword(QLatin1String(c.password));
        input.trimLeadingWhitespace();
        EXPECT_TRUE(input.certificateString().startsWith(QStringLiteral("-----BEGIN")));
        switch (c.outcome) {
        case Outcome::accepted:
            input.parseCertificate();
            ASSERT_TRUE(input.certificate());
            EXPECT_TRUE(input.certificate()->hasPrivateKey());
            break;
        case Outcome::refused:
            try {
                input.parseCertificate();
                ADD_FAILURE() << "accepted";
            } catch (...) {
                const QString text = errorDescription(std::current_exception());
                EXPECT_TRUE(text.contains(QLatin1String(c.reason))) << text.toStdString();
            }
            EXPECT_FALSE(input.certificate());
            break;
        case Outcome::missingIdentifier:
            try {
                input.parseCertificate();
                ADD_FAILURE() << "accepted";
            } catch (const DomainError& e) {
                EXPECT_EQ(e.localizedDescription(), QStringLiteral("Subject Key Identifier not found"));
                EXPECT_EQ(e.localizedFailureReason(),
                          QStringLiteral(
                              "Subject Key Identifier is required for certificate lookup in the certificate store."));
                EXPECT_EQ(e.domain(), "OstraErrorDomain");
            }
            EXPECT_FALSE(input.certificate());
            break;
        }
    }
}

TEST_F(PEMInputTest, OnlyLeadingWhitespaceIsRemovedAndClearEmptiesAll)
{
    PEMInput input;
    input.setCertificateString(QStringLiteral(" \n A \n"));
    input.setPrivateKeyString(QStringLiteral("\tB  "));
    input.setPassword(QStringLiteral("p"));
    input.trimLeadingWhitespace();
    EXPECT_EQ(input.certificateString(), QStringLiteral("A \n"));
    EXPECT_EQ(input.privateKeyString(), QStringLiteral("B  "));
    input.clear();
    EXPECT_TRUE(input.certificateString().isEmpty() && input.privateKeyString().isEmpty()
                && input.password().isEmpty());
}

} // namespace
} // namespace vardun
