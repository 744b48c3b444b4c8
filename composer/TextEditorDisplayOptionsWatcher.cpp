#include "composer/TextEditorDisplayOptionsWatcher.h"

#include "foundation/settings_keys/Keys.h"

namespace vardun {

TextEditorDisplayOptionsWatcher::TextEditorDisplayOptionsWatcher()
    : font_(Keys::editorFont().get())
    , fontSize_(Keys::editorFontSize().get().intValue)
    , indentStyle_(Keys::editorIndentStyle().get())
    , tabWidth_(Keys::editorTabWidth().get().intValue)
    , scrollBeyondLastLine_(Keys::editorScrollBeyondLastLine().get())
{
}

void TextEditorDisplayOptionsWatcher::start()
{
    observation_.reset();
    observation_.emplace(observeKeys([this] { reload(); }, false, Keys::editorFont(), Keys::editorFontSize(),
                                     Keys::editorIndentStyle(), Keys::editorTabWidth(),
                                     Keys::editorScrollBeyondLastLine()));
}

template <class T>
void TextEditorDisplayOptionsWatcher::assign(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    changes_.send(std::monostate {});
}

void TextEditorDisplayOptionsWatcher::reload()
{
    assign(font_, Keys::editorFont().get());
    assign(fontSize_, Keys::editorFontSize().get().intValue);
    assign(indentStyle_, Keys::editorIndentStyle().get());
    assign(tabWidth_, Keys::editorTabWidth().get().intValue);
    assign(scrollBeyondLastLine_, Keys::editorScrollBeyondLastLine().get());
}

EditorOptions TextEditorDisplayOptionsWatcher::editorOptions() const
{
    QString name = font_;
    name.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return {
        {RemoteEditorOptionKey::fontFamily, QLatin1Char('"') + name + QStringLiteral("\", Menlo, Monaco")},
        {RemoteEditorOptionKey::fontSize, fontSize_},
        {RemoteEditorOptionKey::tabSize, tabWidth_},
        {RemoteEditorOptionKey::insertSpaces, indentStyle_ == IndentStyle::space},
        {RemoteEditorOptionKey::scrollBeyondLastLine, scrollBeyondLastLine_},
    };
}

TextFormattingOptions TextEditorDisplayOptionsWatcher::formattingOptions()
{
    return {Keys::editorIndentStyle().get() == IndentStyle::tab, Keys::editorIndentWidth().get().intValue, 100};
}

} // namespace vardun
