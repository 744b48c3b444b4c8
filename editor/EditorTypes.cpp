#include "editor/EditorTypes.h"

#include "editor/MessageHandlers.h"
#include "platform/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace vardun {

namespace {

constexpr std::array<const char*, 17> kOptionKeyNames {
    "fontFamily",
    "fontSize",
    "readOnly",
    "domReadOnly",
    "language",
    "tabSize",
    "insertSpaces",
    "wordWrap",
    "guides",
    "padding",
    "renderWhitespace",
    "smoothScrolling",
    "fastScrollSensitivity",
    "scrollBeyondLastColumn",
    "scrollBeyondLastLine",
    "showFoldingControls",
    "lineNumbersExtraChars",
};

QString& bundlePathOverride()
{
    static QString path;
    return path;
}

} // namespace

QString rawValue(RemoteEditorOptionKey key)
{
    return QString::fromLatin1(kOptionKeyNames[static_cast<size_t>(key)]);
}

std::optional<RemoteEditorOptionKey> remoteEditorOptionKey(const QString& raw)
{
    for (size_t i = 0; i < kOptionKeyNames.size(); ++i) {
        if (raw == QLatin1String(kOptionKeyNames[i]))
            return static_cast<RemoteEditorOptionKey>(i);
    }
    return std::nullopt;
}

QJsonValue GuidesOptions::anyValue() const
{
    return QJsonObject {{QStringLiteral("indentation"), indentation}};
}

QString rawValue(RenderWhitespace value)
{
    switch (value) {
    case RenderWhitespace::all:
        return QStringLiteral("all");
    case RenderWhitespace::none:
        return QStringLiteral("none");
    case RenderWhitespace::boundary:
        return QStringLiteral("boundary");
    case RenderWhitespace::selection:
        return QStringLiteral("selection");
    case RenderWhitespace::trailing:
        return QStringLiteral("trailing");
    }
    return {};
}

QJsonValue anyValue(RenderWhitespace value)
{
    return rawValue(value);
}

QString encodeEditorOptions(const EditorOptions& options)
{
    QJsonObject object;
    for (const auto& [key, value] : options)
        object.insert(rawValue(key), value);
    // QJsonDocument never escapes "/", as the page expects.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

EditorOptions editorOptions(const QJsonObject& object)
{
    EditorOptions options;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (const auto key = remoteEditorOptionKey(it.key()))
            options[*key] = it.value();
    }
    return options;
}

EditorConfiguration& EditorConfiguration::defaultConfiguration()
{
    static EditorConfiguration* configuration = [] {
        auto* made = new EditorConfiguration;
        made->mode = EditorMode::viewer;
        return made;
    }();
    return *configuration;
}

EditorOptions EditorConfiguration::initialEditorOptions() const
{
    EditorOptions options;
    if (mode)
        options[RemoteEditorOptionKey::readOnly] = *mode == EditorMode::viewer;
    if (fontSize)
        options[RemoteEditorOptionKey::fontSize] = *fontSize;
    return options;
}

QString rawValue(EditorConfiguration::EditorMode mode)
{
    switch (mode) {
    case EditorConfiguration::EditorMode::viewer:
        return QStringLiteral("viewer");
    case EditorConfiguration::EditorMode::editor:
        return QStringLiteral("editor");
    case EditorConfiguration::EditorMode::toml:
        return QStringLiteral("toml");
    }
    return {};
}

