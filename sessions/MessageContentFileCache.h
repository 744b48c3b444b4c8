#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace vardun {

// Message contents written out as files for views that need a file on disk
// (previews of bodies). Each store goes into a fresh folder of its own below
// temporaryDirectory(), so two stores never collide; the last file stored
// under a key is remembered while it exists. removeLeftovers() at start-up
// and clear() at termination remove everything. Main thread only.
class MessageContentFileCache {
public:
    static MessageContentFileCache& shared();

    // The shared instance uses defaultTemporaryDirectory(); tests hand in
    // their own folder.
    explicit MessageContentFileCache(QString temporaryDirectory);

    // The cache's folder (a local path); reading it creates nothing.
    const QString& temporaryDirectory() const { return temporaryDirectory_; }

    // The file last stored under `key` while it still exists; a vanished
    // file's entry is forgotten.
    std::optional<QUrl> contentURL(const QUuid& key);

    // Writes `content` as a new file named `fileName` (reduced to one safe
    // path component) in a new folder and remembers it under `key`, replacing
    // an earlier entry (whose file stays until clear()). Folders are created
    // private to the user (0700). Throws DomainError (kPosixErrorDomain, the
    // errno value) when a folder or the file cannot be made; nothing is
    // remembered then.
    QUrl store(const QByteArray& content, const QString& fileName, const QUuid& key);

    // Removes what a run that crashed left in the cache's folder, and the
    // folder. Call once at start-up, before anything is stored. Removal
    // never follows a symbolic link: a link inside goes as a link, and a
    // cache folder that is a link, not a folder, or another user's is left
    // alone. Answers false (and logs why) when something stayed.
    bool removeLeftovers();

    // Removes the cache's folder with everything in it, as removeLeftovers()
    // does, and forgets every key. Call at termination.
    void clear();

    // $XDG_CACHE_HOME/vardun/TemporaryItems: on disk, not in the runtime
    // folder, a small RAM-backed tmpfs that one large body could fill.
    static QString defaultTemporaryDirectory();

    // One file name component that cannot leave its folder: separators and
    // NUL become "_", "." and ".." and an empty name become "content", and a
    // name too long for the file system is shortened (its extension kept).
    static QString safeFileName(const QString& fileName);

private:
    QString temporaryDirectory_;
    QHash<QUuid, QUrl> temporaryFiles_;
};

} // namespace vardun
