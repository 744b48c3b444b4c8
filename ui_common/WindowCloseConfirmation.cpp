#include "ui_common/WindowCloseConfirmation.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace vardun {

int alertResponse(const QMessageBox& alert, const QAbstractButton* clicked)
{
    if (!clicked)
        return kAlertCancelResponse;
    // QMessageBox::buttons() groups buttons by role; the button box's
    // children keep the order they were added in.
    const auto* box = alert.findChild<QDialogButtonBox*>();
    if (!box)
        return kAlertCancelResponse;
    int index = 0;
    for (QObject* child : box->children()) {
        auto* button = qobject_cast<QAbstractButton*>(child);
        if (!button || box->buttonRole(button) == QDialogButtonBox::InvalidRole)
            continue;
        if (button == clicked)
            return kAlertFirstButtonReturn + index;
        ++index;
    }
    return kAlertCancelResponse;
}

void presentAlertSheet(QMessageBox* alert, QWidget& window, std::function<void(int)> completion)
{
    alert->setParent(&window, alert->windowFlags());
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    auto pending = std::make_shared<std::function<void(int)>>(std::move(completion));
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, pending](int) {
        if (auto completion = std::exchange(*pending, nullptr))
            completion(alertResponse(*alert, alert->clickedButton()));
    });
    QObject::connect(alert, &QObject::destroyed, [pending] {
        if (auto completion = std::exchange(*pending, nullptr))
            completion(kAlertCancelResponse);
    });
    alert->open();
}

WindowCloseConfirmation::WindowCloseConfirmation(AlertSheetPresenter presenter) : presenter_(std::move(presenter)) {}

WindowCloseConfirmation::~WindowCloseConfirmation() = default;

bool WindowCloseConfirmation::windowShouldClose(QWidget& window, const std::function<bool()>& shouldConfirm,
                                                const std::function<void(QMessageBox&)>& configureAlert,
                                                std::function<void()> onConfirm)
{
    switch (shared_->state) {
    case State::presentingAlert:
        return false;
    case State::confirmedClose:
        shared_->state = State::idle;
        return true;
    case State::idle:
        break;
    }
    if (!shouldConfirm())
        return true;

    auto* alert = new QMessageBox(&window);
    alert->setIcon(QMessageBox::Warning);
    configureAlert(*alert);
    shared_->state = State::presentingAlert;
    std::weak_ptr<Shared> weakShared = shared_;
    QPointer<QWidget> weakWindow = &window;
    presenter_(alert, window, [weakShared, weakWindow, onConfirm = std::move(onConfirm)](int response) {
        auto shared = weakShared.lock();
        if (!shared)
            return;
        shared->state = State::idle;
        if (!weakWindow || response != kAlertFirstButtonReturn)
            return;
        shared->state = State::confirmedClose;
        onConfirm();
        weakWindow->close();
    });
    return false;
}

} // namespace vardun
