#include "platform/SettingsBackend.h"

#include "platform/AtomicFile.h"

#include <QJsonDocument>
#include <QJsonObject>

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

void JsonFileSettingsBackend::load()
{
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
