#pragma once

// The editor's value types: the page options the application sends, the
// configuration a host loads the page with, the page's content-change
// report, the errors of loading and of page calls, and the delegate that
// hears the page's events.

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <map>
#include <optional>
#include <stdexcept>

namespace vardun {

enum class RemoteEditorOptionKey {
    fontFamily,
    fontSize,
    readOnly,
    domReadOnly,
    language,
    tabSize,
    insertSpaces,
    wordWrap,
    guides,
    padding,
    renderWhitespace,
    smoothScrolling,
    fastScrollSensitivity,
    scrollBeyondLastColumn,
    scrollBeyondLastLine,
    showFoldingControls,
    lineNumbersExtraChars,
};
QString rawValue(RemoteEditorOptionKey key);
std::optional<RemoteEditorOptionKey> remoteEditorOptionKey(const QString& raw);

struct GuidesOptions {
    bool indentation = false;
    QJsonValue anyValue() const;
};

enum class RenderWhitespace { all, none, boundary, selection, trailing };
QString rawValue(RenderWhitespace value);
QJsonValue anyValue(RenderWhitespace value);

// Option values are Booleans, integers, strings, GuidesOptions and
// RenderWhitespace, each in its JSON form.
using EditorOptions = std::map<RemoteEditorOptionKey, QJsonValue>;

// The compact JSON object of `options` with slashes unescaped; {} for none.
QString encodeEditorOptions(const EditorOptions& options);
// The page options a watcher builds as a JSON object; unknown keys dropped.
EditorOptions editorOptions(const QJsonObject& object);

class EditorConfiguration {
public:
    enum class EditorMode { viewer, editor, toml };

    EditorConfiguration() = default;
    virtual ~EditorConfiguration() = default;

    // Viewer mode, no font size: the inspectors' text views.
    static EditorConfiguration& defaultConfiguration();

    std::optional<int> fontSize;
    std::optional<EditorMode> mode;

    // Sent once the page reports that it was created: readOnly by the mode
    // (true only for the viewer), fontSize when set.
    virtual EditorOptions initialEditorOptions() const;
};
QString rawValue(EditorConfiguration::EditorMode mode);
std::optional<EditorConfiguration::EditorMode> editorMode(const QString& raw);

struct EditorContentChange {
    enum class ChangeType { model, modelContent };
    ChangeType changeType = ChangeType::model;
    // The model's change number: 0 when it was made, one up with each change.
    std::optional<qint64> version;
    // The model the change is of, and for a content change the change
    // itself, as the page wrote it (see applyEditorChanges).
    std::optional<QString> modelID = std::nullopt;
    QVariantList changes = {};

    bool operator==(const EditorContentChange&) const = default;
    QString debugDescription() const;
};
QString rawValue(EditorContentChange::ChangeType type);

// `text` with the page's change applied: a list whose numbers keep that
// many characters (UTF-16 code units) and whose lists [n, line, ...] drop n
// characters and put in the lines, joined by line feeds. None when the
// change does not fit the text (it was made to another one).
std::optional<QString> applyEditorChanges(const QString& text, const QVariantList& changes);

// A text as the page holds it: each line break a line feed.
QString editorLineFeeds(QString text);

class EditorError : public std::runtime_error {
public:
    enum class Kind {
        runtimeError,
        fileDoesNotExist,
        loadingCancelled,
        editorIsAlreadyLoading,
        mismatchingReturnType,
        editorModelNotSpecified,
        cachedModelDoesNotExist,
    };
    explicit EditorError(Kind kind, const QString& payload = {});
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// An error the page reported while it loaded; its description is the message.
class RemoteEditorError : public std::runtime_error {
public:
    RemoteEditorError(QString message, QString filename, qint64 lineNumber, qint64 columnNumber);
    QString message;
    QString filename;
    qint64 lineNumber;
    qint64 columnNumber;
};

// A page call that raised an exception, or that the page could not run.
class EditorScriptError : public std::runtime_error {
public:
    explicit EditorScriptError(const QString& message);
};

// Logs, with its cause, a call to the page that failed while `doing`
// something; for the failure being handled (inside a catch block).
void logEditorFailure(const char* doing) noexcept;

class EditorControllerDelegate {
public:
    virtual ~EditorControllerDelegate() = default;
    virtual void editorDidChangeContent(const EditorContentChange& change) { (void)change; }
    virtual void editorRequiresCancelSearch() {}
    virtual void editorRequiresSetSearchString(const QString& text) { (void)text; }
};

// The resource folder holding the "web" folder with the three pages. The
// pages are compiled into the program; a program without them is broken
// and stops.
QString editorResourceBundlePath();
// Tests point the host at pages of their own; empty restores the real ones.
void setEditorResourceBundlePathForTesting(const QString& path);

// The colour written RRGGBB, or RRGGBBAA when not opaque (components
// rounded and clamped); none for a colour without an sRGB form.
std::optional<QString> editorHexColor(const QColor& color);

} // namespace vardun
