#include "platform/SettingsBackend.h"

#include "platform/AtomicFile.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QSet>

#include <cerrno>

#include <unistd.h>

namespace vardun::platform {

std::optional<QVariant> InMemorySettingsBackend::value(const QString& name) const
{
    auto it = values_.constFind(name);
    if (it == values_.constEnd())
        return std::nullopt;
    return *it;
}

void InMemorySettingsBackend::setValue(const QString& name, const QVariant& value)
{
    values_.insert(name, value);
}

void InMemorySettingsBackend::remove(const QString& name)
{
    values_.remove(name);
}

JsonFileSettingsBackend::JsonFileSettingsBackend(std::filesystem::path path) : path_(std::move(path))
{
    load();
}

bool JsonFileSettingsBackend::FileStamp::operator==(const FileStamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size
           && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::optional<JsonFileSettingsBackend::FileStamp> JsonFileSettingsBackend::stampOf(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileStamp {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

QStringList JsonFileSettingsBackend::reloadIfChanged()
{
    holdThisWrite_ = false;
    if (!writable_)
        return {};
    auto now = stampOf(path_);
    // A file that went away leaves the values in memory: the next write
    // brings them back.
    if (!now || now == stamp_)
        return {};
    QVariantMap fresh;
    std::string reason;
    ReadResult result = read(fresh, reason);
    // Caught in the middle of another program's rewrite in place: it may
    // be whole a moment later.
    for (int attempt = 0; attempt < 3 && result == ReadResult::unparsable; ++attempt) {
        ::usleep(20'000);
        now = stampOf(path_);
        result = read(fresh, reason);
    }
    if (result == ReadResult::missing) {
        held_.clear();
        return {};
    }
    if (result != ReadResult::loaded) {
        // Not ours to move aside or overwrite now; the stamp stays old so the
        // next change reads it again.
        log_.error("The settings file " + path_.string() + " cannot be read again (" + reason
                   + "); this change is kept in memory only");
        holdThisWrite_ = true;
        return {};
    }
    stamp_ = now;
    for (const QString& name : std::as_const(held_)) {
        if (auto ours = values_.constFind(name); ours != values_.cend())
            fresh.insert(name, *ours);
        else
            fresh.remove(name);
    }
    held_.clear();
    const QVariantMap before = values_;
    values_ = std::move(fresh);
    QSet<QString> names;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        names.insert(it.key());
    for (auto it = values_.cbegin(); it != values_.cend(); ++it)
        names.insert(it.key());
    QStringList changed;
    for (const QString& name : names) {
        const auto a = before.constFind(name);
        const auto b = values_.constFind(name);
        const bool inA = a != before.cend(), inB = b != values_.cend();
        if (inA != inB || (inA && (*a != *b || a->typeId() != b->typeId())))
            changed.append(name);
    }
    changed.sort();
    return changed;
}

JsonFileSettingsBackend::ReadResult JsonFileSettingsBackend::read(QVariantMap& values, std::string& reason) const
{
    std::string text;
    try {
        text = readFile(path_);
    } catch (const FileError& e) {
        reason = e.what();
        return e.errorNumber() == ENOENT ? ReadResult::missing : ReadResult::unreadable;
    }
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        values = doc.object().toVariantMap();
        return ReadResult::loaded;
    }
    reason = error.error != QJsonParseError::NoError
                 ? error.errorString().toStdString() + " at offset " + std::to_string(error.offset)
                 : std::string("the top level is not an object");
    return ReadResult::unparsable;
}

void JsonFileSettingsBackend::load()
{
    stamp_ = stampOf(path_);
    std::string reason;
    switch (read(values_, reason)) {
    case ReadResult::loaded:
    case ReadResult::missing:
        return;
    case ReadResult::unreadable:
        log_.error("Cannot read the settings file; defaults are used and changes are not saved: " + reason);
        writable_ = false;
        return;
    case ReadResult::unparsable:
        break;
    }
    try {
        const auto aside = moveAside(path_);
        log_.error("The settings file " + path_.string() + " cannot be parsed (" + reason + "); it was kept as "
                   + aside.string() + " and defaults are used");
    } catch (const FileError& e) {
        log_.error("The settings file " + path_.string() + " cannot be parsed (" + reason + ") nor moved aside ("
                   + e.what() + "); defaults are used and changes are not saved");
        writable_ = false;
    }
}

void JsonFileSettingsBackend::save()
{
    if (!writable_ || holdThisWrite_)
        return;
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(values_)).toJson(QJsonDocument::Indented);
    std::filesystem::path temporary;
    try {
        createDirectories(path_.parent_path(), 0700);
        temporary = writeTemporaryFile(path_, std::string_view(json.constData(), static_cast<size_t>(json.size())),
                                       0600);
        // Stamped before the rename: after it, another program's file could
        // already stand there and would pass for ours.
        const auto written = stampOf(temporary);
        commitTemporaryFile(temporary, path_);
        stamp_ = written;
    } catch (const FileError& e) {
        if (!temporary.empty())
            discardTemporaryFile(temporary);
        log_.error(std::string("Cannot save the settings: ") + e.what());
    }
}

void JsonFileSettingsBackend::setValue(const QString& name, const QVariant& value)
{
    InMemorySettingsBackend::setValue(name, value);
    if (holdThisWrite_)
        held_.insert(name);
    save();
}

void JsonFileSettingsBackend::remove(const QString& name)
{
    if (!values_.contains(name))
        return;
    InMemorySettingsBackend::remove(name);
    if (holdThisWrite_)
        held_.insert(name);
    save();
}

} // namespace vardun::platform
