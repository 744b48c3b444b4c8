#include "rules_window/RulesPrompter.h"

#include "foundation/alerts/ErrorDescription.h"
#include "foundation/widgets/AlertExtensions.h"
#include "foundation/widgets/Appearance.h"
#include "rules_window/ProfileControls.h"
#include "ui_common/DesktopToolFailureAlert.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <vector>

namespace vardun {

namespace {

// Message boxes on the rules window: window-modal, application-modal for
// a question that is waited for.
class MessageBoxRulesPrompter final : public RulesPrompter {
public:
    void beginSheet(const Alert& alert, QWidget& window, std::function<void(int)> completion) override
    {
        beginAlert(alert, window, Qt::WindowModal, std::move(completion));
    }

    void beginNamePrompt(const RulesNamePrompt& prompt, QWidget& window,
                         std::function<void(int, const QString&)> completion) override
    {
        const QMessageBox::Icon icon = !prompt.style                           ? QMessageBox::NoIcon
                                       : *prompt.style == AlertStyle::critical ? QMessageBox::Critical
                                                                               : QMessageBox::Warning;
        const Box box = makeBox(icon, prompt.messageText, QString(), prompt.buttons, window);
        QLineEdit* field = addTextField(*box.box);
        field->setText(prompt.text);
        field->setPlaceholderText(prompt.placeholder);
        field->selectAll();
        open(box, std::move(completion));
        QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    }

    void beginAddProfileSheet(std::shared_ptr<AddProfileSheetModel> model, const QStringList& profileNames,
                              QWidget& window, std::function<void(int)> completion) override
    {
        auto* sheet = new AddProfileSheet(std::move(model), profileNames, window.window());
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        auto pending = std::make_shared<std::function<void(int)>>(std::move(completion));
        QObject::connect(sheet, &QDialog::finished, sheet, [pending](int result) {
            if (auto done = std::exchange(*pending, nullptr))
                done(result == 1 ? 1 : 0);
        });
        QObject::connect(sheet, &QObject::destroyed, [pending] {
            if (auto done = std::exchange(*pending, nullptr))
                done(0);
        });
        sheet->open();
    }

protected:
    void beginApplicationModalSheet(const Alert& alert, QWidget& window, std::function<void(int)> completion) override
    {
        beginAlert(alert, window, Qt::ApplicationModal, std::move(completion));
    }

private:
    static void beginAlert(const Alert& alert, QWidget& window, Qt::WindowModality modality,
                           std::function<void(int)> completion)
    {
        const Box box = makeBox(alert.style == AlertStyle::critical ? QMessageBox::Critical : QMessageBox::Warning,
                                alert.messageText, alert.informativeText, alert.buttons, window);
        if (alert.destructiveButton && *alert.destructiveButton >= 0
            && size_t(*alert.destructiveButton) < box.buttons.size())
            markDestructive(*box.buttons[size_t(*alert.destructiveButton)]);
        open(
            box, [completion = std::move(completion)](int response, const QString&) { completion(response); },
            modality);
    }

    struct Box {
        QMessageBox* box;
        std::vector<QAbstractButton*> buttons;
    };

    // A red title, as the desktop draws a button that destroys something;
    // the button keeps its place and role.
    static void markDestructive(QAbstractButton& button)
    {
        button.setProperty("destructive", true);
        QPalette palette = button.palette();
        const bool dark = appearanceOf(palette) == Appearance::dark;
        palette.setColor(QPalette::ButtonText, dark ? QColor(0xFF, 0x7B, 0x63) : QColor(0xC0, 0x1C, 0x28));
        button.setPalette(palette);
    }

    static Box makeBox(QMessageBox::Icon icon, const QString& message, const QString& informative,
                       const QStringList& titles, QWidget& window)
    {
        auto* box = new QMessageBox(icon, QString(), message, QMessageBox::NoButton, window.window());
        // A box is a window of its own, which Qt gives the application's
        // palette, not its window's: drawn with the window's, every alert
        // matches the window it is about.
        box->setPalette(window.window()->palette());
        box->setInformativeText(informative);
        std::vector<QAbstractButton*> buttons;
        for (const QString& title : titles)
            buttons.push_back(box->addButton(title, QMessageBox::ActionRole));
        if (buttons.empty())
            buttons.push_back(box->addButton(QMessageBox::Ok));
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
        // Escape answers the last button (Cancel), which changes nothing.
        box->setEscapeButton(buttons.back());
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        return {box, std::move(buttons)};
    }

