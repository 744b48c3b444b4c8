// Shows the certificates pane in a window of its own, in the light or dark
// look, optionally with one of its sheets or windows open:
//   vardun_certificates_preview --scratch-home DIR [--dark] [--trusted]
//       [--open customize|pem|export|pkcs12|details|reset]
// It makes the root CA of the home it runs in when there is none, as the
// application does at start, may trust it or reset it, and quits on
// SIGTERM: it runs only when $HOME and the XDG folders lie in DIR, a
// scratch folder that is not the account's home, and the session bus is
// "disabled:" or one of DIR.

#include "core/services/CACertificateManager.h"
#include "core/services/CACertificateStorageRepair.h"
#include "foundation/alerts/Alert.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "platform/TerminationSignals.h"
#include "settings_certificates/CertificateSheets.h"
#include "settings_certificates/CertificatesPane.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include <pwd.h>
#include <unistd.h>

using namespace vardun;

namespace {

// Alerts as message boxes, as the application shows them.
class PreviewAlerts final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        QMessageBox box;
        fill(box, alert);
        box.exec();
        return Alert::firstButtonReturn + std::max<qsizetype>(0, box.buttons().indexOf(box.clickedButton()));
    }
    void beginSheet(const Alert& alert, QObject* window, std::function<void(AlertResult)> completion) override
    {
        auto* box = new QMessageBox(qobject_cast<QWidget*>(window));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        fill(*box, alert);
        QObject::connect(box, &QMessageBox::finished, box, [box, completion](int) {
            completion({Alert::firstButtonReturn
                            + static_cast<int>(std::max<qsizetype>(0, box->buttons().indexOf(box->clickedButton()))),
                        false});
        });
        box->open();
    }

private:
    static void fill(QMessageBox& box, const Alert& alert)
    {
        box.setIcon(alert.style == AlertStyle::critical ? QMessageBox::Critical : QMessageBox::Warning);
        box.setText(alert.messageText);
        box.setInformativeText(alert.informativeText);
        for (int i = 0; i < alert.buttons.size(); ++i)
            box.addButton(alert.buttons.at(i),
                          i == alert.destructiveButton ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    }
};

// Where `path` is, links resolved as far as it exists; empty for none.
QString resolvedFolder(const QString& path)
{
    if (path.isEmpty())
        return {};
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        rest = QLatin1Char('/') + QFileInfo(existing).fileName() + rest;
        existing = QFileInfo(existing).path();
    }
    const QString resolved = QFileInfo(existing).canonicalFilePath();
    return resolved == QLatin1String("/") && !rest.isEmpty() ? rest : resolved + rest;
}

bool isWithin(const QString& path, const QString& folder)
{
    return !path.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

// Why the preview must not run here, or nothing: it writes the CA, the
// keyring's passphrase and the NSS database of the home it is given.
QString refusal(int argc, char** argv)
{
    QString scratch;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--scratch-home") == 0 && QFileInfo(QString::fromLocal8Bit(argv[i + 1])).isDir())
            scratch = resolvedFolder(QString::fromLocal8Bit(argv[i + 1]));
    }
    if (scratch.isEmpty())
        return QStringLiteral("needs --scratch-home DIR, an existing scratch folder that holds $HOME");
    const struct passwd* account = ::getpwuid(::getuid());
    const QString accountHome = account ? resolvedFolder(QString::fromLocal8Bit(account->pw_dir)) : QString();
    if (scratch == QLatin1String("/") || isWithin(accountHome, scratch))
        return QStringLiteral("--scratch-home must not hold the account's home");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QByteArray value = qgetenv(name);
        if ((qstrcmp(name, "HOME") == 0 || !value.isEmpty())
            && !isWithin(resolvedFolder(QString::fromLocal8Bit(value)), scratch))
            return QStringLiteral("$%1 is not in the scratch home").arg(QLatin1String(name));
    }
    // The keyring holds the application's own passphrase: only a bus of the
    // scratch home, or none, may be reached (unset, the user's bus could be
    // found through the display).
    const QString bus = QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    if (!bus.startsWith(QLatin1String("disabled:")) && !bus.contains(scratch))
        return QStringLiteral("$DBUS_SESSION_BUS_ADDRESS is not a bus of the scratch home (or disabled:)");
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    if (const QString why = refusal(argc, argv); !why.isEmpty()) {
        std::fprintf(stderr, "vardun_certificates_preview: %s\n", qPrintable(why));
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vardun"));
    platform::quitOnTerminationSignals(app);
    PreviewAlerts alerts;
    AlertPresenter::setShared(&alerts);
    const QStringList arguments = app.arguments();
    applyAppearance(arguments.contains(QStringLiteral("--dark")) ? Appearances::dark : Appearances::light);
    const qsizetype openAt = arguments.indexOf(QStringLiteral("--open"));
    const QString open = openAt >= 0 && openAt + 1 < arguments.size() ? arguments.at(openAt + 1) : QString();

    auto& manager = CACertificateManager::shared();
    CACertificateStorageRepair::repairIfNeeded(manager);
    if (arguments.contains(QStringLiteral("--trusted")))
        manager.installCertificate(*manager.currentCertificate());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Certificates"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new CertificatesPane(manager, &window);
    layout->addWidget(pane);
    window.move(40, 40);
    window.show();

    QTimer::singleShot(600, pane, [pane, open] {
        auto& model = pane->viewModel();
        if (open == QLatin1String("customize")) {
            model.customCertificate().setCommonName(QStringLiteral("Team Proxy CA"));
            model.customCertificate().setOrganization(QStringLiteral("Example Team"));
            model.setShowingCustomizeSheet(true);
            if (auto* sheet = pane->customizeSheet()) {
                sheet->commonNameField()->setText(model.customCertificate().commonName());
                sheet->organizationField()->setText(model.customCertificate().organization());
                sheet->countryField()->setText(QStringLiteral("DE"));
            }
        } else if (open == QLatin1String("pem")) {
            model.pemInput().setCertificateString(
                QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIDazCCAlOgAwIBAgIU..."));
            model.setShowingImportPEMSheet(true);
        } else if (open == QLatin1String("export")) {
            pane->beginExport();
        } else if (open == QLatin1String("pkcs12")) {
            pane->beginPKCS12Import();
        } else if (open == QLatin1String("details")) {
            pane->showDetails();
            if (pane->detailsWindow())
                pane->detailsWindow()->move(200, 60);
        } else if (open == QLatin1String("reset")) {
            pane->confirmReset();
        }
    });
    const int status = app.exec();
    AlertPresenter::setShared(nullptr);
    return status;
}
