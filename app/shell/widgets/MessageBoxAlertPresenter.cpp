#include "app/shell/widgets/MessageBoxAlertPresenter.h"

#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace vardun {

int MessageBoxAlertPresenter::runModal(const Alert& alert)
{
    QMessageBox box(alert.style == AlertStyle::critical ? QMessageBox::Critical : QMessageBox::Warning, QString(),
                    alert.messageText, QMessageBox::NoButton, parent_);
    box.setInformativeText(alert.informativeText);
    // Action buttons keep the order they were added in; the first is the
    // default, as in the shell's alerts everywhere.
    std::vector<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons)
        buttons.push_back(box.addButton(title, QMessageBox::ActionRole));
    if (buttons.empty())
        buttons.push_back(box.addButton(QMessageBox::Ok));
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i])
            return Alert::firstButtonReturn + static_cast<int>(i);
    }
    // Closed without a button (the window manager's close): the last button,
    // which never changes anything.
    return Alert::firstButtonReturn + static_cast<int>(buttons.size()) - 1;
}

} // namespace vardun
