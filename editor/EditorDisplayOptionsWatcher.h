#pragma once

// The editor settings a code editor shows its text with (font, size,
// indent style, tab width, scrolling past the end) as editor page options,
// and one change event for each of these values that really changed. The
// indent width is not among them: only formatting uses it. Settings are
// read when made and again on every change once observing.

#include "editor/EditorTypes.h"
#include "foundation/settings_keys/IndentStyle.h"
#include "foundation/settings_keys/SettingsKey.h"
#include "foundation/utils/Subject.h"

#include <QString>

#include <optional>
#include <variant>

namespace vardun {

class EditorDisplayOptionsWatcher {
public:
    EditorDisplayOptionsWatcher();

    // Replaces an earlier observation; no event for the values at hand.
    void startObserving();
    void reloadValues();
    Publisher<std::monostate> changesPublisher() const { return changes_.publisher(); }

    // fontFamily (monospaceFontList: the family drawn, then `monospace`),
    // fontSize, tabSize, insertSpaces, scrollBeyondLastLine.
    EditorOptions editorOptions() const;

    const QString& font() const { return font_; }
    qint64 fontSize() const { return fontSize_; }
    IndentStyle indentStyle() const { return indentStyle_; }
    qint64 tabWidth() const { return tabWidth_; }
    bool scrollBeyondLastLine() const { return scrollBeyondLastLine_; }

private:
    template <class T>
    void assign(T& field, const T& value);

    std::optional<SettingsObservation> observation_;
    QString font_;
    qint64 fontSize_ = 13;
    IndentStyle indentStyle_ = IndentStyle::space;
    qint64 tabWidth_ = 4;
    bool scrollBeyondLastLine_ = true;
    PassthroughSubject<std::monostate> changes_;
};

} // namespace vardun
