#pragma once

#include "app/shell/Alert.h"

class QWidget;

namespace vardun {

// Shows the shell's alerts as application-modal message boxes.
class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    explicit MessageBoxAlertPresenter(QWidget* parent = nullptr) : parent_(parent) {}
    int runModal(const Alert& alert) override;

private:
    QWidget* parent_; // Not owned.
};

} // namespace vardun