    static void open(const Box& made, std::function<void(int, const QString&)> completion,
                     Qt::WindowModality modality = Qt::WindowModal)
    {
        // Owed once, also when the window goes away with the box up (then
        // as the last button, which never changes anything).
        auto pending = std::make_shared<std::function<void(int, const QString&)>>(std::move(completion));
        const int last = Alert::firstButtonReturn + int(made.buttons.size()) - 1;
        QObject::connect(made.box, &QMessageBox::finished, made.box, [made, pending, last](int) {
            auto done = std::exchange(*pending, nullptr);
            if (!done)
                return;
            int response = last;
            for (size_t i = 0; i < made.buttons.size(); ++i) {
                if (made.buttons[i] == made.box->clickedButton())
                    response = Alert::firstButtonReturn + int(i);
            }
            const auto* field = made.box->findChild<QLineEdit*>();
            done(response, field ? field->text() : QString());
        });
        QObject::connect(made.box, &QObject::destroyed, [pending, last] {
            if (auto done = std::exchange(*pending, nullptr))
                done(last, QString());
        });
        // QDialog::open() would make any box window-modal.
        made.box->setWindowModality(modality);
        if (modality == Qt::WindowModal)
            made.box->open();
        else
            made.box->show();
    }
};

RulesPrompter*& sharedPrompter()
{
    static RulesPrompter* prompter = nullptr;
    return prompter;
}

} // namespace

RulesPrompter& RulesPrompter::shared()
{
    static MessageBoxRulesPrompter messageBoxes;
    RulesPrompter* set = sharedPrompter();
    return set ? *set : messageBoxes;
}

void RulesPrompter::setShared(RulesPrompter* prompter)
{
    sharedPrompter() = prompter;
}

std::optional<int> RulesPrompter::runSheet(const Alert& alert, QWidget* window)
{
    if (!window)
        return std::nullopt;
    struct Wait {
        std::optional<int> answer;
        QEventLoop* loop = nullptr;
    };
    auto wait = std::make_shared<Wait>();
    beginApplicationModalSheet(alert, *window, [wait](int response) {
        wait->answer = response;
        if (wait->loop)
            wait->loop->quit();
    });
    if (!wait->answer) {
        QEventLoop loop;
        wait->loop = &loop;
        loop.exec();
        wait->loop = nullptr;
    }
    return wait->answer;
}

void RulesPrompter::beginApplicationModalSheet(const Alert& alert, QWidget& window, std::function<void(int)> completion)
{
    beginSheet(alert, window, std::move(completion));
}

std::optional<QString> confirmedName(int response, const QString& text)
{
    const QString name = text.trimmed();
    if (response != Alert::firstButtonReturn || name.isEmpty())
        return std::nullopt;
    return name;
}

void presentErrorSheet(QWidget* window, const QString& title, const std::exception_ptr& error)
{
    if (!window)
        return;
    Alert alert;
    alert.messageText = title;
    alert.informativeText = errorDescription(error);
    alert.buttons = {QStringLiteral("OK")};
    alert.style = AlertStyle::critical;
    RulesPrompter::shared().beginSheet(alert, *window, [](int) {});
}

void showInRulesFolder(const FileRevealer& revealer, const QStringList& uris, const QString& folder, QWidget* window)
{
    if ((revealer.showItems && revealer.showItems(uris)) || !revealer.openFolder)
        return;
    QPointer<QWidget> over(window);
    revealer.openFolder(QUrl::fromLocalFile(folder), [over, folder](const platform::DesktopToolFailure& failure) {
        if (over)
            RulesPrompter::shared().beginSheet(folderOpenFailureAlert(folder, failure), *over, [](int) {});
    });
}

} // namespace vardun
