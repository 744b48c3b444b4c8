#include "settings_certificates/CertificateOptionsViews.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace vardun {

namespace {

QLineEdit* makeOptionsPasswordField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("PasswordField"));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(QStringLiteral("Optional"));
    return field;
}

// The form inset by 10 on every side at its ideal size, centred in the
// width the panel gives.
void centreOptionsForm(QWidget* owner, QWidget* form)
{
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(10, 10, 10, 10);
    row->addStretch(1);
    row->addWidget(form);
    row->addStretch(1);
}

} // namespace

CertificateExportOptionsView::CertificateExportOptionsView(std::shared_ptr<CertificateExportOptions> options,
                                                           QWidget* parent)
    : QWidget(parent), options_(std::move(options))
{
    setObjectName(QStringLiteral("CertificateExportOptionsView"));
    auto* form = new QWidget(this);
    auto* layout = new QFormLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    formatPicker_ = new QComboBox(form);
    formatPicker_->setObjectName(QStringLiteral("FormatPicker"));
    for (auto format : {CertificateSaveFormat::der, CertificateSaveFormat::pem, CertificateSaveFormat::p12})
        formatPicker_->addItem(pickerLabel(format), rawValue(format));
    formatPicker_->setCurrentIndex(formatPicker_->findData(rawValue(options_->saveFormat)));
    layout->addRow(QStringLiteral("File Format:"), formatPicker_);
    passwordField_ = makeOptionsPasswordField(form);
    passwordField_->setText(options_->password);
    layout->addRow(QStringLiteral("Password:"), passwordField_);
    auto* note = new QLabel(
        QStringLiteral("The password is used to encrypt the private key or\nthe entire archive if you choose the "
                       ".p12 format."),
        form);
    note->setObjectName(QStringLiteral("PasswordNote"));
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    note->setFont(small);
    note->setForegroundRole(QPalette::PlaceholderText);
    layout->addRow(QString(), note);
    centreOptionsForm(this, form);

    connect(formatPicker_, &QComboBox::currentIndexChanged, this, [this](int) {
        if (auto format = certificateSaveFormat(formatPicker_->currentData().toString()))
            options_->saveFormat = *format;
    });
    connect(passwordField_, &QLineEdit::textChanged, this, [this](const QString& text) { options_->password = text; });
}

CertificateImportOptionsView::CertificateImportOptionsView(std::shared_ptr<CertificateImportOptions> options,
                                                           QWidget* parent)
    : QWidget(parent), options_(std::move(options))
{
    setObjectName(QStringLiteral("CertificateImportOptionsView"));
    auto* form = new QWidget(this);
    auto* layout = new QFormLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    passwordField_ = makeOptionsPasswordField(form);
    passwordField_->setFixedWidth(300);
    passwordField_->setText(options_->password);
    layout->addRow(QStringLiteral("Password:"), passwordField_);
    centreOptionsForm(this, form);
    connect(passwordField_, &QLineEdit::textChanged, this, [this](const QString& text) { options_->password = text; });
}

} // namespace vardun

#include "moc_CertificateOptionsViews.cpp"
