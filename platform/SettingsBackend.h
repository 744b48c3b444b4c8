#pragma once

#include "platform/Logger.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <filesystem>
#include <optional>

#include <sys/stat.h>

namespace vardun::platform {

// The persistent domain of the settings store: the values that were written,
// under their stored names. Values are property-list-like: bool, qlonglong,
// double, QString, QVariantList and QVariantMap of those.
// Implementations need no locking; UserDefaults serialises every call.
class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;
    virtual std::optional<QVariant> value(const QString& name) const = 0;
    virtual void setValue(const QString& name, const QVariant& value) = 0;
    virtual void remove(const QString& name) = 0;
    virtual QVariantMap values() const = 0;
    // Takes in what another program wrote since this store last read or
    // wrote; answers the names whose values changed.
    virtual QStringList reloadIfChanged() { return {}; }
};

// Values in memory only: tests, and the fallback when nothing can be stored.
class InMemorySettingsBackend : public SettingsBackend {
public:
    InMemorySettingsBackend() = default;
    explicit InMemorySettingsBackend(QVariantMap values) : values_(std::move(values)) {}

    std::optional<QVariant> value(const QString& name) const override;
    void setValue(const QString& name, const QVariant& value) override;
    void remove(const QString& name) override;
    QVariantMap values() const override { return values_; }

protected:
    QVariantMap values_;
};

// A JSON object in one file, replaced atomically on every change.
//
// A file that another program replaced or edited since it was last read or
// written is read again before a change is written over it, so the other
// program's values survive except the one being changed.
//
// At start, a file that cannot be parsed is moved aside
// ("<name>.broken-<timestamp>") and the store starts empty, so the user's
// file is never overwritten; a file that exists but cannot be read or moved
// makes the store read-only for the process. Read again later, a file that
// cannot be read or parsed (another program may be rewriting it in place)
// is left as it is: the values in memory stay, the change at hand is not
// written over it, and the next change reads it again and writes both. Write failures are
// logged and the value stays in memory.
class JsonFileSettingsBackend : public InMemorySettingsBackend {
public:
    explicit JsonFileSettingsBackend(std::filesystem::path path);

    void setValue(const QString& name, const QVariant& value) override;
    void remove(const QString& name) override;

    QStringList reloadIfChanged() override;

    const std::filesystem::path& path() const { return path_; }
    bool isWritable() const { return writable_; }

private:
    // What tells one version of the file from another without reading it.
    struct FileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified {};
        bool operator==(const FileStamp& other) const;
    };
    static std::optional<FileStamp> stampOf(const std::filesystem::path& path);

    enum class ReadResult { loaded, missing, unreadable, unparsable };
    // Reads the file into `values`; `reason` says why it could not.
    ReadResult read(QVariantMap& values, std::string& reason) const;
    void load();
    void save();

    std::filesystem::path path_;
    std::optional<FileStamp> stamp_;
    bool writable_ = true;
    // The file could not be read again just now: this change stays in memory.
    bool holdThisWrite_ = false;
    // Names changed while held: ours win over the file once it reads again.
    QSet<QString> held_;
    Logger log_ {LogCategory::userDefaults};
};

} // namespace vardun::platform
