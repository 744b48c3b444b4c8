#pragma once

#include "foundation/alerts/Alert.h"
#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/SystemBeep.h"
#include "tests/settings_certificates/model/CertificateTestSupport.h"

#include <QApplication>

namespace vardun::testing {

// Records every alert and answers it with the button the test chose.
class RecordedCertificateAlerts final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        shown.push_back(alert);
        return answer;
    }
    std::vector<Alert> shown;
    int answer = Alert::firstButtonReturn;
};

// Answers each file panel with `answer`, after `whileOpen` ran.
struct AnsweredCertificatePanels {
    AnsweredCertificatePanels()
    {
        setFilePanelRunnerForTesting([this](QWidget*, const FilePanelOptions& options, FilePanelCompletion done) {
            opened.push_back(options);
            std::unique_ptr<QWidget> accessory(options.accessory);
            if (whileOpen)
                whileOpen(accessory.get());
            done(answer);
        });
    }
    ~AnsweredCertificatePanels() { setFilePanelRunnerForTesting(nullptr); }

    std::optional<QString> answer;
    std::function<void(QWidget* accessory)> whileOpen;
    std::vector<FilePanelOptions> opened;
};

class CertificateWidgetFixture : public CertificateFixture {
protected:
    void SetUp() override
    {
        CertificateFixture::SetUp();
        setSystemBeepForTesting([this] { ++beeps; });
    }
    void TearDown() override
    {
        setSystemBeepForTesting(nullptr);
        CertificateFixture::TearDown();
    }

    // Handed to the panes and sheets the tests make.
    RecordedCertificateAlerts alerts;
    int beeps = 0;
};

} // namespace vardun::testing
