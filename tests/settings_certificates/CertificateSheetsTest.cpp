#include "settings_certificates/CertificateOptionsViews.h"
#include "settings_certificates/CertificateSheets.h"
#include "tests/settings_certificates/CertificatesWidgetTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace vardun {
namespace {

using testing::CertificateWidgetFixture;
using testing::fileBytes;
using testing::makeOpensslPair;
using testing::shellQuoted;
using testing::runCommand;

class CustomizeSheetTest : public CertificateWidgetFixture {
protected:
    void TearDown() override
    {
        CustomizeRootCertificateSheet::setLocaleRegionForTesting(nullptr);
        CertificateWidgetFixture::TearDown();
    }

    // Types into a field as the user does.
    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    CustomCertificate form {manager};
};

TEST_F(CustomizeSheetTest, CreateNeedsACommonNameAndReturnBeepsWithoutOne)
{
    CustomizeRootCertificateSheet sheet(form, alerts);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    const struct {
        const char* typed;
        bool enabled;
    } cases[] = {{"", false}, {"   ", false}, {"\t", false}, {"Team CA", true}, {" x ", true}};
    for (const auto& c : cases) {
        sheet.commonNameField()->clear();
        form.setCommonName(QString());
        typeInto(sheet.commonNameField(), QString::fromLatin1(c.typed));
        EXPECT_EQ(sheet.createButton()->isEnabled(), c.enabled) << '"' << c.typed << '"';
    }

    typeInto(sheet.commonNameField(), QStringLiteral("   "));
    sheet.organizationField()->setFocus();
    QTest::keyClick(sheet.organizationField(), Qt::Key_Return);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(sheet.commonNameField()->hasFocus() || QApplication::focusWidget() == sheet.commonNameField());
    EXPECT_EQ(sheet.commonNameField()->text(), QString()) << "the field holds the trimmed text";
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_FALSE(form.certificate());
}

TEST_F(CustomizeSheetTest, TheCountryFieldKeepsLettersAndShowsTwo)
{
    CustomizeRootCertificateSheet sheet(form, alerts);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    const struct {
        const char* typed;
        const char* stored;
        const char* shown;
    } cases[] = {{"de", "de", "DE"}, {"d-e 1", "de", "DE"}, {"usa", "usa", "US"}, {"42", "", ""}, {"u", "u", "U"}};
    for (const auto& c : cases) {
        typeInto(sheet.countryField(), QString::fromLatin1(c.typed));
        sheet.commonNameField()->setFocus(); // the field commits as it loses focus
        QApplication::processEvents();
        EXPECT_EQ(form.countryCode(), QLatin1String(c.stored)) << c.typed;
        EXPECT_EQ(sheet.countryField()->text(), QLatin1String(c.shown)) << c.typed;
    }

    const struct {
        const char* region;
        const char* stored;
        const char* shown;
    } regions[] = {{"US", "US", "US"}, {"419", "US", "US"}, {"", "US", "US"}, {"USA", "US", "US"}, {"gb", "gb", "GB"}};
    for (const auto& r : regions) {
        CustomizeRootCertificateSheet::setLocaleRegionForTesting([&] { return QString::fromLatin1(r.region); });
        sheet.commonNameField()->setFocus();
        sheet.localeButton()->click();
        EXPECT_EQ(form.countryCode(), QLatin1String(r.stored)) << r.region;
        EXPECT_EQ(sheet.countryField()->text(), QLatin1String(r.shown)) << r.region;
    }
}

TEST_F(CustomizeSheetTest, CreateTrimsAndClosesOrShowsTheRefusalAndStays)
{
    {
        CustomizeRootCertificateSheet sheet(form, alerts);
        sheet.show();
        typeInto(sheet.commonNameField(), QStringLiteral("  Team CA "));
        typeInto(sheet.countryField(), QStringLiteral("usa"));
        sheet.commonNameField()->setFocus();
        QApplication::processEvents();
        sheet.createButton()->click();
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("The country or region code is not valid."));
        EXPECT_TRUE(alerts.shown[0].informativeText.contains(QStringLiteral("usa"), Qt::CaseInsensitive));
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(form.commonName(), QStringLiteral("Team CA"));
        EXPECT_FALSE(std::filesystem::exists(CACertificateManager::certificateURL()));
    }
    CustomizeRootCertificateSheet sheet(form, alerts);
    sheet.show();
    typeInto(sheet.countryField(), QStringLiteral("fr"));
    typeInto(sheet.organizationField(), QStringLiteral(" Acme\t"));
    QTest::keyClick(sheet.organizationField(), Qt::Key_Return);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    ASSERT_TRUE(form.certificate());
    const auto subject = runCommand("openssl x509 -noout -subject -nameopt RFC2253 -in "
                                    + shellQuoted(CACertificateManager::certificateURL()));
    EXPECT_NE(subject.output.find("CN=Team CA"), std::string::npos) << subject.output;
    EXPECT_NE(subject.output.find("O=Acme,"), std::string::npos) << subject.output;
    EXPECT_NE(subject.output.find("C=FR"), std::string::npos) << subject.output;
}

using ImportPEMSheetTest = CertificateWidgetFixture;

