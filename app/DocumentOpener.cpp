#include "app/DocumentOpener.h"

#include "app/SessionWindowManager.h"
#include "app/WindowOrder.h"
#include "core/flows/Archive.h"
#include "core/flows/FlowFileKind.h"
#include "core/flows/HAR.h"
#include "foundation/alerts/Alert.h"
#include "foundation/alerts/ErrorDescription.h"
#include "foundation/widgets/Windows.h"
#include "platform/RecentDocuments.h"
#include "session_window/SessionWindowServices.h"
#include "sessions/Session.h"
#include "sessions/SessionManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace vardun {

namespace {

const QString kOpenSessionFailure = QStringLiteral("Unable to open session");
const QString kImportHARFailure = QStringLiteral("Unable to import HAR");

} // namespace

DocumentOpener::DocumentOpener(SessionManager& sessions, SessionWindowManager& windows, const DesktopServices& desktop,
                               AlertPresenter& alerts)
    : sessions_(sessions), windows_(windows), desktop_(desktop), alerts_(alerts)
{
}

DocumentOpener::~DocumentOpener() = default;

void DocumentOpener::openFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QString extension = QFileInfo(path).suffix();
        if (extension.compare(QStringLiteral("vardun"), Qt::CaseInsensitive) == 0)
            openSessionArchive(path, nullptr, qApp);
        else if (extension.compare(QStringLiteral("har"), Qt::CaseInsensitive) == 0)
            importHARFile(path, nullptr, qApp);
        else
            openFileByContent(path, nullptr, qApp);
    }
}

void DocumentOpener::openFileByContent(const QString& path, QWidget* window, QObject* sender)
{
    // Decided where the file is read, in its turn: the kind is known once
    // the read is done.
    auto kind = std::make_shared<FlowFileKind>(FlowFileKind::other);
    QPointer<QWidget> target = window;
    QPointer<QObject> from = sender;
    readFlows(
        path, window, [kind] { return *kind == FlowFileKind::har ? kImportHARFailure : kOpenSessionFailure; },
        [kind](const QString& file) {
            *kind = flowFileKind(file);
            switch (*kind) {
            case FlowFileKind::sessionArchive:
                return Archive::importFile(file);
            case FlowFileKind::har:
                return HAR::importFile(file);
            case FlowFileKind::other:
                break;
            }
            throw ArchiveError::operationFailed(QStringLiteral("The file “%1” is neither a Vardun session archive "
                                                               "nor a HAR file.")
                                                    .arg(QFileInfo(file).fileName()));
        },
        [this, kind, path, target, from](std::vector<std::shared_ptr<Flow>> flows) {
            if (*kind == FlowFileKind::har)
                openImportedSession(path, std::move(flows), target, from);
            else
                openArchivedSession(path, std::move(flows), target, from);
        });
}

void DocumentOpener::openFilesFromLaterLaunch(const QStringList& paths)
{
    if (paths.isEmpty())
        reopen();
    else
        openFiles(paths);
}

void DocumentOpener::reopen()
{
    desktop_.unhideApplication();
    if (!windows_.isActiveSessionWindowShowing()) {
        windows_.showActiveSessionWindow(this);
        return;
    }
    // As the desktop brings a running application forward: the window in
    // front of its others.
    const QList<QWidget*> windows = WindowOrder::shared().orderedWindows();
    if (windows.isEmpty())
        return;
    bringWindowForward(*windows.first());
}

platform::RecentDocuments* DocumentOpener::recentDocuments() const
{
    return windows_.services().recentDocuments;
}

void DocumentOpener::noteRecentDocument(const QString& path)
{
    if (platform::RecentDocuments* documents = recentDocuments())
        documents->noteNewRecentDocument(path);
}

void DocumentOpener::openInWindow(const std::shared_ptr<Session>& session, QWidget* window, QObject* sender)
{
    const auto [target, asTab] = windows_.placement(window);
    windows_.openWindow(session, target, asTab, sender);
}

