#pragma once

// The dialogs of the rules window: alerts and name prompts shown as sheets
// on the window, answered through a completion; and a wait for an answer,
// which runs a modal loop until the sheet ends (the caller stays inside its
// operation meanwhile). A waited-for question holds the whole application:
// no other window may start something the waiting operation does not
// expect. Without a window nothing is shown: a wait answers none. Tests put
// their own answers in with setShared(). Main thread only.

#include "foundation/alerts/Alert.h"
#include "foundation/widgets/RevealInFileManager.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vardun {

class AddProfileSheetModel;

// The answer to a file changed or deleted on disk under unsaved edits.
enum class ConflictResolution {
    writeAnyway,    // overwrite it, or recreate it, with the draft
    discardChanges, // keep the file, drop the draft
    cancel,
};

// An alert with one text field: the name it asks for.
struct RulesNamePrompt {
    QString messageText;
    QStringList buttons; // the confirming one first
    QString text;        // the field's text at first
    QString placeholder;
    // None: a plain prompt without an icon.
    std::optional<AlertStyle> style = std::nullopt;

    bool operator==(const RulesNamePrompt&) const = default;
};

class RulesPrompter {
public:
    virtual ~RulesPrompter() = default;

    static RulesPrompter& shared();
    // Not owned; null restores the message boxes.
    static void setShared(RulesPrompter* prompter);

    // `completion` gets the button (1000 for the first) once, maybe at once.
    virtual void beginSheet(const Alert& alert, QWidget& window, std::function<void(int response)> completion) = 0;
    // With the field's text as it was when the sheet ended.
    virtual void beginNamePrompt(const RulesNamePrompt& prompt, QWidget& window,
                                 std::function<void(int response, const QString& text)> completion) = 0;

    // The add-profile sheet over `model` (kept as long as the sheet is): 1
    // when "Create" ended it, else 0.
    virtual void beginAddProfileSheet(std::shared_ptr<AddProfileSheetModel> model, const QStringList& profileNames,
                                      QWidget& window, std::function<void(int response)> completion) = 0;

    // Begins the sheet and waits for it; none without a window.
    std::optional<int> runSheet(const Alert& alert, QWidget* window);

protected:
    // The sheet runSheet() waits for; blocking every window of the
    // application. By default beginSheet().
    virtual void beginApplicationModalSheet(const Alert& alert, QWidget& window,
                                            std::function<void(int response)> completion);
};

// The name typed: trimmed, and only when the first button ended the prompt
// and something is left.
std::optional<QString> confirmedName(int response, const QString& text);

// A critical alert with the operation's title, the error's description and
// "OK", as a sheet that needs no answer; nothing without a window.
void presentErrorSheet(QWidget* window, const QString& title, const std::exception_ptr& error);

// Show in Folder: `uris` shown by the file manager, else `folder` opened;
// a folder the desktop cannot open is told as a failed launch over
// `window`, while it is there.
void showInRulesFolder(const FileRevealer& revealer, const QStringList& uris, const QString& folder, QWidget* window);

} // namespace vardun
