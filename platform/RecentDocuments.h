#pragma once

#include "platform/RecentlyUsedList.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>

namespace vardun::platform {

// Vardun's part of the desktop's recently used files: the session archives
// and HAR files it opened, saved, imported and exported, recorded under the
// application "Vardun" in the list every application shares. Each change
// reads the list afresh and replaces it atomically, so entries that other
// applications wrote in the meantime survive. A list that cannot be read as
// XBEL is left alone: nothing is recorded in it until it is mended or
// removed. Made once by the program and handed to whoever opens or writes
// such files; main thread only.
class RecentDocuments {
public:
    static constexpr int kMenuLimit = 10;

    // The list in `file`; by default $XDG_DATA_HOME/recently-used.xbel.
    explicit RecentDocuments(std::filesystem::path file = defaultFile());
    static std::filesystem::path defaultFile();
    const std::filesystem::path& file() const { return file_; }

    // Records that Vardun used the file at `path`, a session archive
    // (".vardun") or a HAR file (".har"); other files are not recorded.
    void noteNewRecentDocument(const QString& path);
    // Vardun's files that still exist, the most recent first, at most `limit`.
    QStringList recentDocuments(int limit = kMenuLimit) const;
    // Takes Vardun out of the list (and the files only it had used).
    void clearRecentDocuments();

    // The MIME type recorded for a file Vardun uses; none for other files.
    static std::optional<QString> mimeTypeOf(const QString& path);
    static const RecentlyUsedList::Application& application();

    // Tests: the time recorded for each use (by default the time of day).
    void setClockForTesting(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

private:
    // The list as the file holds it now: empty when there is none, none
    // when it cannot be read or parsed (logged).
    std::optional<RecentlyUsedList> read() const;
    void write(const RecentlyUsedList& list) const;

    std::filesystem::path file_;
    std::function<QDateTime()> clock_;
};

} // namespace vardun::platform
