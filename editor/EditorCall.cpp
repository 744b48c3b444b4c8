#include "editor/EditorCall.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vardun {

void appendJavaScriptString(QString& out, QStringView value)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + value.size() + 2);
    out += u'"';
    qsizetype run = 0; // start of the characters copied as they are
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\' && c != 0x2028 && c != 0x2029)
            continue;
        out += value.mid(run, i - run);
        run = i + 1;
        switch (c) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += QLatin1String("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                out += QLatin1Char(hex[(c >> shift) & 0xF]);
        }
    }
    out += value.mid(run);
    out += u'"';
}

QString ScriptInvocation::script() const
{
    QStringList names;
    QString arguments = QStringLiteral("[");
    for (const auto& [name, value] : functionArguments) {
        if (!names.isEmpty())
            arguments += u',';
        names << name;
        if (std::find(expressionArguments.begin(), expressionArguments.end(), name) != expressionArguments.end())
            arguments += value.toString();
        else if (value.typeId() == QMetaType::QString)
            appendJavaScriptString(arguments, value.toString());
        else
            arguments += QString::fromUtf8(
                             QJsonDocument(QJsonArray {QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact))
                             .chopped(1)
                             .mid(1);
    }
    arguments += u']';
    // An exception becomes {error}; an answer (undefined as null) {ok}.
    return QStringLiteral("(function(){try{const r=(function(%1){%2}).apply(null,%3);"
                          "return {ok:r===undefined?null:r};}catch(e){"
                          "return {error:String(e&&e.message!==undefined?e.message:e)};}})()")
        .arg(names.join(u','), functionBody, arguments);
}

namespace EditorCall {

namespace {

ScriptInvocation fixed(const char* typeName, const char* body)
{
    return {QString::fromLatin1(typeName), QString::fromLatin1(body), {}};
}

} // namespace

ScriptInvocation SetText(const QString& value, const QString& language, const EditorOptions& editorOptions,
                         bool focusAtStart)
{
    return {QStringLiteral("SetText"),
            QStringLiteral("return window.editorController.setText(value, language, %1, focusAtStart);")
                .arg(encodeEditorOptions(editorOptions)),
            {{QStringLiteral("value"), value},
             {QStringLiteral("language"), language},
             {QStringLiteral("focusAtStart"), focusAtStart}}};
}

ScriptInvocation ReplaceText(const QString& value)
{
    return {QStringLiteral("ReplaceText"),
            QStringLiteral("return window.editorController.replaceText(value);"),
            {{QStringLiteral("value"), value}}};
}

ScriptInvocation GetText()
{
    return fixed("GetText", "return window.editorController.getText();");
}

ScriptInvocation SetLanguage(const QString& language)
{
    return {QStringLiteral("SetLanguage"),
            QStringLiteral("window.editorController.setLanguage(language);"),
            {{QStringLiteral("language"), language}}};
}

ScriptInvocation Clear()
{
    return fixed("Clear", "window.editorController.clear();");
}

ScriptInvocation Focus()
{
    return fixed("Focus", "window.editorController.focus();");
}

ScriptInvocation UpdateOptions(const EditorOptions& options)
{
    return {QStringLiteral("UpdateOptions"),
            QStringLiteral("window.editorController.updateOptions(%1);").arg(encodeEditorOptions(options)),
            {}};
}

ScriptInvocation UpdateAccentColors(const QColor& cursorColor, const QColor& selectionBackgroundColor)
{
    const std::optional<QString> cursor = editorHexColor(cursorColor);
    const std::optional<QString> selection = editorHexColor(selectionBackgroundColor);
    // A colour without an sRGB form runs an empty function.
    if (!cursor || !selection)
        return {QStringLiteral("UpdateAccentColors"), QString(), {}};
    return {QStringLiteral("UpdateAccentColors"),
            QStringLiteral("window.editorController.updateAccentColors('#%1', '#%2');").arg(*cursor, *selection),
            {}};
}

ScriptInvocation ScrollContent(QPointF newOrigin)
{
    const auto truncated = [](double v) {
        if (!std::isfinite(v))
            return qint64(0);
        return static_cast<qint64>(std::trunc(std::clamp(v, -9.2e18, 9.2e18)));
    };
    return {QStringLiteral("ScrollContent"),
            QStringLiteral("window.editorController.scrollToPosition(%1, %2);")
                .arg(truncated(newOrigin.x()))
                .arg(truncated(newOrigin.y())),
            {}};
}

ScriptInvocation Search(const QString& text, bool matchCase, bool matchWord, bool useRegexp, int limitResultCount,
                        bool focusMatch)
{
    return {QStringLiteral("Search"),
            QStringLiteral("return window.editorController.search(text, matchCase, matchWord, useRegexp, "
                           "limitResultCount, focusMatch);"),
            {{QStringLiteral("text"), text},
             {QStringLiteral("matchCase"), matchCase},
             {QStringLiteral("matchWord"), matchWord},
             {QStringLiteral("useRegexp"), useRegexp},
             {QStringLiteral("limitResultCount"), limitResultCount},
             {QStringLiteral("focusMatch"), focusMatch}}};
}

ScriptInvocation CancelSearch()
{
    return fixed("CancelSearch", "window.editorController.cancelSearch();");
}

ScriptInvocation ClearSearch()
{
    return fixed("ClearSearch", "window.editorController.clearSearch();");
}

ScriptInvocation FindNextMatch()
{
    return fixed("FindNextMatch", "return window.editorController.findNextMatch();");
}

ScriptInvocation FindPreviousMatch()
{
    return fixed("FindPreviousMatch", "return window.editorController.findPreviousMatch();");
}

ScriptInvocation GetSelectionValue()
{
    return fixed("GetSelectionValue", "return window.editorController.getSelectionValue();");
}

ScriptInvocation RevealCurrent()
{
    return fixed("RevealCurrent", "window.editorController.revealCurrent();");
}

ScriptInvocation CacheCurrentModel()
{
    return fixed("CacheCurrentModel", "return window.editorController.cacheCurrentModel();");
}

ScriptInvocation RestoreCachedModel(const QString& id)
{
    return {QStringLiteral("RestoreCachedModel"),
            QStringLiteral("return window.editorController.restoreCachedModel(id);"),
            {{QStringLiteral("id"), id}}};
}

ScriptInvocation GetTextFromCachedModel(const QString& id)
{
    return {QStringLiteral("GetTextFromCachedModel"),
            QStringLiteral("return window.editorController.getTextFromCachedModel(id);"),
            {{QStringLiteral("id"), id}}};
}

ScriptInvocation GetCurrentModelID()
{
    return fixed("GetCurrentModelID", "return window.editorController.getCurrentModelId();");
}

ScriptInvocation ClearCachedModels()
{
    return fixed("ClearCachedModels", "window.editorController.clearCachedModels();");
}

ScriptInvocation Undo()
{
    return fixed("Undo", "window.editorController.undo();");
}

ScriptInvocation Redo()
{
    return fixed("Redo", "window.editorController.redo();");
}

ScriptInvocation CanUndo()
{
    return fixed("CanUndo", "return window.editorController.canUndo();");
}

ScriptInvocation CanRedo()
{
    return fixed("CanRedo", "return window.editorController.canRedo();");
}

ScriptInvocation EditingState()
{
    return fixed("EditingState", "return window.editorController.editingState();");
}

ScriptInvocation SelectAll()
{
    return fixed("SelectAll", "window.editorController.selectAll();");
}

ScriptInvocation InsertText(const QString& text)
{
    return {QStringLiteral("InsertText"),
            QStringLiteral("window.editorController.insertText(value);"),
            {{QStringLiteral("value"), text}}};
}

ScriptInvocation DeleteSelection()
{
    return fixed("DeleteSelection", "window.editorController.deleteSelection();");
}

ScriptInvocation CutSelection()
{
    return fixed("CutSelection", "return window.editorController.cutSelection();");
}

} // namespace EditorCall

} // namespace vardun
