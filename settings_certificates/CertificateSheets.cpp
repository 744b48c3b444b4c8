#include "settings_certificates/CertificateSheets.h"

#include "foundation/alerts/Alert.h"
#include "foundation/widgets/ErrorAlert.h"
#include "foundation/widgets/SystemBeep.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vardun {

namespace {

std::function<QString()>& localeRegionSource()
{
    static std::function<QString()> source;
    return source;
}

QString localeRegion()
{
    if (localeRegionSource())
        return localeRegionSource()();
    const QLocale::Territory territory = QLocale::system().territory();
    if (territory == QLocale::AnyTerritory)
        return {};
    return QLocale::territoryToCode(territory);
}

QFrame* makeSheetDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Cancel and the confirming button, equally wide, at the trailing end.
QHBoxLayout* makeSheetButtonRow(QPushButton* cancel, QPushButton* confirm)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 20, 20, 20);
    row->addStretch(1);
    const int width = std::max({cancel->sizeHint().width(), confirm->sizeHint().width(), 80});
    for (auto* button : {cancel, confirm}) {
        button->setMinimumWidth(width);
        // Return is handled by the fields: a disabled default must beep.
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    return row;
}

// A crosshair over a filled arrowhead: "take it from where I am".
QIcon locateIcon(const QPalette& palette)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette.color(QPalette::ButtonText);
    painter.setPen(QPen(ink, 2.4, Qt::SolidLine, Qt::RoundCap));
    for (const auto& [a, b] : {std::pair {QPointF(4, 10), QPointF(4, 4)},
                               {QPointF(4, 4), QPointF(10, 4)},
                               {QPointF(22, 4), QPointF(28, 4)},
                               {QPointF(28, 4), QPointF(28, 10)},
                               {QPointF(28, 22), QPointF(28, 28)},
                               {QPointF(28, 28), QPointF(22, 28)},
                               {QPointF(10, 28), QPointF(4, 28)},
                               {QPointF(4, 28), QPointF(4, 22)}})
        painter.drawLine(a, b);
    QPainterPath arrow;
    arrow.moveTo(22, 10);
    arrow.lineTo(10, 15.5);
    arrow.lineTo(15.5, 16.5);
    arrow.lineTo(16.5, 22);
    arrow.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawPath(arrow);
    return QIcon(pixmap);
}

void showSheetError(AlertPresenter& alerts, const std::exception_ptr& error, QWidget* sheet)
{
    alerts.beginSheet(makeErrorAlert(error), sheet, [](AlertResult) {});
}

} // namespace

void CustomizeRootCertificateSheet::setLocaleRegionForTesting(std::function<QString()> region)
{
    localeRegionSource() = std::move(region);
}

