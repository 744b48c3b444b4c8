#include "inspectors/BodyFiles.h"

#include "core/flows/Message.h"
#include "core/text/SuggestedFilename.h"
#include "foundation/utils/DomainError.h"
#include "foundation/utils/FileManagerExtensions.h"
#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/SystemBeep.h"
#include "inspector_views/SafeFileName.h"
#include "foundation/widgets/ErrorAlert.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cerrno>

namespace vardun {

namespace {

// A body with a length but no bytes to hand out (released by the engine)
// fails rather than leaving an empty file that looks saved.
void writeBody(const Body& body, const QString& path)
{
    const std::optional<EngineBytes> bytes = body.contentsNoCopy();
    if (!bytes)
        throw DomainError(kPosixErrorDomain, EIO, "The body’s bytes are no longer available.");
    writeFileAtomically(path, bytes->view());
}

// The failure of a save, shown through `alerts`.
SaveFailureHandler saveFailureShownBy(AlertPresenter& alerts)
{
    return [&alerts](const std::exception_ptr& error, const QString& path, QWidget* window) {
        alerts.beginSheet(makeFileWriteFailureAlert(QStringLiteral("Unable to save body"), path, error), window,
                          [](AlertResult) {});
    };
}

bool occupied(const QDir& folder, const QString& name)
{
    // A dangling link counts: writing there would replace it.
    const QFileInfo info(folder.filePath(name));
    return info.exists() || info.isSymLink();
}

} // namespace

QString uniqueBodyFilename(const QString& suggestedFilename, const QString& folder, QSet<QString>& usedNames)
{
    const QString name = proposedBodyFilename(suggestedFilename);
    const std::optional<QString> extension = SuggestedFilename::pathExtension(name);
    QString base = extension ? name.left(name.size() - extension->size() - 1) : name;
    if (base.isEmpty())
        base = QStringLiteral("Body");
    const QString suffix = extension && !extension->isEmpty() ? QLatin1Char('.') + *extension : QString();
    const QDir directory(folder);
    QString candidate = name;
    for (int n = 2; usedNames.contains(candidate) || occupied(directory, candidate); ++n) {
        // The number must not push the name past what the file system takes.
        const QString number = QLatin1Char(' ') + QString::number(n) + suffix;
        QString stem = base;
        while (stem.size() > 1 && (stem + number).toUtf8().size() > SuggestedFilename::maximumUtf8Bytes) {
            stem.chop(1);
            if (stem.back().isHighSurrogate())
                stem.chop(1);
        }
        candidate = stem + number;
    }
    usedNames.insert(candidate);
    return candidate;
}

const Body& BodySaveItem::body() const
{
    return message->body();
}

QString proposedBodyFilename(const QString& suggestedFilename)
{
    return safeFileNameComponent(suggestedFilename, QStringLiteral("Body"));
}

void saveBody(AlertPresenter& alerts, const BodySaveItem& item, QWidget* window)
{
    if (item.body().isEmpty()) {
        systemBeep();
        return;
    }
    beginSaving(
        window, FilePanelOptions::saving(proposedBodyFilename(item.suggestedFilename)),
        [item](const QString& path) { writeBody(item.body(), path); }, saveFailureShownBy(alerts));
}

void saveBodies(AlertPresenter& alerts, std::vector<BodySaveItem> items, QWidget* window)
{
    std::erase_if(items, [](const BodySaveItem& item) { return item.body().isEmpty(); });
    if (items.empty()) {
        systemBeep();
        return;
    }
    if (items.size() == 1) {
        saveBody(alerts, items.front(), window);
        return;
    }
    const auto writeAll = [items = std::move(items)](const QString& path) {
        ensureDirectoryExists(QUrl::fromLocalFile(path));
        QSet<QString> taken;
        for (const BodySaveItem& item : items) {
            const QString name = uniqueBodyFilename(item.suggestedFilename, path, taken);
            writeBody(item.body(), QDir(path).filePath(name));
        }
    };
    // The bodies go into a folder of the chosen name, beside what an
    // existing one holds (no name there is taken): Save must not go into
    // it, and the question says they are added.
    FilePanelOptions panel = FilePanelOptions::saving(QStringLiteral("Responses"));
    panel.savesFolder = true;
    panel.addsToFolderQuestion = QStringLiteral(
        "%1 already exists.\nDo you want to add the bodies to it? Nothing in it is replaced.");
    beginSaving(window, panel, writeAll, saveFailureShownBy(alerts));
}

} // namespace vardun
