#include "editor/EditorFinderClient.h"

#include "core/handles/EngineRegex.h"
#include "editor/EditorController.h"
#include "editor/EditorFindBarController.h"
#include "editor/EditorTypes.h"
#include "editor/EditorView.h"
#include "foundation/widgets/SystemBeep.h"

#include <QApplication>

namespace vardun {

QString searchTextFromSelection(const QString& selection)
{
    QString trimmed = selection;
    if (trimmed.endsWith(QStringLiteral("\r\n")))
        trimmed.chop(2);
    else if (trimmed.endsWith(QLatin1Char('\n')) || trimmed.endsWith(QLatin1Char('\r')))
        trimmed.chop(1);
    return trimmed.isEmpty() ? selection : trimmed;
}

void EditorFinderClient::setFinderTargets(EditorController* editor, EditorFindBarController* findBar)
{
    editor_ = editor;
    findBar_ = findBar;
}

EditorController* EditorFinderClient::loadedEditor() const
{
    return editor_ && editor_->isRemoteEdtiorLoaded() ? editor_ : nullptr;
}

std::pair<int, int> EditorFinderClient::search(const EditorSearchQuery& query)
{
    // Without a page there is no text: nothing to wait for.
    EditorController* editor = loadedEditor();
    if (!editor)
        return {0, -1};
    try {
        const EditorSearchCount count = editor->searchContent(
            query.text, query.options.caseSensitive, query.options.matchWord, query.options.useRegularExpression,
            searchLimit_, query.origin == EditorSearchOrigin::userInitiated);
        return {count.total, count.focus};
    } catch (...) {
        logEditorFailure("searching the editor's text");
        systemBeep();
        return {0, -1};
    }
}

TextSearchResult EditorFinderClient::search(const QString& text, const TextSearchOptions& options)
{
    const auto [count, position] = search(
        {text, {options.caseSensitive, options.matchWord, options.useRegularExpression}, searchOrigin_});
    return {count, position};
}

void EditorFinderClient::cancelSearch()
{
    if (EditorController* editor = loadedEditor())
        editor->cancelSearch();
}

void EditorFinderClient::revealCurrentMatch()
{
    try {
        if (EditorController* editor = loadedEditor()) {
            editor->revealCurrent();
            return;
        }
    } catch (...) {
        logEditorFailure("showing the current match");
    }
    systemBeep();
}

int EditorFinderClient::findNextMatch()
{
    try {
        if (EditorController* editor = loadedEditor())
            return editor->findNextMatch();
    } catch (...) {
        logEditorFailure("finding the next match");
    }
    systemBeep();
    return -1;
}

int EditorFinderClient::findPreviousMatch()
{
    try {
        if (EditorController* editor = loadedEditor())
            return editor->findPreviousMatch();
    } catch (...) {
        logEditorFailure("finding the previous match");
    }
    systemBeep();
    return -1;
}

void EditorFinderClient::setSearchText()
{
    QString selection;
    try {
        if (EditorController* editor = loadedEditor())
            selection = editor->getSelectionValue();
    } catch (...) {
        logEditorFailure("taking the selection as the search text");
    }
    if (selection.isEmpty()) {
        systemBeep();
        return;
    }
    useSearchText(searchTextFromSelection(selection));
}

void EditorFinderClient::useSearchText(const QString& text)
{
    if (findBar_)
        findBar_->setSearchText(text, false);
}

void EditorFinderClient::findBarWillBeHidden()
{
    if (!findBar_ || !editor_)
        return;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || findBar_->view()->isAncestorOf(focus))
        editor_->view()->setFocus(Qt::OtherFocusReason);
}

bool EditorFinderClient::isValidRegex(const QString& pattern) const
{
    return isValidJavaScriptRegex(pattern);
}

} // namespace vardun
