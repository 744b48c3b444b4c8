// Shows the certificates pane in a window of its own, in the light or dark
// look, optionally with one of its sheets or windows open:
//   vardun_certificates_preview [--dark] [--trusted]
//       [--open customize|pem|export|pkcs12|details|reset]
// It makes the root CA of the home it runs in when there is none, as the
// application does at start, and quits on SIGTERM.

#include "core/services/CACertificateManager.h"
#include "core/services/CACertificateStorageRepair.h"
#include "foundation/alerts/Alert.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "platform/TerminationSignals.h"
#include "settings_certificates/CertificateSheets.h"
#include "settings_certificates/CertificatesPane.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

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

} // namespace

int main(int argc, char** argv)
{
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
