#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

namespace vardun {

enum class AlertStyle { warning, critical };

// A modal alert of the application shell: buttons are added in order, and
// the answer is the position of the button pressed counted from
// `firstButtonReturn` (the first button answers 1000, the second 1001, ...).
struct Alert {
    static constexpr int firstButtonReturn = 1000;

    QString messageText;
    QString informativeText;
    QStringList buttons;
    AlertStyle style = AlertStyle::critical;
    // Shows a "Don’t ask again"-style check box with this title when set.
    QString suppressionTitle;
    // The button (counted from 0) that destroys something, drawn as such;
    // none for no such button.
    std::optional<int> destructiveButton = std::nullopt;
    // Shown on request below the text (a program's output); empty for none.
    QString detailedText = {};

    bool operator==(const Alert&) const = default;
};

// How an alert ended: the button (1000 for the first) and whether its
// suppression check box was on.
struct AlertResult {
    int response = Alert::firstButtonReturn;
    bool suppressionChecked = false;

    bool operator==(const AlertResult&) const = default;
};

// Shows alerts modally and answers which button was pressed. The shell's
// decisions are made against this, so that they run without windows. The
// composition root makes the application's one and hands it to whatever
// shows alerts; tests hand in their own.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Blocks until the alert is answered.
    virtual int runModal(const Alert& alert) = 0;
    // Shows the alert attached to `window` (a top-level widget; null for
    // none) without blocking it; `completion` is called exactly once, on the
    // main thread, possibly before this returns. Presenters without windows
    // answer at once as runModal() would.
    virtual void beginSheet(const Alert& alert, QObject* window, std::function<void(AlertResult)> completion)
    {
        (void)window;
        completion({runModal(alert), false});
    }
};

} // namespace vardun
