#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace vardun {

// What a file panel asks for.
struct FilePanelOptions {
    enum class Mode { open, save };
    Mode mode = Mode::open;
    // "Vardun Session (*.vardun)"; empty: any file.
    QString nameFilter;
    // Added to a saved name that has none.
    QString defaultSuffix;
    // Where the panel opens; empty: where the last panel of this run closed,
    // else the home folder (never the folder the program was started from).
    QString folder;
    QString proposedName;
    // Shown below the panel's own controls (the panel owns it then).
    QWidget* accessory = nullptr;
    // A save panel whose item is a folder that takes the place of whatever
    // has its name: Save keeps its name when the name is an existing
    // folder, and asks before replacing it as it does for a file.
    bool savesFolder = false;
    // With savesFolder, for a folder whose items are added to an existing
    // one of the name, beside what it holds, rather than replacing it: the
    // question asked then ("%1" the folder's name), answered Add (the
    // default) or Cancel.
    QString addsToFolderQuestion = {};

    // A save panel proposing `proposedName`.
    static FilePanelOptions saving(QString proposedName)
    {
        FilePanelOptions options;
        options.mode = Mode::save;
        options.proposedName = std::move(proposedName);
        return options;
    }
};

using FilePanelCompletion = std::function<void(std::optional<QString>)>;

// Lets the user choose one file: as a sheet on `window` (window-modal, the
// call returns at once) or, without a window, application-modal. The
// completion gets the chosen path, or none when cancelled; it is called
// exactly once, also when the window goes away with the panel up.
void beginFilePanel(QWidget* window, const FilePanelOptions& options, FilePanelCompletion completion);

// A save panel (beginFilePanel()) whose chosen path goes to `write`; what
// `write` throws goes to `failed` with the path and the window (null once
// it is gone). Cancelling does nothing.
using SaveFailureHandler = std::function<void(const std::exception_ptr& error, const QString& path, QWidget* window)>;
void beginSaving(QWidget* window, const FilePanelOptions& options, std::function<void(const QString& path)> write,
                 SaveFailureHandler failed);

// What beginFilePanel() runs instead of the dialog while set (tests answer
// the panel with it; the runner owns the accessory it is given). Empty
// restores the dialog. Main thread only.
using FilePanelRunner = std::function<void(QWidget* window, const FilePanelOptions& options, FilePanelCompletion)>;
void setFilePanelRunnerForTesting(FilePanelRunner runner);

} // namespace vardun
