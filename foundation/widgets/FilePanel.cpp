#include "foundation/widgets/FilePanel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include <memory>
#include <utility>

namespace vardun {

namespace {
FilePanelRunner& panelRunner()
{
    static FilePanelRunner runner;
    return runner;
}

// A click elsewhere in the panel while the file name's completion list is
// up only closes the list (the X server passes the press on to nobody), so
// the focus stayed in the name and the password typed next went into it.
// The widget clicked takes the focus, as it does without the list.
class CompletionListClickFocus final : public QObject {
public:
    CompletionListClickFocus(QFileDialog* panel, QWidget* list) : QObject(list), panel_(panel) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* list = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::MouseButtonPress || !list || !panel_)
            return false;
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (list->rect().contains(list->mapFromGlobal(global)))
            return false;
        QWidget* clicked = QApplication::widgetAt(global);
        while (clicked && clicked != panel_ && !(clicked->focusPolicy() & Qt::ClickFocus))
            clicked = clicked->parentWidget();
        if (!clicked || clicked == panel_ || clicked->window() != panel_ || !clicked->isEnabled())
            return false;
        // Once the list has gone (the completer closes it on this press).
        QMetaObject::invokeMethod(
            clicked,
            [clicked = QPointer<QWidget>(clicked), global] {
                if (!clicked || QApplication::activePopupWidget())
                    return;
                clicked->setFocus(Qt::MouseFocusReason);
                if (auto* field = qobject_cast<QLineEdit*>(clicked.data()))
                    field->setCursorPosition(field->cursorPositionAt(field->mapFromGlobal(global)));
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QPointer<QFileDialog> panel_;
};

// Qt's own panel with an accessory: Tab goes from the file name to the
// accessory's fields, which are what the panel asks for besides the name,
// and a click on one while the name's completion list is up reaches it.
void leadFromTheNameToTheAccessory(QFileDialog* panel, QWidget* accessory)
{
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name)
        return;
    QList<QWidget*> fields;
    for (QWidget* widget = accessory->nextInFocusChain(); widget && widget != accessory;
         widget = widget->nextInFocusChain())
        if (accessory->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus))
            fields << widget;
    QWidget* previous = name;
    for (QWidget* field : fields) {
        QWidget::setTabOrder(previous, field);
        previous = field;
    }
    if (QCompleter* completer = name->completer()) {
        QAbstractItemView* list = completer->popup();
        // After the completer's own filter, so this one sees the press first.
        list->installEventFilter(new CompletionListClickFocus(panel, list));
    }
}

// Qt's save panel turns Save into Open while the name is an existing folder,
// and Return then goes into it: a second export under the same name landed
// inside the first. A panel that saves a folder keeps Save, and asks before
// replacing that folder as it asks for a file, or before adding to it when
// what it saves goes in beside what is there (without holding up the event
// loop: the question is window-modal on the panel).
class FolderSavePanel final : public QFileDialog {
public:
    FolderSavePanel(QWidget* window, const QString& folder, const QString& nameFilter, const QString& addsQuestion)
        : QFileDialog(window, QString(), folder, nameFilter), addsQuestion_(addsQuestion)
    {
    }

    // After the panel's own connections: its updates of the button come
    // first, this one puts the name back.
    void keepSaveOnTheButton()
    {
        const auto relabel = [this] {
            QPushButton* button = acceptButton();
            if (button && button->text() != saveText())
                button->setText(saveText());
        };
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            connect(name, &QLineEdit::textChanged, this, relabel);
        for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
            if (QItemSelectionModel* selection = view->selectionModel()) {
                connect(selection, &QItemSelectionModel::currentChanged, this, relabel);
                connect(selection, &QItemSelectionModel::selectionChanged, this, relabel);
            }
        }
        if (auto* files = findChild<QFileSystemModel*>()) {
            connect(files, &QFileSystemModel::directoryLoaded, this, relabel);
            connect(files, &QAbstractItemModel::rowsInserted, this, relabel);
            connect(files, &QAbstractItemModel::layoutChanged, this, relabel);
        }
        connect(this, &QFileDialog::directoryEntered, this, relabel);
        connect(this, &QFileDialog::currentChanged, this, relabel);
        relabel();
    }

    void accept() override
    {
        const QStringList files = selectedFiles();
        auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = name ? name->text() : QString();
        // A name ending in a slash, or "..", still goes into the folder.
        if (files.isEmpty() || typed.isEmpty() || typed == QLatin1String("..") || typed.endsWith(u'/')
            || !QFileInfo(files.front()).isDir()) {
            QFileDialog::accept();
            return;
        }
        const QString folderName = QFileInfo(files.front()).fileName();
        QMessageBox* question = nullptr;
        if (addsQuestion_.isEmpty()) {
            question = new QMessageBox(
                QMessageBox::Warning, windowTitle(),
                QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(folderName),
                QMessageBox::Yes | QMessageBox::No, this);
            question->setDefaultButton(QMessageBox::No);
        } else {
            // Nothing there is lost: adding is the answer a Return gives.
            question = new QMessageBox(QMessageBox::Question, windowTitle(), addsQuestion_.arg(folderName),
                                       QMessageBox::Cancel, this);
            question->setDefaultButton(question->addButton(QStringLiteral("Add"), QMessageBox::AcceptRole));
        }
        question->setAttribute(Qt::WA_DeleteOnClose);
        question->setWindowModality(Qt::WindowModal);
        connect(question, &QMessageBox::finished, this, [this, question] {
            QAbstractButton* clicked = question->clickedButton();
            if (question->standardButton(clicked) == QMessageBox::Yes
                || question->buttonRole(clicked) == QMessageBox::AcceptRole)
                QDialog::accept();
        });
        question->open();
    }

private:
    QString addsQuestion_;

    static QString saveText() { return QFileDialog::tr("&Save"); }
    QPushButton* acceptButton() const
    {
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        return buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
    }
};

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
    const bool savesFolder = options.mode == FilePanelOptions::Mode::save && options.savesFolder;
    QFileDialog* dialog = savesFolder ? new FolderSavePanel(window, startingFolder(options), options.nameFilter,
                                                            options.addsToFolderQuestion)
                                      : new QFileDialog(window, QString(), startingFolder(options), options.nameFilter);
    // What the folder panel changes is in Qt's own panel.
    if (savesFolder || options.accessory)
        dialog->setOption(QFileDialog::DontUseNativeDialog);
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
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
            grid->addWidget(options.accessory, grid->rowCount(), 0, 1, grid->columnCount());
            leadFromTheNameToTheAccessory(dialog, options.accessory);
        } else {
            delete options.accessory;
        }
    }
    if (savesFolder)
        static_cast<FolderSavePanel*>(dialog)->keepSaveOnTheButton();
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
