#include "settings_certificates/CertificatesPane.h"

#include "core/services/CACertificateManager.h"
#include "foundation/alerts/Alert.h"
#include "foundation/alerts/ErrorDescription.h"
#include "foundation/widgets/FilePanel.h"
#include "settings_certificates/CertificateDetails.h"
#include "settings_certificates/CertificateIcon.h"
#include "settings_certificates/CertificateOptionsViews.h"
#include "settings_certificates/CertificateSheets.h"
#include "settings_certificates/ShareButton.h"
#include "ui_common/DesktopToolFailureAlert.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vardun {

namespace {

QString pathText(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// "~/..." for a path in the home folder.
QString shortenedHomePath(const QString& path)
{
    const QString home = QDir::homePath();
    if (path == home || path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

// The card's frame: a 1-point separator outline with 8-point corners and,
// behind the strip at its foot, a faint fill.
class CertificateCardFrame final : public QWidget {
public:
    explicit CertificateCardFrame(QWidget* parent) : QWidget(parent) {}
    QWidget* strip = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(outline, 8, 8);
        if (strip) {
            QColor fill = palette().color(QPalette::Text);
            fill.setAlphaF(0.05);
            QPainterPath stripArea;
            stripArea.addRect(QRectF(outline.left(), strip->geometry().top(), outline.width(),
                                     outline.bottom() - strip->geometry().top()));
            painter.fillPath(shape.intersected(stripArea), fill);
            QColor line = palette().color(QPalette::Text);
            line.setAlphaF(0.14);
            painter.setPen(QPen(line, 1));
            const double y = strip->geometry().top() - 0.5;
            painter.drawLine(QPointF(outline.left() + 1, y), QPointF(outline.right() - 1, y));
        }
        QColor separator = palette().color(QPalette::Text);
        separator.setAlphaF(0.18);
        painter.setPen(QPen(separator, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
};

class CertificateOutlineBox final : public QWidget {
public:
    explicit CertificateOutlineBox(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor separator = palette().color(QPalette::Text);
        separator.setAlphaF(0.18);
        painter.setPen(QPen(separator, 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

QLabel* makeSelectableLine(QWidget* parent, bool semibold)
{
    auto* label = new QLabel(QStringLiteral("-"), parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setTextFormat(Qt::PlainText);
    if (semibold) {
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
    }
    return label;
}

QWidget* makeInstructionCard(QWidget* parent, BezelGlyph glyph, QColor color, const QString& title,
                             const QString& description, const QString& address)
{
    auto* card = new QWidget(parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(0, 12, 0, 12);
    row->setSpacing(8);
    row->addWidget(new CertificateBezelIcon(glyph, color, card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new QLabel(title, card));
    auto* body = new QLabel(card);
    body->setObjectName(QStringLiteral("InstructionDescription"));
    body->setWordWrap(true);
    body->setTextFormat(Qt::RichText);
    // The address is coloured, not a link: it is typed on another device.
    const QString secondary = card->palette().color(QPalette::PlaceholderText).name();
    const QString link = card->palette().color(QPalette::Link).name();
    QString html = description.toHtmlEscaped();
    const QString escapedAddress = address.toHtmlEscaped();
    const qsizetype at = address.isEmpty() ? -1 : html.indexOf(escapedAddress);
    if (at >= 0)
        html.replace(at, escapedAddress.size(),
                     QStringLiteral("<span style=\"color:%1\">%2</span>").arg(link, escapedAddress));
    body->setText(QStringLiteral("<span style=\"color:%1\">%2</span>").arg(secondary, html));
    QFont small = body->font();
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    body->setFont(small);
    texts->addWidget(body);
    row->addLayout(texts, 1);
    return card;
}

} // namespace

CertificatesPane::CertificatesPane(CACertificateManager& manager, AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent), model_(manager), alerts_(alerts)
{
    setObjectName(QStringLiteral("CertificatesPane"));
    setFixedWidth(520);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    stack->addWidget(makeCertificateCard());
    stack->addWidget(makeInstructions());
    stack->addWidget(makeActionsRow());
    exportNote_ = new QLabel(this);
    exportNote_->setObjectName(QStringLiteral("ExportNote"));
    exportNote_->setWordWrap(true);
    exportNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    exportNote_->setForegroundRole(QPalette::PlaceholderText);
    exportNote_->hide();
    stack->addWidget(exportNote_);
    stack->addStretch(1);

    connect(&model_, &RootCertificateViewModel::certificateChanged, this, &CertificatesPane::updateCertificate);
    connect(&model_, &RootCertificateViewModel::statusChanged, this, &CertificatesPane::updateStatus);
    connect(&model_, &RootCertificateViewModel::errorChanged, this, &CertificatesPane::updateStatus);
    connect(&model_, &RootCertificateViewModel::showingErrorAlertChanged, this, &CertificatesPane::presentErrorAlert);
    connect(&model_, &RootCertificateViewModel::showingResetAlertChanged, this, &CertificatesPane::presentResetAlert);
    connect(&model_, &RootCertificateViewModel::showingKeyringAlertChanged, this,
            &CertificatesPane::presentKeyringAlert);
    connect(&model_, &RootCertificateViewModel::showingEmptyPasswordAlertChanged, this,
            &CertificatesPane::presentEmptyPasswordAlert);
    connect(&model_, &RootCertificateViewModel::exportNoteChanged, this, [this] {
        exportNote_->setText(model_.exportNote());
        exportNote_->setVisible(!model_.exportNote().isEmpty());
    });
    connect(&model_, &RootCertificateViewModel::showingCustomizeSheetChanged, this,
            &CertificatesPane::presentCustomizeSheet);
    connect(&model_, &RootCertificateViewModel::showingImportPEMSheetChanged, this,
            &CertificatesPane::presentImportPEMSheet);
    updateCertificate();
}

CertificatesPane::~CertificatesPane()
{
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    delete detailsWindow_;
}

QWidget* CertificatesPane::makeCertificateCard()
{
    auto* card = new CertificateCardFrame(this);
    card->setObjectName(QStringLiteral("CertificateCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(12, 12, 12, 12);
    top->setSpacing(10);
    icon_ = new CertificateIcon(card);
    icon_->setFolder(pathText(CACertificateManager::storageDirectory()));
    connect(icon_, &CertificateIcon::folderOpenFailed, this, &CertificatesPane::presentFolderOpenFailure);
    top->addWidget(icon_);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(6);
    name_ = makeSelectableLine(card, true);
    name_->setObjectName(QStringLiteral("CertificateName"));
    validity_ = makeSelectableLine(card, false);
    validity_->setObjectName(QStringLiteral("CertificateValidity"));
    auto* divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    lines->addWidget(name_);
    lines->addWidget(divider);
    lines->addWidget(validity_);
    top->addLayout(lines, 1);
    column->addLayout(top);

    auto* strip = new QWidget(card);
    strip->setObjectName(QStringLiteral("StatusStrip"));
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(9, 8, 8, 9);
    stripRow->setSpacing(4);
    statusSymbol_ = new CertificateStatusSymbol(strip);
    statusLabel_ = new QLabel(strip);
    statusLabel_->setObjectName(QStringLiteral("StatusLabel"));
    statusButton_ = new QPushButton(strip);
    statusButton_->setObjectName(QStringLiteral("StatusButton"));
    stripRow->addWidget(statusSymbol_);
    stripRow->addWidget(statusLabel_);
    stripRow->addStretch(1);
    stripRow->addWidget(statusButton_);
    card->strip = strip;
    column->addWidget(strip);

    trustNote_ = new QLabel(card);
    trustNote_->setObjectName(QStringLiteral("TrustNote"));
    trustNote_->setWordWrap(true);
    trustNote_->setForegroundRole(QPalette::PlaceholderText);
    trustNote_->setContentsMargins(9, 0, 8, 9);
    QFont small = trustNote_->font();
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    trustNote_->setFont(small);
    column->addWidget(trustNote_);

    connect(statusButton_, &QPushButton::clicked, this, [this] { model_.performStatusAction(); });
    return card;
}

QWidget* CertificatesPane::makeInstructions()
{
    auto* box = new CertificateOutlineBox(this);
    box->setObjectName(QStringLiteral("InstallationInstructions"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    row->addWidget(
        makeInstructionCard(box, BezelGlyph::phone, QColor(0x58, 0x56, 0xd6), QStringLiteral("Android Emulator"),
                            QStringLiteral("Drag the Certificate icon above onto the emulator to install."), QString()),
        1, Qt::AlignTop);
    auto* divider = new QFrame(box);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    row->addWidget(divider);
    const QString address = CACertificateManager::downloadAddress();
    row->addWidget(makeInstructionCard(box, BezelGlyph::wifi, QColor(0x1e, 0x7c, 0xf2),
                                       QStringLiteral("Remote Devices"),
                                       QStringLiteral("Set the HTTP Proxy to Vardun's then visit ") + address
                                           + QStringLiteral(" to download this root certificate."),
                                       address),
                   1, Qt::AlignTop);
    return box;
}

QWidget* CertificatesPane::makeActionsRow()
{
    actions_ = new QWidget(this);
    actions_->setObjectName(QStringLiteral("CertificateActions"));
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    viewButton_ = new QPushButton(QStringLiteral("View…"), actions_);
    exportButton_ = new QPushButton(QStringLiteral("Export…"), actions_);
    shareButton_ = new ShareButton(alerts_, actions_);
    resetButton_ = new QPushButton(QStringLiteral("Reset"), actions_);
    customizeButton_ = new QPushButton(QStringLiteral("Customize…"), actions_);
    importButton_ = new QPushButton(QStringLiteral("Import"), actions_);
    auto* menu = new QMenu(importButton_);
    importPEM_ = menu->addAction(QStringLiteral("PEM…"));
    importPKCS12_ = menu->addAction(QStringLiteral("PKCS#12…"));
    importButton_->setMenu(menu);
    for (QPushButton* button : {viewButton_, exportButton_, resetButton_, customizeButton_, importButton_})
        button->setAutoDefault(false);
    row->addWidget(viewButton_);
    row->addWidget(exportButton_);
    row->addWidget(shareButton_);
    row->addStretch(1);
    row->addWidget(resetButton_);
    row->addWidget(customizeButton_);
    row->addWidget(importButton_);

    connect(viewButton_, &QPushButton::clicked, this, &CertificatesPane::showDetails);
    connect(exportButton_, &QPushButton::clicked, this, &CertificatesPane::beginExport);
    connect(resetButton_, &QPushButton::clicked, this, &CertificatesPane::confirmReset);
    connect(customizeButton_, &QPushButton::clicked, this, [this] { model_.setShowingCustomizeSheet(true); });
    connect(importPEM_, &QAction::triggered, this, [this] { model_.setShowingImportPEMSheet(true); });
    connect(importPKCS12_, &QAction::triggered, this, &CertificatesPane::beginPKCS12Import);
    return actions_;
}

void CertificatesPane::updateCertificate()
{
    const auto& certificate = model_.certificate();
    name_->setText(certificate ? certificate->displayName() : QStringLiteral("-"));
    validity_->setText(certificate ? QStringLiteral("Valid until ") + certificate->expirationDateString()
                                   : QStringLiteral("-"));
    const QString file = certificate ? pathText(CACertificateManager::certificateURL()) : QString();
    icon_->setFile(file);
    shareButton_->setFile(file);
    shareButton_->setVisible(certificate != nullptr);
    viewButton_->setEnabled(certificate != nullptr);
    exportButton_->setEnabled(certificate != nullptr);
    updateStatus();
}

void CertificatesPane::updateStatus()
{
    const RootCertificateStatusInfo info = model_.statusInfo();
    // While the trust is being read there is no state to mark.
    statusSymbol_->setVisible(model_.certificate() != nullptr && !info.symbol.isEmpty());
    statusSymbol_->setPositive(info.isSymbolPositive);
    statusLabel_->setText(info.label);
    QPalette labelPalette = palette();
    if (info.isLabelError)
        labelPalette.setColor(QPalette::WindowText, QColor(0xe0, 0x3a, 0x30));
    else
        labelPalette.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    statusLabel_->setPalette(labelPalette);
    statusButton_->setVisible(info.showInstallButton);
    statusButton_->setText(info.installButtonText);
    actions_->setEnabled(!model_.loadFailed());

    const QString store = shortenedHomePath(RootCertificateViewModel::trustStoreLocation());
    const QString general = QStringLiteral("Vardun trusts its root certificate through the NSS database at %1, "
                                           "which Chromium-based browsers read.")
                                .arg(store);
    QString where;
    if (!model_.certificate() || info.symbol.isEmpty())
        where = general;
    else if (model_.trustFailure()) // why the trust cannot be read, and so what mends it
        where = *model_.trustFailure() + QLatin1Char(' ') + general;
    else if (model_.status().contains(CACertificateStatus::trusted()))
        where = QStringLiteral("Trusted in the NSS database at %1, which Chromium-based browsers read.").arg(store);
    else
        where = QStringLiteral("“%1” adds it to the NSS database at %2, which Chromium-based browsers read.")
                    .arg(info.installButtonText, store);
    trustNote_->setText(where
                        + QStringLiteral(" Firefox keeps its own certificate store: export the certificate and "
                                         "import it in Firefox's settings under Privacy & Security, Certificates."));
}

void CertificatesPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* top = window();
    if (top != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        if (top)
            top->installEventFilter(this);
    }
    model_.reloadCertificate();
}

bool CertificatesPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_) {
        // A trust changed in another program shows once the window is back.
        if (event->type() == QEvent::WindowDeactivate) {
            needsStatusUpdate_ = true;
        } else if (event->type() == QEvent::WindowActivate && needsStatusUpdate_) {
            needsStatusUpdate_ = false;
            model_.refreshStatus();
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* CertificatesPane::sheetParent()
{
    return window();
}

void CertificatesPane::showDetails()
{
    const auto& certificate = model_.certificate();
    if (!certificate)
        return;
    if (detailsWindow_)
        detailsWindow_->close();
    auto* details = new CertificateDetailsWindow(certificate->displayName(),
                                                 certificate->encode(X509EncodingFormat::der), nullptr);
    detailsWindow_ = details;
    details->show();
    details->raise();
}

void CertificatesPane::beginExport()
{
    const auto& certificate = model_.certificate();
    if (!certificate)
        return;
    auto options = std::make_shared<CertificateExportOptions>();
    FilePanelOptions panel = FilePanelOptions::saving(certificate->displayName());
    panel.folder = QDir::homePath();
    // The export is a folder that replaces one of its name.
    panel.savesFolder = true;
    panel.accessory = new CertificateExportOptionsView(options);
    QPointer<CertificatesPane> self(this);
    beginFilePanel(sheetParent(), panel, [self, options](std::optional<QString> path) {
        if (self && path && !path->isEmpty())
            self->model_.exportCertificate(path->toStdString(), *options);
    });
}

void CertificatesPane::beginPKCS12Import()
{
    auto options = std::make_shared<CertificateImportOptions>();
    FilePanelOptions panel;
    panel.mode = FilePanelOptions::Mode::open;
    panel.nameFilter = QStringLiteral("PKCS#12 Archive (*.p12 *.pfx)");
    panel.folder = QDir::homePath();
    panel.accessory = new CertificateImportOptionsView(options);
    QPointer<CertificatesPane> self(this);
    beginFilePanel(sheetParent(), panel, [self, options](std::optional<QString> path) {
        if (self && path && !path->isEmpty())
            self->model_.importPKCS12(path->toStdString(), *options);
    });
}

void CertificatesPane::confirmReset()
{
    model_.setShowingResetAlert(true);
}

void CertificatesPane::presentResetAlert()
{
    if (!model_.showingResetAlert())
        return;
    Alert alert;
    alert.messageText = QStringLiteral("Are you sure you want to reset the root certificate?");
    alert.informativeText = QStringLiteral("This will overwrite the existing one.\nYou cannot undo this action.");
    alert.buttons = {QStringLiteral("Reset"), QStringLiteral("Cancel")};
    alert.style = AlertStyle::warning;
    alert.destructiveButton = 0;
    QPointer<CertificatesPane> self(this);
    alerts_.beginSheet(alert, sheetParent(), [self](AlertResult result) {
        if (!self)
            return;
        self->model_.setShowingResetAlert(false);
        if (result.response == Alert::firstButtonReturn)
            self->model_.resetCertificate();
    });
}

// As at start-up: the keyring's own prompt is what unlocks it.
void CertificatesPane::presentKeyringAlert()
{
    if (!model_.showingKeyringAlert())
        return;
    Alert alert;
    alert.messageText = QStringLiteral("The keyring is locked");
    alert.informativeText = QStringLiteral("The passphrase for the CA private key is stored in the keyring, which is "
                                           "locked. To go on, choose Unlock Keyring, then approve the keyring's "
                                           "unlock prompt.\n\nDetails: ")
                            + model_.keyringAlertDetails();
    alert.buttons = {QStringLiteral("Unlock Keyring"), QStringLiteral("Cancel")};
    alert.style = AlertStyle::warning;
    QPointer<CertificatesPane> self(this);
    QWidget* over = customizeSheet_ && customizeSheet_->isVisible() ? customizeSheet_.data() : sheetParent();
    alerts_.beginSheet(alert, over, [self](AlertResult result) {
        if (!self)
            return;
        self->model_.setShowingKeyringAlert(false);
        if (result.response == Alert::firstButtonReturn)
            self->model_.unlockKeyring();
        else
            self->model_.cancelKeyringUnlock();
    });
}

void CertificatesPane::presentErrorAlert()
{
    if (!model_.showingErrorAlert() || !model_.error())
        return;
    Alert alert;
    alert.messageText = QStringLiteral("Error");
    alert.informativeText = errorDescription(model_.error());
    alert.buttons = {QStringLiteral("OK")};
    QPointer<CertificatesPane> self(this);
    alerts_.beginSheet(alert, sheetParent(), [self](AlertResult) {
        if (self)
            self->model_.setShowingErrorAlert(false);
    });
}

void CertificatesPane::presentEmptyPasswordAlert()
{
    if (!model_.showingEmptyPasswordAlert())
        return;
    Alert alert;
    alert.messageText = QStringLiteral("No password detected");
    alert.informativeText = QStringLiteral(
        "You may not be able to import the PKCS#12 archive with an empty password into some certificate stores.");
    alert.buttons = {QStringLiteral("OK")};
    alert.style = AlertStyle::warning;
    QPointer<CertificatesPane> self(this);
    alerts_.beginSheet(alert, sheetParent(), [self](AlertResult) {
        if (self)
            self->model_.setShowingEmptyPasswordAlert(false);
    });
}

void CertificatesPane::presentFolderOpenFailure(const QString& folder, const platform::DesktopToolFailure& failure)
{
    alerts_.beginSheet(folderOpenFailureAlert(folder, failure), sheetParent(), [](AlertResult) {});
}

void CertificatesPane::presentCustomizeSheet()
{
    if (!model_.showingCustomizeSheet() || customizeSheet_)
        return;
    auto* sheet = new CustomizeRootCertificateSheet(model_.customCertificate(), alerts_, sheetParent());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    customizeSheet_ = sheet;
    // Its CA's passphrase goes to the keyring: locked, it is offered the
    // keyring's unlock, over the sheet, and Create goes on once unlocked.
    sheet->setFailureOffer([this](std::exception_ptr error, std::function<void()> retry) {
        return model_.askForKeyringIfLocked(std::move(error), std::move(retry));
    });
    connect(sheet, &QDialog::finished, this, [this](int) {
        model_.setShowingCustomizeSheet(false);
        model_.customizeSheetDismissed();
    });
    sheet->open();
}

void CertificatesPane::presentImportPEMSheet()
{
    if (!model_.showingImportPEMSheet() || importPEMSheet_)
        return;
    auto* sheet = new ImportPEMSheet(model_.pemInput(), alerts_, sheetParent());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    importPEMSheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this](int) {
        model_.setShowingImportPEMSheet(false);
        model_.importPEMSheetDismissed();
    });
    sheet->open();
}

} // namespace vardun

#include "moc_CertificatesPane.cpp"
