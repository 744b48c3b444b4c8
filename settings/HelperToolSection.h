#pragma once

#include "settings/model/HelperToolSectionModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QMessageBox;
class QPushButton;

namespace vardun {

// The alert an action of the helper tool's row left to show (none for
// none): its title as the text, what went wrong beneath it, "Enable"
// (object name "enableHelperTool") for the approval, and "OK".
std::unique_ptr<QMessageBox> makeHelperAlertBox(QWidget* section, const HelperToolAlert& alert);

// The General pane's row for the helper tool: its status as an icon and a
// word, the one action that fits it, and what the helper is for.
class HelperToolSection : public QWidget {
    Q_OBJECT
public:
    // Shows what an action left to tell; true when the user chose the
    // approval alert's "Enable".
    using ShowAlert = std::function<bool(QWidget* section, const HelperToolAlert& alert)>;

    HelperToolSection(platform::PrivilegedHelperTool& tool, HelperStatusMonitor& monitor, QWidget* parent = nullptr);

    HelperToolSectionModel& model() { return model_; }
    void setShowAlertForTesting(ShowAlert showAlert) { showAlert_ = std::move(showAlert); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void performAction();
    void updateRow();

    HelperToolSectionModel model_;
    ShowAlert showAlert_;
    QPointer<QWidget> watchedWindow_;
    QLabel* icon_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* button_ = nullptr;
};

} // namespace vardun
