#include "inspectors/BodyFiles.h"

#include "core/Message.h"
#include "core/SuggestedFilename.h"
#include "foundation/utils/FileManagerExtensions.h"
#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/SystemBeep.h"
#include "session_window/ErrorAlert.h"

#include <QDir>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace vardun {

namespace {

void writeBody(const Body& body, const QString& path)
{
    const std::optional<EngineBytes> bytes = body.contentsNoCopy();
    writeFileAtomically(path, bytes ? bytes->view() : QByteArrayView());
}

void showSaveFailure(const std::exception_ptr& error, const QString& path, QWidget* window)
{
    AlertPresenter::shared().beginSheet(makeFileWriteFailureAlert(QStringLiteral("Unable to save body"), path, error),
                                        window, [](AlertResult) {});
}

// `name`, or with " 2", " 3", ... before its extension when taken.
QString unusedName(const QString& name, QSet<QString>& taken)
{
    QString candidate = name;
    const std::optional<QString> extension = SuggestedFilename::pathExtension(name);
    const QString base = extension ? name.left(name.size() - extension->size() - 1) : name;
    const QString suffix = extension ? QLatin1Char('.') + *extension : QString();
    for (int n = 2; taken.contains(candidate); ++n)
        candidate = base + QLatin1Char(' ') + QString::number(n) + suffix;
    taken.insert(candidate);
    return candidate;
}

} // namespace

const Body& BodySaveItem::body() const
{
    return message->body();
}

QString proposedBodyFilename(const QString& suggestedFilename)
{
    const QString last = suggestedFilename.section(QLatin1Char('/'), -1);
    return last.isEmpty() ? QStringLiteral("Body") : last;
}

void saveBody(const BodySaveItem& item, QWidget* window)
{
    if (item.body().isEmpty()) {
        systemBeep();
        return;
    }
    beginSaving(
        window, FilePanelOptions::saving(proposedBodyFilename(item.suggestedFilename)),
        [item](const QString& path) { writeBody(item.body(), path); }, showSaveFailure);
}

void saveBodies(std::vector<BodySaveItem> items, QWidget* window)
{
    std::erase_if(items, [](const BodySaveItem& item) { return item.body().isEmpty(); });
    if (items.empty()) {
        systemBeep();
        return;
    }
    if (items.size() == 1) {
        saveBody(items.front(), window);
        return;
    }
    const auto writeAll = [items = std::move(items)](const QString& path) {
        ensureDirectoryExists(QUrl::fromLocalFile(path));
        QSet<QString> taken;
        for (const BodySaveItem& item : items) {
            const QString name = unusedName(proposedBodyFilename(item.suggestedFilename), taken);
            writeBody(item.body(), QDir(path).filePath(name));
        }
    };
    beginSaving(window, FilePanelOptions::saving(QStringLiteral("Responses")), writeAll, showSaveFailure);
}

} // namespace vardun
