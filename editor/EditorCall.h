#pragma once

// One script call into the editor page: a function body that calls one
// method of `window.editorController`, with named arguments that become
// local variables of the body. The records are built for one call.

#include "editor/EditorTypes.h"

#include <QPointF>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

namespace vardun {

struct ScriptInvocation {
    // The record's name, for the time-out error ("GetText").
    QString typeName;
    QString functionBody;
    // In the order the body names them; values are strings, Booleans and
    // integers.
    std::vector<std::pair<QString, QVariant>> functionArguments;
    // Arguments whose value is a script expression written as it is (the
    // bridge hands large texts over in pieces and names them so).
    std::vector<QString> expressionArguments {};

    // The whole script the web view runs: the body as a function of its
    // arguments, its answer or exception wrapped so both come back.
    QString script() const;
};

// `value` as a JavaScript string literal (double quotes; quotes,
// backslashes, control characters and the two line separators escaped).
void appendJavaScriptString(QString& out, QStringView value);

namespace EditorCall {

ScriptInvocation SetText(const QString& value, const QString& language, const EditorOptions& editorOptions,
                         bool focusAtStart);
ScriptInvocation ReplaceText(const QString& value);
ScriptInvocation GetText();
ScriptInvocation SetLanguage(const QString& language);
ScriptInvocation Clear();
ScriptInvocation Focus();
ScriptInvocation UpdateOptions(const EditorOptions& options);
ScriptInvocation UpdateAccentColors(const QColor& cursorColor, const QColor& selectionBackgroundColor);
ScriptInvocation ScrollContent(QPointF newOrigin);
ScriptInvocation Search(const QString& text, bool matchCase, bool matchWord, bool useRegexp, int limitResultCount,
                        bool focusMatch);
ScriptInvocation CancelSearch();
ScriptInvocation ClearSearch();
ScriptInvocation FindNextMatch();
ScriptInvocation FindPreviousMatch();
ScriptInvocation GetSelectionValue();
ScriptInvocation RevealCurrent();
ScriptInvocation CacheCurrentModel();
ScriptInvocation RestoreCachedModel(const QString& id);
ScriptInvocation GetTextFromCachedModel(const QString& id);
ScriptInvocation GetCurrentModelID();
ScriptInvocation ClearCachedModels();
ScriptInvocation Undo();
ScriptInvocation Redo();
ScriptInvocation CanUndo();
ScriptInvocation CanRedo();
// {canUndo, canRedo, hasSelection, readOnly}
ScriptInvocation EditingState();
ScriptInvocation SelectAll();
// Fails on a read-only text.
ScriptInvocation InsertText(const QString& text);
// Fails on a read-only text and without a selection.
ScriptInvocation DeleteSelection();
// Answers the selected text, taken out; fails as DeleteSelection.
ScriptInvocation CutSelection();

} // namespace EditorCall

} // namespace vardun
