#pragma once

// Watchers that turn settings into presentation options for the inspectors.
//
// EditorFormatDefautlsWatcher (so spelled): the read-only text views' share
// of the viewer settings (font, size, indent style and widths, scrolling
// past the end) plus three switches each text view keeps under keys of its
// own (wrap lines, indent guides, invisibles). It gives the editor page
// options, the pretty printer's options, and one change event per changed
// value: `editor` (send the page options again) or `prettyPrint` (format
// the text again). The tab width matters only while indenting with tabs and
// the indent width only with spaces; their changes otherwise send nothing.
//
// inspector::ListFontOptionsWatcher: the inspector tables' share, the table
// font size and the monospaced switch, with one event per changed value.
// (The flow table has a watcher of its own.)
//
// Both read the settings when made and again on every change once
// observing; a setting rewritten with its value sends nothing; there is no
// initial event and no debounce. Events come on the thread that wrote the
// setting (the main thread for the settings window).

#include "core/text/TextFormattingOptions.h"
#include "foundation/settings_keys/IndentStyle.h"
#include "foundation/settings_keys/RangedInt.h"
#include "foundation/settings_keys/SettingsKey.h"
#include "foundation/utils/Subject.h"

#include <QFont>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <variant>

namespace vardun {

enum class EditorFormatChangeKind { editor, prettyPrint };

class EditorFormatDefautlsWatcher {
public:
    enum class SeparatedOption { wrapLines, showIndentGuides, showInvisibles };
    using SeparatedOptionKeys = std::map<SeparatedOption, const SettingsKey<bool>*>;

    // Every option must have its key: a missing one stops the program.
    explicit EditorFormatDefautlsWatcher(SeparatedOptionKeys separatedOptionKeys);

    Publisher<EditorFormatChangeKind> changesPublisher() const { return changes_.publisher(); }
    void startObserving();
    void reloadFromDefaults();

    // Tabs or spaces by the indent style, the indent width, line width 120.
    TextFormattingOptions textFormattingOptions() const;
    // The page options: fontFamily, fontSize, tabSize, scrollBeyondLastLine,
    // wordWrap, guides {"indentation"}, renderWhitespace ("all" or
    // "selection").
    QJsonObject editorOptions() const;
    // monospaceFontList: the family drawn in double quotes, then the
    // generic `monospace`.
    QString fontFamily() const;

    const QString& font() const { return font_; }
    qint64 fontSize() const { return fontSize_; }
    IndentStyle indentStyle() const { return indentStyle_; }
    qint64 tabWidth() const { return tabWidth_; }
    qint64 indentWidth() const { return indentWidth_; }
    bool scrollBeyondLastLine() const { return scrollBeyondLastLine_; }
    bool wrapLines() const { return wrapLines_; }
    bool showIndentGuides() const { return showIndentGuides_; }
    bool showInvisibles() const { return showInvisibles_; }

private:
    const SettingsKey<bool>& separatedKey(SeparatedOption option) const;
    template <class T>
    void assign(T& field, const T& value, std::optional<EditorFormatChangeKind> change);

    SeparatedOptionKeys separatedOptionKeys_;
    QString font_;
    qint64 fontSize_ = 12;
    IndentStyle indentStyle_ = IndentStyle::space;
    qint64 tabWidth_ = 4;
    qint64 indentWidth_ = 4;
    bool scrollBeyondLastLine_ = false;
    bool wrapLines_ = true;
    bool showIndentGuides_ = false;
    bool showInvisibles_ = false;
    PassthroughSubject<EditorFormatChangeKind> changes_;
    std::optional<SettingsObservation> observation_; // Ends with the watcher.
};

namespace inspector {

class ListFontOptionsWatcher {
public:
    ListFontOptionsWatcher();

    Publisher<std::monostate> changesPublisher() const { return changes_.publisher(); }
    void startObserving();
    void reloadFromDefaults();

    FontSize tableFontSize() const { return tableFontSize_; }
    bool useMonospacedFont() const { return useMonospacedFont_; }

    // The table font at the current size: monospaced when the switch is on.
    QFont font(QFont::Weight weight) const;
    // The monospaced table font at the current size, whatever the switch.
    QFont monospacedFont(QFont::Weight weight) const;
    // The larger of the heights of "0" in the system and the monospaced
    // font of the current size and `weight`, each rounded up: the switch
    // changes fonts, never row heights.
    double lineHeight(QFont::Weight weight) const;

private:
    FontSize tableFontSize_;
    bool useMonospacedFont_;
    PassthroughSubject<std::monostate> changes_;
    std::optional<SettingsObservation> observation_;
};

} // namespace inspector

} // namespace vardun