std::optional<EditorConfiguration::EditorMode> editorMode(const QString& raw)
{
    for (auto mode : {EditorConfiguration::EditorMode::viewer, EditorConfiguration::EditorMode::editor,
                      EditorConfiguration::EditorMode::toml}) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

QString rawValue(EditorContentChange::ChangeType type)
{
    return type == EditorContentChange::ChangeType::model ? QStringLiteral("model") : QStringLiteral("modelContent");
}

QString EditorContentChange::debugDescription() const
{
    return QStringLiteral("EditorContentChange(changeType: %1, version: %2)")
        .arg(rawValue(changeType), version ? QString::number(*version) : QStringLiteral("nil"));
}

std::optional<QString> applyEditorChanges(const QString& text, const QVariantList& changes)
{
    const auto length = [](const QVariant& value) -> std::optional<qsizetype> {
        const auto number = editorInteger(value);
        if (!number || *number < 0)
            return std::nullopt;
        return qsizetype(*number);
    };
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    for (const QVariant& part : changes) {
        if (part.typeId() != QMetaType::QVariantList) {
            const auto kept = length(part);
            if (!kept || *kept > text.size() - at)
                return std::nullopt;
            out += QStringView(text).mid(at, *kept);
            at += *kept;
            continue;
        }
        const QVariantList replaced = part.toList();
        const auto dropped = replaced.isEmpty() ? std::nullopt : length(replaced.front());
        if (!dropped || *dropped > text.size() - at)
            return std::nullopt;
        at += *dropped;
        for (qsizetype line = 1; line < replaced.size(); ++line) {
            if (replaced[line].typeId() != QMetaType::QString)
                return std::nullopt;
            if (line > 1)
                out += u'\n';
            out += replaced[line].toString();
        }
    }
    if (at != text.size())
        return std::nullopt;
    return out;
}

QString editorLineFeeds(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

namespace {

QString editorErrorDescription(EditorError::Kind kind, const QString& payload)
{
    switch (kind) {
    case EditorError::Kind::runtimeError:
        return QStringLiteral("Runtime error: ") + payload;
    case EditorError::Kind::fileDoesNotExist:
        return QStringLiteral("The specified file could not be found.");
    case EditorError::Kind::loadingCancelled:
        return QStringLiteral("Loading was cancelled.");
    case EditorError::Kind::editorIsAlreadyLoading:
        return QStringLiteral("The editor is already loading.");
    case EditorError::Kind::mismatchingReturnType:
        return QStringLiteral("The return type does not match the expected type.");
    case EditorError::Kind::editorModelNotSpecified:
        return QStringLiteral("The current editor does not have a specified model.");
    case EditorError::Kind::cachedModelDoesNotExist:
        return QStringLiteral("The specified cached model could not be found.");
    }
    return {};
}

} // namespace

EditorError::EditorError(Kind kind, const QString& payload)
    : std::runtime_error(editorErrorDescription(kind, payload).toStdString()), kind_(kind)
{
}

RemoteEditorError::RemoteEditorError(QString message_, QString filename_, qint64 lineNumber_, qint64 columnNumber_)
    : std::runtime_error(message_.toStdString())
    , message(std::move(message_))
    , filename(std::move(filename_))
    , lineNumber(lineNumber_)
    , columnNumber(columnNumber_)
{
}

EditorScriptError::EditorScriptError(const QString& message)
    : std::runtime_error(QStringLiteral("A JavaScript exception occurred: %1").arg(message).toStdString())
{
}

QString editorResourceBundlePath()
{
    if (!bundlePathOverride().isEmpty())
        return bundlePathOverride();
    static const QString path = [] {
        const QString bundle = QStringLiteral(":/OstraModules_OstraEditor.bundle");
        if (!QFileInfo(bundle).isDir()) {
            std::fputs("unable to find bundle named OstraModules_OstraEditor\n", stderr);
            std::abort();
        }
        return bundle;
    }();
    return path;
}

void setEditorResourceBundlePathForTesting(const QString& path)
{
    bundlePathOverride() = path;
}

std::optional<QString> editorHexColor(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    const QColor rgb = color.toRgb();
    const auto pair = [](double component) {
        const long value = std::lround(std::clamp(component * 255.0, 0.0, 255.0));
        return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    };
    QString hex = pair(rgb.redF()) + pair(rgb.greenF()) + pair(rgb.blueF());
    if (std::abs(rgb.alphaF() - 1.0) >= 0.001)
        hex += pair(rgb.alphaF());
    return hex;
}

void logEditorFailure(const char* doing) noexcept
{
    try {
        std::string cause;
        try {
            if (const std::exception_ptr failure = std::current_exception())
                std::rethrow_exception(failure);
            cause = "unknown failure";
        } catch (const std::exception& e) {
            cause = e.what();
        } catch (...) {
            cause = "unknown failure";
        }
        platform::Logger("Editor").error(std::string(doing) + " failed: " + cause);
    } catch (...) {
        // Out of memory for the line: stderr needs none.
        std::fputs("vardun: an editor log line was dropped (out of memory)\n", stderr);
    }
}

} // namespace vardun