CustomizeRootCertificateSheet::CustomizeRootCertificateSheet(CustomCertificate& form, AlertPresenter& alerts,
                                                             QWidget* parent)
    : QDialog(parent), form_(form), alerts_(alerts)
{
    setObjectName(QStringLiteral("CustomizeRootCertificateSheet"));
    setWindowTitle(QStringLiteral("Customize Root Certificate"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setVerticalSpacing(12);
    commonName_ = new QLineEdit(this);
    organization_ = new QLineEdit(this);
    organizationalUnit_ = new QLineEdit(this);
    country_ = new QLineEdit(this);
    organization_->setPlaceholderText(QStringLiteral("Optional"));
    organizationalUnit_->setPlaceholderText(QStringLiteral("Optional"));
    country_->setPlaceholderText(QStringLiteral("Optional"));
    commonName_->setObjectName(QStringLiteral("CommonNameField"));
    country_->setObjectName(QStringLiteral("CountryField"));
    localeButton_ = new QPushButton(this);
    localeButton_->setObjectName(QStringLiteral("LocaleButton"));
    localeButton_->setFlat(true);
    localeButton_->setIcon(locateIcon(palette()));
    localeButton_->setToolTip(QStringLiteral("Fetch the country/region code from system locale"));
    localeButton_->setAutoDefault(false);
    auto* countryRow = new QHBoxLayout;
    countryRow->addWidget(country_, 1);
    countryRow->addWidget(localeButton_);

    const std::pair<const char*, QLayoutItem*> rows[] = {{"Common Name:", nullptr},
                                                         {"Organization:", nullptr},
                                                         {"Organizational Unit:", nullptr},
                                                         {"Country or Region Code:", nullptr}};
    QWidget* fields[] = {commonName_, organization_, organizationalUnit_, nullptr};
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(QString::fromLatin1(rows[i].first), this);
        grid->addWidget(label, i, 0, Qt::AlignRight | Qt::AlignVCenter);
        if (fields[i])
            grid->addWidget(fields[i], i, 1);
        else
            grid->addLayout(countryRow, i, 1);
    }

    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    createButton_ = new QPushButton(QStringLiteral("Create"), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(grid);
    layout->addWidget(makeSheetDivider(this));
    layout->addLayout(makeSheetButtonRow(cancelButton_, createButton_));

    commonName_->setText(form_.commonName());
    organization_->setText(form_.organization());
    organizationalUnit_->setText(form_.organizationalUnit());
    showCountry();
    connect(commonName_, &QLineEdit::textEdited, this, [this](const QString& t) { form_.setCommonName(t); });
    connect(organization_, &QLineEdit::textEdited, this, [this](const QString& t) { form_.setOrganization(t); });
    connect(organizationalUnit_, &QLineEdit::textEdited, this,
            [this](const QString& t) { form_.setOrganizationalUnit(t); });
    connect(country_, &QLineEdit::editingFinished, this, [this] {
        // Only typed text is read back: the field shows two letters of a
        // longer code, which must not replace it.
        if (!country_->isModified())
            return;
        country_->setModified(false);
        commitCountry();
    });
    connect(&form_, &CustomCertificate::fieldsChanged, this, &CustomizeRootCertificateSheet::updateCreateButton);
    for (QLineEdit* field : {commonName_, organization_, organizationalUnit_, country_})
        connect(field, &QLineEdit::returnPressed, this, &CustomizeRootCertificateSheet::create);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(createButton_, &QPushButton::clicked, this, &CustomizeRootCertificateSheet::create);
    connect(localeButton_, &QPushButton::clicked, this, &CustomizeRootCertificateSheet::fillFromLocale);
    updateCreateButton();
}

void CustomizeRootCertificateSheet::commitCountry()
{
    form_.setCountryCode(parseCountryCode(country_->text()));
    showCountry();
}

void CustomizeRootCertificateSheet::showCountry()
{
    const QString shown = formatCountryCode(form_.countryCode());
    if (country_->text() != shown)
        country_->setText(shown);
}

void CustomizeRootCertificateSheet::updateCreateButton()
{
    createButton_->setEnabled(!form_.isCommonNameEmpty());
}

void CustomizeRootCertificateSheet::fillFromLocale()
{
    const QString region = localeRegion();
    // Some locales name a region by number (419, Latin America): no
    // country code to offer.
    const auto isLetter = [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    if (region.size() != 2 || !isLetter(region[0]) || !isLetter(region[1]))
        return;
    form_.setCountryCode(region);
    showCountry();
    country_->setFocus(Qt::OtherFocusReason);
}

void CustomizeRootCertificateSheet::create()
{
    if (country_->isModified()) {
        country_->setModified(false);
        commitCountry();
    }
    form_.trimFields();
    commonName_->setText(form_.commonName());
    organization_->setText(form_.organization());
    organizationalUnit_->setText(form_.organizationalUnit());
    if (form_.isCommonNameEmpty()) {
        systemBeep();
        commonName_->setFocus(Qt::OtherFocusReason);
        return;
    }
    try {
        form_.generateCertificate();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        QPointer<CustomizeRootCertificateSheet> self(this);
        const auto retry = [self] {
            if (self)
                self->create();
        };
        if (!failureOffer_ || !failureOffer_(error, retry))
            showSheetError(alerts_, error, this);
        return;
    }
    accept();
}

ImportPEMSheet::ImportPEMSheet(PEMInput& input, AlertPresenter& alerts, QWidget* parent)
    : QDialog(parent), input_(input), alerts_(alerts)
{
    setObjectName(QStringLiteral("ImportPEMSheet"));
    setWindowTitle(QStringLiteral("Import PEM"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(550);

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(std::max<qreal>(mono.pointSizeF(), 9));
    auto makeEditor = [&](const char* name) {
        auto* editor = new QPlainTextEdit(this);
        editor->setObjectName(QString::fromLatin1(name));
        editor->setFont(mono);
        editor->setFixedHeight(154);
        editor->setLineWrapMode(QPlainTextEdit::NoWrap);
        editor->setTabChangesFocus(true);
        return editor;
    };
    auto makeHeader = [&](const char* text) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
        return label;
    };
    certificateEditor_ = makeEditor("CertificateEditor");
    privateKeyEditor_ = makeEditor("PrivateKeyEditor");
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("PasswordField"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(QStringLiteral("Optional"));
    password_->setFixedWidth(300);
    auto* passwordLabel = new QLabel(QStringLiteral("Password:"), this);
    QFont medium = passwordLabel->font();
    medium.setWeight(QFont::Medium);
    passwordLabel->setFont(medium);

    auto* form = new QVBoxLayout;
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(6);
    form->addWidget(makeHeader("PEM Encoded Certificate:"));
    form->addWidget(certificateEditor_);
    form->addSpacing(12);
    form->addWidget(makeHeader("PEM Encoded Private Key:"));
    form->addWidget(privateKeyEditor_);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(passwordLabel);
    passwordRow->addWidget(password_);
    passwordRow->addStretch(1);
    form->addLayout(passwordRow);

    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    importButton_ = new QPushButton(QStringLiteral("Import"), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(form);
    layout->addWidget(makeSheetDivider(this));
    layout->addLayout(makeSheetButtonRow(cancelButton_, importButton_));

    showInput();
    connect(certificateEditor_, &QPlainTextEdit::textChanged, this,
            [this] { input_.setCertificateString(certificateEditor_->toPlainText()); });
    connect(privateKeyEditor_, &QPlainTextEdit::textChanged, this,
            [this] { input_.setPrivateKeyString(privateKeyEditor_->toPlainText()); });
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& t) { input_.setPassword(t); });
    connect(&input_, &PEMInput::fieldsChanged, this, &ImportPEMSheet::updateImportButton);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(importButton_, &QPushButton::clicked, this, &ImportPEMSheet::performImport);
    updateImportButton();
}

void ImportPEMSheet::keyPressEvent(QKeyEvent* event)
{
    // Return imports, or beeps while the texts are incomplete; the default
    // button would only do the first.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        performImport();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ImportPEMSheet::showInput()
{
    if (certificateEditor_->toPlainText() != input_.certificateString())
        certificateEditor_->setPlainText(input_.certificateString());
    if (privateKeyEditor_->toPlainText() != input_.privateKeyString())
        privateKeyEditor_->setPlainText(input_.privateKeyString());
    if (password_->text() != input_.password())
        password_->setText(input_.password());
}

void ImportPEMSheet::updateImportButton()
{
    importButton_->setEnabled(input_.isComplete());
    importButton_->setDefault(input_.isComplete());
}

void ImportPEMSheet::performImport()
{
    input_.trimLeadingWhitespace();
    showInput();
    if (!input_.isComplete()) {
        systemBeep();
        return;
    }
    try {
        input_.parseCertificate();
    } catch (...) {
        showSheetError(alerts_, std::current_exception(), this);
        return;
    }
    accept();
}

} // namespace vardun

#include "moc_CertificateSheets.cpp"
