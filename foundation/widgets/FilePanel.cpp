#include "foundation/widgets/FilePanel.h"

#include <QFileDialog>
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
    auto* dialog = new QFileDialog(window, QString(), options.folder, options.nameFilter);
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
        if (result == QDialog::Accepted && !files.isEmpty())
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
