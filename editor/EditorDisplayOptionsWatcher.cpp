#include "editor/EditorDisplayOptionsWatcher.h"

#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/TextMetrics.h"

namespace vardun {

EditorDisplayOptionsWatcher::EditorDisplayOptionsWatcher()
    : font_(Keys::editorFont().get())
    , fontSize_(Keys::editorFontSize().get().intValue)
    , indentStyle_(Keys::editorIndentStyle().get())
    , tabWidth_(Keys::editorTabWidth().get().intValue)
    , scrollBeyondLastLine_(Keys::editorScrollBeyondLastLine().get())
{
}

void EditorDisplayOptionsWatcher::startObserving()
{
    observation_.reset();
    observation_.emplace(observeKeys([this] { reloadValues(); }, false, Keys::editorFont(), Keys::editorFontSize(),
                                     Keys::editorIndentStyle(), Keys::editorTabWidth(),
                                     Keys::editorScrollBeyondLastLine()));
}

template <class T>
void EditorDisplayOptionsWatcher::assign(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    changes_.send(std::monostate {});
}

void EditorDisplayOptionsWatcher::reloadValues()
{
    assign(font_, Keys::editorFont().get());
    assign(fontSize_, Keys::editorFontSize().get().intValue);
    assign(indentStyle_, Keys::editorIndentStyle().get());
    assign(tabWidth_, Keys::editorTabWidth().get().intValue);
    assign(scrollBeyondLastLine_, Keys::editorScrollBeyondLastLine().get());
}

EditorOptions EditorDisplayOptionsWatcher::editorOptions() const
{
    return {
        {RemoteEditorOptionKey::fontFamily, monospaceFontList(font_)},
        {RemoteEditorOptionKey::fontSize, fontSize_},
        {RemoteEditorOptionKey::tabSize, tabWidth_},
        {RemoteEditorOptionKey::insertSpaces, indentStyle_ == IndentStyle::space},
        {RemoteEditorOptionKey::scrollBeyondLastLine, scrollBeyondLastLine_},
    };
}

} // namespace vardun