TEST_F(ImportPEMSheetTest, ImportNeedsBothTextsAndReturnBeepsWithoutThem)
{
    PEMInput input;
    ImportPEMSheet sheet(input, alerts);
    sheet.show();
    const struct {
        const char* certificate;
        const char* key;
        bool enabled;
    } cases[] = {{"", "", false}, {"x", "", false}, {"x", " \n ", false}, {"\n", "y", false}, {"x", "y", true}};
    for (const auto& c : cases) {
        sheet.certificateEditor()->setPlainText(QLatin1String(c.certificate));
        sheet.privateKeyEditor()->setPlainText(QLatin1String(c.key));
        EXPECT_EQ(sheet.importButton()->isEnabled(), c.enabled) << c.certificate << "|" << c.key;
        EXPECT_EQ(sheet.importButton()->isDefault(), c.enabled);
    }
    sheet.privateKeyEditor()->setPlainText(QStringLiteral("  \n"));
    QTest::keyClick(sheet.passwordField(), Qt::Key_Return);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

TEST_F(ImportPEMSheetTest, RefusalsShowInTheSheetAndAGoodPairCloses)
{
    const auto root = scratch.path() / "pem";
    makeOpensslPair(root / "noski", "/CN=No\\ SKI",
                    "-addext basicConstraints=critical,CA:TRUE -addext subjectKeyIdentifier=none");
    makeOpensslPair(root / "ca", "/CN=Good\\ CA", "-addext basicConstraints=critical,CA:TRUE");
    ASSERT_EQ(runCommand("openssl pkey -aes256 -passout pass:sesame -in " + shellQuoted(root / "ca" / "key.pem")
                         + " -out " + shellQuoted(root / "ca" / "encrypted.pem"))
                  .status,
              0);

    PEMInput input;
    ImportPEMSheet sheet(input, alerts);
    sheet.show();
    sheet.certificateEditor()->setPlainText(QStringLiteral("\n\n  ")
                                            + QString::fromUtf8(fileBytes(root / "noski" / "cert.pem")));
    sheet.privateKeyEditor()->setPlainText(QString::fromUtf8(fileBytes(root / "noski" / "key.pem")));
    sheet.importButton()->click();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Subject Key Identifier not found"));
    EXPECT_EQ(alerts.shown[0].informativeText,
              QStringLiteral("Subject Key Identifier is required for certificate lookup in the certificate store."));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.certificateEditor()->toPlainText().startsWith(QStringLiteral("-----BEGIN")))
        << "the leading blank lines are gone";
    EXPECT_FALSE(input.certificate());

    sheet.certificateEditor()->setPlainText(QString::fromUtf8(fileBytes(root / "ca" / "cert.pem")));
    sheet.privateKeyEditor()->setPlainText(QString::fromUtf8(fileBytes(root / "ca" / "encrypted.pem")));
    QTest::keyClicks(sheet.passwordField(), QStringLiteral("wrong"));
    QTest::keyClick(sheet.passwordField(), Qt::Key_Return);
    EXPECT_EQ(alerts.shown.size(), 2u) << "a wrong passphrase is refused";
    EXPECT_TRUE(sheet.isVisible());

    sheet.passwordField()->clear();
    QTest::keyClicks(sheet.passwordField(), QStringLiteral("sesame"));
    QTest::keyClick(sheet.passwordField(), Qt::Key_Return);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    ASSERT_TRUE(input.certificate());
    EXPECT_TRUE(input.certificate()->displayName().contains(QStringLiteral("Good CA")));
}

TEST(CertificateOptionsViewsTest, PanelsStartEmptyAndWriteTheirChoices)
{
    auto exportOptions = std::make_shared<CertificateExportOptions>();
    CertificateExportOptionsView exportView(exportOptions);
    EXPECT_EQ(exportView.formatPicker()->currentText(), QStringLiteral("Binary (.der)"));
    EXPECT_EQ(exportView.passwordField()->text(), QString());
    EXPECT_EQ(exportView.passwordField()->placeholderText(), QStringLiteral("Optional"));
    EXPECT_EQ(exportView.passwordField()->echoMode(), QLineEdit::Password);
    const auto* note = exportView.findChild<QLabel*>(QStringLiteral("PasswordNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("The password is used to encrypt the private key or\nthe entire archive if "
                                           "you choose the .p12 format."));
    const struct {
        int index;
        CertificateSaveFormat format;
    } picks[] = {{1, CertificateSaveFormat::pem}, {2, CertificateSaveFormat::p12}, {0, CertificateSaveFormat::der}};
    for (const auto& p : picks) {
        exportView.formatPicker()->setCurrentIndex(p.index);
        EXPECT_EQ(exportOptions->saveFormat, p.format);
    }
    QTest::keyClicks(exportView.passwordField(), QStringLiteral("pw"));
    EXPECT_EQ(exportOptions->password, QStringLiteral("pw"));

    auto importOptions = std::make_shared<CertificateImportOptions>();
    CertificateImportOptionsView importView(importOptions);
    EXPECT_EQ(importView.passwordField()->placeholderText(), QStringLiteral("Optional"));
    EXPECT_EQ(importView.passwordField()->width(), 300);
    QTest::keyClicks(importView.passwordField(), QStringLiteral("open"));
    EXPECT_EQ(importOptions->password, QStringLiteral("open"));
}

} // namespace
} // namespace vardun
