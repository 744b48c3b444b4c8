#pragma once

// The editor settings the composer's text body editor shows its text with
// (font, size, indent style, tab width, scrolling past the end) as editor
// page options, with one change event for each value that really changed,
// and the options its Prettify formats with.

#include "core/text/TextFormattingOptions.h"
#include "editor/EditorTypes.h"
#include "foundation/settings_keys/IndentStyle.h"
#include "foundation/settings_keys/SettingsKey.h"
#include "foundation/utils/Subject.h"

#include <optional>
#include <variant>

namespace vardun {

class TextEditorDisplayOptionsWatcher {
public:
    // The values at hand; no observation yet.
    TextEditorDisplayOptionsWatcher();

    // Observes the five settings, replacing an earlier observation.
    void start();
    Publisher<std::monostate> changes() const { return changes_.publisher(); }
    // fontFamily (the font in double quotes, quotes inside escaped, then
    // ", Menlo, Monaco"), fontSize, tabSize, insertSpaces, scrollBeyondLastLine.
    EditorOptions editorOptions() const;
    // Tabs or spaces and the indent width of the settings, lines of 100.
    static TextFormattingOptions formattingOptions();

private:
    void reload();
    template <class T>
    void assign(T& field, const T& value);

    std::optional<SettingsObservation> observation_;
    QString font_;
    qint64 fontSize_;
    IndentStyle indentStyle_;
    qint64 tabWidth_;
    bool scrollBeyondLastLine_;
    PassthroughSubject<std::monostate> changes_;
};

} // namespace vardun
