#pragma once

// The accessory of a streaming detail's text view (WebSocket messages,
// event-stream events): the pretty-print toggle (hidden, 2 wide, for data
// without a format) and the editor-options menu, over four settings of
// their own. It also picks the text to show: pretty-printed when asked and
// possible, else the raw text. Main thread only.

#include "foundation/settings_keys/SettingsKey.h"
#include "inspectors/AccessoryControls.h"
#include "inspectors/TextInspector.h"
#include "inspector_views/InspectorBackdrops.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

namespace vardun {

class StreamTextInspectorAccessoryDelegate {
public:
    virtual ~StreamTextInspectorAccessoryDelegate() = default;
    // After the toggle flipped. May throw; the accessory shows the error.
    virtual void accessoryDidChangePrettyPrint() = 0;
};

class StreamTextInspectorAccessory : public QWidget {
    Q_OBJECT

public:
    static constexpr int toggleWidth = 25;
    static constexpr int hiddenToggleWidth = 2;

    StreamTextInspectorAccessory(const SettingsKey<bool>& prettyPrint, const SettingsKey<bool>& wrapLines,
                                 const SettingsKey<bool>& indentGuides, const SettingsKey<bool>& invisibles,
                                 QWidget* parent = nullptr);

    QToolButton* prettyToggleButton() const { return prettyToggleButton_; }
    QToolButton* editorOptionsButton() const { return editorOptionsButton_; }
    // Not owned; the text view that owns the accessory.
    void setDelegate(StreamTextInspectorAccessoryDelegate* delegate) { delegate_ = delegate; }

    bool shouldPrettyPrint() const { return shouldPrettyPrint_; }
    // Off for the shown data, with the toggle showing off; the setting stays.
    void turnPrettyPrintingOff();
    // Offers the toggle (reading the setting again) for data with a format,
    // hides it otherwise.
    void configure(bool hasFormat);
    const EditorOptionsMenuItems& editorOptions() const { return editorOptions_; }
    bool wrapsLines() const { return editorOptions_.wrapsLines(); }
    bool showsIndentGuides() const { return editorOptions_.showsIndentGuides(); }
    bool showsInvisibles() const { return editorOptions_.showsInvisibles(); }
    QMenu* makeEditorOptionsMenu(QWidget* parent);
    // The popover of the last failed toggle while it shows.
    ActionErrorPopover* errorPopover() const { return errorPopover_; }

    // The text to show: `pretty()` while pretty printing is on and the data
    // has a format (none when it gives none: the view shows no text), else
    // `raw()`. A failure of `pretty()` turns pretty
    // printing off and is thrown on when `propagatingErrors`, else the raw
    // text is taken.
    std::optional<QString> formattedText(bool hasFormat, const std::function<std::optional<QString>()>& pretty,
                                         const std::function<std::optional<QString>()>& raw, bool propagatingErrors);

    // "json", "xml" or "" (plain text) for a data format.
    enum class Language { plain, json, xml };
    static QString languageName(Language language);
    // The editor options both text views add.
    static EditorOptions extraEditorOptions();

public slots:
    void prettyToggleButtonClicked(QObject* sender);
    void editorOptionsButtonClicked(QObject* sender);
    void editorOptionsMenuItemClicked(QObject* sender);

private:
    const SettingsKey<bool>& prettyPrintKey_;
    QToolButton* prettyToggleButton_;
    QToolButton* editorOptionsButton_;
    StreamTextInspectorAccessoryDelegate* delegate_ = nullptr;
    bool shouldPrettyPrint_;
    EditorOptionsMenuItems editorOptions_;
    QPointer<ActionErrorPopover> errorPopover_;
};

// A streaming detail's text view (the WebSocket message's, the event's):
// how the shown item's text is shown, reformatted and toggled. A subclass
// says what the item is and gives its text.
class StreamTextInspector : public TextInspector, public StreamTextInspectorAccessoryDelegate {
    Q_OBJECT

public:
    using TextInspector::TextInspector;

    EditorOptions extraEditorOptions() const override { return StreamTextInspectorAccessory::extraEditorOptions(); }
    // Only while an item is shown and pretty printing is on (the raw text
    // does not depend on the formatting settings); errors are dropped.
    void reloadContent() override;
    // With an item: its text, failures thrown; when there is text, the find
    // bar forgets its search and the text is shown.
    void accessoryDidChangePrettyPrint() override;

protected:
    // The text of the shown item; none without one (see formattedText()).
    virtual std::optional<QString> formattedItemText(bool propagatingErrors) = 0;
    virtual const StreamTextInspectorAccessory& textAccessory() const = 0;
    // Hands the text to the editor in the item's language.
    virtual void showItemText(const QString& text) = 0;
    // No text is shown any more.
    virtual void forgetShownText() = 0;
    // The item's text, or an empty editor when it gives none.
    void showItem();
};

} // namespace vardun
