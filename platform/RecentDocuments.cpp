#include "platform/RecentDocuments.h"

#include "platform/AtomicFile.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"
#include "platform/XdgPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace vardun::platform {

namespace {

const Logger& recentDocumentsLog()
{
    static const Logger logger(LogCategory::defaultCategory);
    return logger;
}

} // namespace

RecentDocuments::RecentDocuments(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path RecentDocuments::defaultFile()
{
    return xdgDataHome() / "recently-used.xbel";
}

const RecentlyUsedList::Application& RecentDocuments::application()
{
    // %f: the desktop hands the file's path, which is what `vardun` takes.
    static const RecentlyUsedList::Application vardun {QStringLiteral("Vardun"), QStringLiteral("'vardun %f'")};
    return vardun;
}

std::optional<QString> RecentDocuments::mimeTypeOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(QLatin1String("vardun"), Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(kSessionArchiveMimeType);
    if (suffix.compare(QLatin1String("har"), Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(kHARMimeType);
    return std::nullopt;
}

std::optional<RecentlyUsedList> RecentDocuments::read() const
{
    std::string contents;
    try {
        contents = readFile(file_);
    } catch (const FileError& e) {
        if (e.errorNumber() == ENOENT)
            return RecentlyUsedList();
        recentDocumentsLog().error("Could not read the recently used files: " + std::string(e.what()));
        return std::nullopt;
    }
    auto list = RecentlyUsedList::parse(QByteArray::fromStdString(contents));
    if (!list)
        recentDocumentsLog().error("The recently used files in " + file_.string()
                                   + " are not an XBEL document; left as they are");
    return list;
}

void RecentDocuments::write(const RecentlyUsedList& list) const
{
    try {
        createDirectories(file_.parent_path(), 0700);
        // Which files someone opened is private: readable by the user alone,
        // as the desktop's own writers keep it.
        const QByteArray xml = list.toXml();
        writeFileAtomically(file_, std::string_view(xml.constData(), size_t(xml.size())), 0600);
    } catch (const FileError& e) {
        recentDocumentsLog().error("Could not write the recently used files: " + std::string(e.what()));
    }
}

void RecentDocuments::noteNewRecentDocument(const QString& path)
{
    const auto mimeType = mimeTypeOf(path);
    if (!mimeType || path.isEmpty())
        return;
    auto list = read();
    if (!list)
        return;
    list->add(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), *mimeType, application(),
              clock_ ? clock_() : QDateTime::currentDateTimeUtc());
    write(*list);
}

QStringList RecentDocuments::recentDocuments(int limit) const
{
    QStringList paths;
    const auto list = read();
    if (!list)
        return paths;
    for (const RecentlyUsedList::Entry& entry : list->entries(application().name)) {
        if (paths.size() >= limit)
            break;
        if (QFileInfo(entry.path).isFile())
            paths.append(entry.path);
    }
    return paths;
}

void RecentDocuments::clearRecentDocuments()
{
    auto list = read();
    if (list && list->removeApplication(application().name))
        write(*list);
}

} // namespace vardun::platform
