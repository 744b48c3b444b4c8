#include "foundation/widgets/FilePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QPointer>

#include <memory>
#include <utility>

namespace vardun {

namespace {
FilePanelRunner& panelRunner()
{
    static FilePanelRunner runner;
    return runner;
}

// The folder the last panel closed in, for this run: a panel told no folder
// opens there, or in the home folder, never in the folder the program was
// started from.
QString& lastPanelFolder()
{
    static QString folder;
    return folder;
}

QString startingFolder(const FilePanelOptions& options)
{
    if (!options.folder.isEmpty())
        return options.folder;
    const QString& last = lastPanelFolder();
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}
} // namespace

void setFilePanelRunnerForTesting(FilePanelRunner runner)
{
    panelRunner() = std::move(runner);
}

void beginFilePanel(QWidget* window, const FilePanelOptions& options, FilePanelCompletion completion)
{
    if (const FilePanelRunner& runner = panelRunner()) {
        runner(window, options, std::move(completion));
        return;
    }
    auto* dialog = new QFileDialog(window, QString(), startingFolder(options), options.nameFilter);
    if (options.mode == FilePanelOptions::Mode::save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setDefaultSuffix(options.defaultSuffix);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    if (!options.proposedName.isEmpty())
        dialog->selectFile(options.proposedName);
    if (options.accessory) {
        // Only Qt's own panel has a layout to extend.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
            grid->addWidget(options.accessory, grid->rowCount(), 0, 1, grid->columnCount());
        else
            delete options.accessory;
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    auto pending = std::make_shared<FilePanelCompletion>(std::move(completion));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, pending](int result) {
        auto completion = std::exchange(*pending, nullptr);
        const QStringList files = dialog->selectedFiles();
        const bool chosen = result == QDialog::Accepted && !files.isEmpty();
        lastPanelFolder() = chosen ? QFileInfo(files.front()).absolutePath() : dialog->directory().absolutePath();
        if (chosen)
            completion(files.front());
        else
            completion(std::nullopt);
    });
    QObject::connect(dialog, &QObject::destroyed, [pending] {
        if (auto completion = std::exchange(*pending, nullptr))
            completion(std::nullopt);
    });
    if (window) {
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
    } else {
        dialog->exec();
    }
}

void beginSaving(QWidget* window, const FilePanelOptions& options, std::function<void(const QString& path)> write,
                 SaveFailureHandler failed)
{
    QPointer<QWidget> sheetWindow = window;
    beginFilePanel(window, options,
                   [write = std::move(write), failed = std::move(failed), sheetWindow](std::optional<QString> path) {
                       if (!path)
                           return;
                       try {
                           write(*path);
                       } catch (...) {
                           failed(std::current_exception(), *path, sheetWindow);
                       }
                   });
}

} // namespace vardun
