#pragma once

// Asks, in a sheet on a window, before the window closes, and lets the close
// through once the user confirmed. The window forwards every close request
// (its closeEvent()) to windowShouldClose() and accepts the event only when
// it answers true.
//
// The alert is a window-modal QMessageBox with the warning icon; the caller
// sets its texts and adds its buttons, the confirming one first, and may add
// a check box (QMessageBox::setCheckBox) that onConfirm reads. The answer is
// 1000 for the first button added, 1001 for the second, and so on; a sheet
// closed without a button answers cancelResponse.
//
// QWidget::close() asks the window again, so the confirmed state is used up
// by the close that the confirmation itself makes; the next close asks anew.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QAbstractButton;
class QMessageBox;
QT_END_NAMESPACE

namespace vardun {

inline constexpr int kAlertFirstButtonReturn = 1000;
inline constexpr int kAlertCancelResponse = 0;

// The answer of `clicked` among the alert's buttons in the order they were
// added; cancelResponse for none.
int alertResponse(const QMessageBox& alert, const QAbstractButton* clicked);

// Shows `alert` (owned by the presenter from now on) as a sheet on `window`
// and calls `completion` once with the answer, also when the window goes
// away first (then with cancelResponse).
using AlertSheetPresenter =
    std::function<void(QMessageBox* alert, QWidget& window, std::function<void(int)> completion)>;

// A window-modal QMessageBox opened on `window`, deleted once answered.
void presentAlertSheet(QMessageBox* alert, QWidget& window, std::function<void(int)> completion);

class WindowCloseConfirmation {
public:
    explicit WindowCloseConfirmation(AlertSheetPresenter presenter = presentAlertSheet);
    ~WindowCloseConfirmation();
    WindowCloseConfirmation(const WindowCloseConfirmation&) = delete;
    WindowCloseConfirmation& operator=(const WindowCloseConfirmation&) = delete;

    // The answer to a close request of `window`: true to close now.
    // `shouldConfirm` and `configureAlert` run at most once, during the call;
    // `onConfirm` runs when the sheet ends with the first button, before the
    // window is closed.
    bool windowShouldClose(QWidget& window, const std::function<bool()>& shouldConfirm,
                           const std::function<void(QMessageBox&)>& configureAlert, std::function<void()> onConfirm);

private:
    enum class State { idle, presentingAlert, confirmedClose };
    struct Shared {
        State state = State::idle;
    };

    AlertSheetPresenter presenter_;
    // The sheet's completion holds this weakly: a confirmation destroyed
    // meanwhile is not called back.
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace vardun
