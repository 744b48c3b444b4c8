#pragma once

// The applications the desktop opens a type of file with, as its file
// managers know them: the desktop entries under XDG_DATA_HOME and
// XDG_DATA_DIRS with their MimeType= lists and the defaults of the
// mimeapps.list files (read through GIO). GLib reads the XDG folders once
// per process, at the first use.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace vardun::platform {

class DesktopApplication {
public:
    // The desktop file's id ("org.example.Viewer.desktop").
    const QString& id() const { return id_; }
    const QString& name() const { return name_; }
    // Icon theme names, best first, or one icon file's absolute path; empty
    // when the entry names none.
    const QStringList& icons() const { return icons_; }
    // Its Exec= line, as a failure to start it is told.
    const QString& commandLine() const { return commandLine_; }
    bool isDefault() const { return isDefault_; }

    // Starts the application with the file at `path`: nothing when it
    // started, else why. Its command (Exec= with the file filled in by
    // platform/DesktopEntryExec.h) is started in its Path= folder as
    // ChildProcess starts programs, so that a program that cannot run is
    // told; one in a terminal or started over D-Bus is launched by GIO.
    std::optional<QString> open(const QString& path) const;

    struct Native;

private:
    friend std::vector<DesktopApplication> applicationsForMimeType(const QString& mimeType);

    QString id_;
    QString name_;
    QStringList icons_;
    QString commandLine_;
    bool isDefault_ = false;
    // The entry as it was read: opening uses what was listed, even when
    // the file changed since.
    std::shared_ptr<Native> native_;
};

// The default application of `mimeType` first, then the others registered
// for it (the last one used for the type leads them), each once.
std::vector<DesktopApplication> applicationsForMimeType(const QString& mimeType);

// The type the desktop's file managers give the file at `path`, from its
// name and its first bytes (where two types claim the name, GIO's guess and
// Qt's differ); empty when there is no such file.
QString mimeTypeOfFile(const QString& path);

} // namespace vardun::platform
