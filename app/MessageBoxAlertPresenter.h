#pragma once

#include "foundation/alerts/Alert.h"

class QWidget;

namespace vardun {

// Shows the shell's alerts as message boxes: application-modal for
// runModal(), window-modal on their window for sheets.
class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    explicit MessageBoxAlertPresenter(QWidget* parent = nullptr) : parent_(parent) {}
    int runModal(const Alert& alert) override;
    void beginSheet(const Alert& alert, QObject* window, std::function<void(AlertResult)> completion) override;

private:
    QWidget* parent_; // Not owned.
};

} // namespace vardun