void DocumentOpener::readFlows(const QString& path, QWidget* window, std::function<QString()> failureMessage,
                               std::function<std::vector<std::shared_ptr<Flow>>(const QString&)> read,
                               std::function<void(std::vector<std::shared_ptr<Flow>>)> open)
{
    // A large file takes seconds to read: the window stays responsive, and
    // files still open one after the other in the order asked.
    if (pendingReads_++ == 0)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    QPointer<DocumentOpener> self = this;
    QPointer<QWidget> sheetWindow = window;
    fileReadQueue_.async([self, sheetWindow, path, failureMessage, read = std::move(read), open = std::move(open)] {
        std::vector<std::shared_ptr<Flow>> flows;
        QString failure;
        try {
            flows = read(path);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, sheetWindow, path, failureMessage, failure, open, flows = std::move(flows)]() mutable {
                if (!self)
                    return;
                if (--self->pendingReads_ == 0)
                    QGuiApplication::restoreOverrideCursor();
                if (!failure.isNull()) {
                    self->presentAlert({failureMessage(),
                                        path + QStringLiteral("\n\n") + failure,
                                        {QStringLiteral("OK")},
                                        AlertStyle::critical,
                                        {}},
                                       sheetWindow);
                    return;
                }
                open(std::move(flows));
            },
            Qt::QueuedConnection);
    });
}

void DocumentOpener::openSessionArchive(const QString& path, QWidget* window, QObject* sender)
{
    QPointer<QWidget> target = window;
    QPointer<QObject> from = sender;
    readFlows(
        path, window, [] { return kOpenSessionFailure; }, Archive::importFile,
        [this, path, target, from](std::vector<std::shared_ptr<Flow>> flows) {
            openArchivedSession(path, std::move(flows), target, from);
        });
}

void DocumentOpener::openArchivedSession(const QString& path, std::vector<std::shared_ptr<Flow>> flows, QWidget* window,
                                         QObject* sender)
{
    const QString title = QFileInfo(path).completeBaseName();
    auto session = sessions_.newArchivedSession(title, QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), flows);
    // Beside the sessions open now: the recording one goes on recording.
    openInWindow(session, window, sender);
    noteRecentDocument(path);
}

void DocumentOpener::importHARFile(const QString& path, QWidget* window, QObject* sender)
{
    QPointer<QWidget> target = window;
    QPointer<QObject> from = sender;
    readFlows(
        path, window, [] { return kImportHARFailure; }, HAR::importFile,
        [this, path, target, from](std::vector<std::shared_ptr<Flow>> flows) {
            openImportedSession(path, std::move(flows), target, from);
        });
}

void DocumentOpener::openImportedSession(const QString& path, std::vector<std::shared_ptr<Flow>> flows, QWidget* window,
                                         QObject* sender)
{
    QString title = QFileInfo(path).completeBaseName();
    if (title.isEmpty())
        title = QStringLiteral("Imported HAR");
    auto session = sessions_.newImportedSession(title, flows);
    openInWindow(session, window, sender);
}

void DocumentOpener::presentAlert(const Alert& alert, QWidget* window)
{
    if (window)
        alerts_.beginSheet(alert, window, [](AlertResult) {});
    else
        alerts_.runModal(alert);
}

void DocumentOpener::openDocument(QObject* sender)
{
    QPointer<DocumentOpener> self = this;
    QPointer<QWidget> window = desktop_.keyWindow();
    QPointer<QObject> from = sender;
    desktop_.chooseFile(DesktopServices::FileKind::sessionArchive, window,
                        [self, window, from](std::optional<QString> path) {
                            if (self && path)
                                self->openSessionArchive(*path, window, from);
                        });
}

void DocumentOpener::importHAR(QObject* sender)
{
    QPointer<DocumentOpener> self = this;
    QPointer<QWidget> window = desktop_.keyWindow();
    QPointer<QObject> from = sender;
    desktop_.chooseFile(DesktopServices::FileKind::har, window, [self, window, from](std::optional<QString> path) {
        if (self && path)
            self->importHARFile(*path, window, from);
    });
}

} // namespace vardun
