#include "platform/SettingsBackend.h"

#include "platform/AtomicFile.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QSet>

#include <cerrno>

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
    if (!writable_)
        return {};
    const auto now = stampOf(path_);
    // A file that went away leaves the values in memory: the next write
    // brings them back.
    if (!now || now == stamp_)
        return {};
    const QVariantMap before = values_;
    // A file that cannot be parsed is kept aside and our values stay.
    load();
    if (!writable_) {
        // Unreadable now: keep what we had and write nothing over it.
        values_ = before;
        return {};
    }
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

void JsonFileSettingsBackend::load()
{
    stamp_ = stampOf(path_);
    std::string text;
    try {
        text = readFile(path_);
    } catch (const FileError& e) {
        if (e.errorNumber() == ENOENT)
            return;
        log_.error(std::string("Cannot read the settings file; defaults are used and changes are not saved: ")
                   + e.what());
        writable_ = false;
        return;
    }

    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        values_ = doc.object().toVariantMap();
        return;
    }

    const std::string reason = error.error != QJsonParseError::NoError
                                   ? error.errorString().toStdString() + " at offset " + std::to_string(error.offset)
                                   : std::string("the top level is not an object");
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
    if (!writable_)
        return;
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(values_)).toJson(QJsonDocument::Indented);
    try {
        createDirectories(path_.parent_path(), 0700);
        writeFileAtomically(path_, std::string_view(json.constData(), static_cast<size_t>(json.size())), 0600);
        stamp_ = stampOf(path_);
    } catch (const FileError& e) {
        log_.error(std::string("Cannot save the settings: ") + e.what());
    }
}

void JsonFileSettingsBackend::setValue(const QString& name, const QVariant& value)
{
    InMemorySettingsBackend::setValue(name, value);
    save();
}

void JsonFileSettingsBackend::remove(const QString& name)
{
    if (!values_.contains(name))
        return;
    InMemorySettingsBackend::remove(name);
    save();
}

} // namespace vardun::platform
