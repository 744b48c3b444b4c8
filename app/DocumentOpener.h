#pragma once

#include "app/DesktopServices.h"
#include "foundation/utils/SerialQueue.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace vardun {

namespace platform {
class RecentDocuments;
}

struct Alert;
class AlertPresenter;
class Flow;
class Session;
class SessionManager;
class SessionWindowManager;

// Opens session archives and HAR files, each as a session in a window of
// its own: from the command line, from a later launch, from File > Open…,
// Import HAR… and Open Recent. Files are read off the main thread, one
// after the other in the order asked; a failure is shown as an alert. The
// archives opened are recorded as recent documents. Main thread only.
class DocumentOpener final : public QObject {
public:
    // All outlive the opener; `desktop` is read as it is used, `alerts`
    // shows the failures.
    DocumentOpener(SessionManager& sessions, SessionWindowManager& windows, const DesktopServices& desktop,
                   AlertPresenter& alerts);
    ~DocumentOpener() override;

    // Files handed over on the command line or by the desktop, one by one
    // in order: session archives and HAR files, by their extension where it
    // names one, else by what they hold (openFileByContent()).
    void openFiles(const QStringList& paths);
    // A later start of Vardun handed over its files (UniqueInstance): they
    // open as files on the command line do; without files, as when the
    // application is launched again, reopen().
    void openFilesFromLaterLaunch(const QStringList& paths);
    // The application is launched again while it runs: with the active
    // session's window showing, the front window comes forward; otherwise
    // that window is shown (a new session's when there is none).
    void reopen();
    // Where the archives opened are recorded (HAR files imported are not);
    // null when the windows' services have none.
    platform::RecentDocuments* recentDocuments() const;
    // Opens the file as a session, its window placed from `window`.
    void openSessionArchive(const QString& path, QWidget* window, QObject* sender);
    void importHARFile(const QString& path, QWidget* window, QObject* sender);
    // A session archive or a HAR file by its first bytes, whatever its name;
    // a file that is neither is told as a broken one is ("Unable to open
    // session").
    void openFileByContent(const QString& path, QWidget* window, QObject* sender);

    // File > Open… and File > Import HAR…: a file chosen on the key window.
    void openDocument(QObject* sender = nullptr);
    void importHAR(QObject* sender = nullptr);

private:
    // Reads the file's flows with `read` off the main thread, then hands them
    // to `open` on it; a failure is shown as an alert with the message
    // `failureMessage` answers once the read is done, the path and why
    // ("Unable to open session").
    void readFlows(const QString& path, QWidget* window, std::function<QString()> failureMessage,
                   std::function<std::vector<std::shared_ptr<Flow>>(const QString&)> read,
                   std::function<void(std::vector<std::shared_ptr<Flow>>)> open);
    void openArchivedSession(const QString& path, std::vector<std::shared_ptr<Flow>> flows, QWidget* window,
                             QObject* sender);
    void openImportedSession(const QString& path, std::vector<std::shared_ptr<Flow>> flows, QWidget* window,
                             QObject* sender);
    void presentAlert(const Alert& alert, QWidget* window);
    void noteRecentDocument(const QString& path);
    void openInWindow(const std::shared_ptr<Session>& session, QWidget* window, QObject* sender);

    SessionManager& sessions_;       // Not owned.
    SessionWindowManager& windows_;  // Not owned.
    const DesktopServices& desktop_; // Not owned.
    AlertPresenter& alerts_;
    int pendingReads_ = 0;
    SerialQueue fileReadQueue_ {"FileImport"};
};

} // namespace vardun
