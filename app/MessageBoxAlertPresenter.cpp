#include "app/MessageBoxAlertPresenter.h"

#include <QCheckBox>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

namespace vardun {

namespace {

struct Box {
    QMessageBox* box;
    std::vector<QAbstractButton*> buttons;
};

Box makeBox(const Alert& alert, QWidget* parent)
{
    auto* box = new QMessageBox(alert.style == AlertStyle::critical ? QMessageBox::Critical : QMessageBox::Warning,
                                QString(), alert.messageText, QMessageBox::NoButton, parent);
    box->setInformativeText(alert.informativeText);
    if (!alert.detailedText.isEmpty())
        box->setDetailedText(alert.detailedText);
    // Action buttons keep the order they were added in; the first is the
    // default, as in the shell's alerts everywhere.
    std::vector<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons)
        buttons.push_back(box->addButton(title, QMessageBox::ActionRole));
    if (buttons.empty())
        buttons.push_back(box->addButton(QMessageBox::Ok));
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    // Escape answers as a close without a button does: the last button.
    box->setEscapeButton(buttons.back());
    if (!alert.suppressionTitle.isEmpty())
        box->setCheckBox(new QCheckBox(alert.suppressionTitle, box));
    return {box, std::move(buttons)};
}

// Keeps a sheet on the window that shows what it is about: a tab taken out
// of its group (or moved into another) takes its question along, rather
// than the question going with the host the tab left.
class SheetFollower final : public QObject {
public:
    SheetFollower(QMessageBox* box, QWidget* about) : QObject(box), box_(box), about_(about)
    {
        about->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == about_ && event->type() == QEvent::ParentChange)
            follow();
        return false;
    }

private:
    void follow()
    {
        QWidget* window = about_->window();
        if (box_->parentWidget() == window)
            return;
        const bool shown = box_->isVisible();
        box_->setParent(window, box_->windowFlags());
        // Once the window it moved to has been shown in its new place.
        if (shown) {
            QTimer::singleShot(0, box_, [box = box_] {
                box->show();
                box->raise();
                box->activateWindow();
            });
        }
    }

    QMessageBox* box_; // Owns this follower.
    QPointer<QWidget> about_;
};

int responseOf(const Box& box)
{
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        if (box.box->clickedButton() == box.buttons[i])
            return Alert::firstButtonReturn + static_cast<int>(i);
    }
    // Closed without a button (the window manager's close): the last button,
    // which never changes anything.
    return Alert::firstButtonReturn + static_cast<int>(box.buttons.size()) - 1;
}

} // namespace

int MessageBoxAlertPresenter::runModal(const Alert& alert)
{
    Box box = makeBox(alert, parent_);
    std::unique_ptr<QMessageBox> owner(box.box);
    box.box->exec();
    return responseOf(box);
}

void MessageBoxAlertPresenter::beginSheet(const Alert& alert, QObject* window,
                                          std::function<void(AlertResult)> completion)
{
    auto* parent = qobject_cast<QWidget*>(window);
    if (!parent) {
        completion({runModal(alert), false});
        return;
    }
    Box box = makeBox(alert, parent->window());
    box.box->setWindowModality(Qt::WindowModal);
    box.box->setAttribute(Qt::WA_DeleteOnClose);
    new SheetFollower(box.box, parent);
    // The completion is owed once, also when the window goes away with the
    // box still up (then as the last button, which changes nothing).
    auto pending = std::make_shared<std::function<void(AlertResult)>>(std::move(completion));
    const int lastButton = Alert::firstButtonReturn + static_cast<int>(box.buttons.size()) - 1;
    QObject::connect(box.box, &QMessageBox::finished, box.box, [box, pending](int) {
        if (!*pending)
            return;
        const bool suppressed = box.box->checkBox() && box.box->checkBox()->isChecked();
        auto completion = std::exchange(*pending, nullptr);
        completion({responseOf(box), suppressed});
    });
    QObject::connect(box.box, &QObject::destroyed, [pending, lastButton] {
        if (auto completion = std::exchange(*pending, nullptr))
            completion({lastButton, false});
    });
    box.box->open();
}

} // namespace vardun
