#pragma once

#include <QString>
#include <QStringList>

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

    bool operator==(const Alert&) const = default;
};

// Shows alerts modally and answers which button was pressed. The shell's
// decisions are made against this, so that they run without windows.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Blocks until the alert is answered.
    virtual int runModal(const Alert& alert) = 0;
};

} // namespace vardun
