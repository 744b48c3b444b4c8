#include "foundation/widgets/RevealInFileManager.h"

#include "platform/Logger.h"
#include "platform/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>

namespace vardun {

namespace {

QString describe(FileRevealError::Kind kind, const QUrl& url)
{
    switch (kind) {
    case FileRevealError::Kind::notAFileUrl:
        return QStringLiteral("Not a file: %1").arg(url.toString());
    case FileRevealError::Kind::nothingAnswered:
        return QStringLiteral("No file manager could show %1").arg(url.toLocalFile());
    }
    return {};
}

// A file manager may start on demand (D-Bus activation), which takes a moment;
// longer than this and the folder is opened instead.
constexpr int kShowItemsTimeoutMs = 5000;

bool showItemsOverDBus(QDBusConnection bus, const QStringList& uris)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString(); // No startup notification id.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kShowItemsTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        platform::Logger("Default").debug("ShowItems failed: " + reply.errorName().toStdString() + ": "
                                          + reply.errorMessage().toStdString());
        return false;
    }
    return true;
}

void openFolderWithDesktop(const QUrl& folder, FileRevealer::FolderOpenFailed failed)
{
    platform::openFolderWithDesktop(folder.toLocalFile(), std::move(failed));
}

} // namespace

FileRevealError::FileRevealError(Kind kind, const QUrl& url)
    : std::runtime_error(describe(kind, url).toStdString()), kind_(kind)
{
}

FileRevealer FileRevealer::system()
{
    return {[](const QStringList& uris) {
                if (platform::sessionBusAddress().empty())
                    return false;
                return showItemsOverDBus(QDBusConnection::sessionBus(), uris);
            },
            openFolderWithDesktop};
}

FileRevealer FileRevealer::system(const QDBusConnection& bus)
{
    return {[bus](const QStringList& uris) { return showItemsOverDBus(bus, uris); }, openFolderWithDesktop};
}

void revealInFinder(const QUrl& url, const FileRevealer::FolderOpenFailed& failed, const FileRevealer& revealer)
{
    if (!url.isLocalFile())
        throw FileRevealError(FileRevealError::Kind::notAFileUrl, url);
    const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
    if (revealer.showItems && revealer.showItems({QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)}))
        return;
    if (!revealer.openFolder)
        throw FileRevealError(FileRevealError::Kind::nothingAnswered, url);
    revealer.openFolder(QUrl::fromLocalFile(QFileInfo(path).absolutePath()), failed);
}

} // namespace vardun
