#pragma once

// The base of the read-only text views among the inspectors: one code
// editor in viewer mode filling the inspector above its find bar. It loads
// the page on first use, sends text with a language id and the page options
// the viewer settings give, keeps those options in step with the settings
// (remembering changes made while it is off screen), and is the find bar's
// client, searching in the page with JavaScript regular expressions. A
// subclass decides what it shows, formats it and hands it to setText().
// Main thread only.

#include "editor/EditorController.h"
#include "editor/EditorFinderClient.h"
#include "foundation/utils/Cancellable.h"
#include "find/InspectorFormatWatchers.h"
#include "find/TextFindableInspector.h"

#include <memory>
#include <optional>
#include <utility>

namespace vardun {

class TextInspector : public TextFindableInspector, public EditorFinderClient, public EditorControllerDelegate {
    Q_OBJECT

public:
    static constexpr int searchLimit = 19999;

    enum class TextLanguage { css, html, javascript, json, jsonString, markdown, shell, xml, plainText };
    static QString languageId(TextLanguage language);

    // `keys`: the three per-view switches of this kind of text view;
    // `alerts` (the editor's questions) outlives the inspector.
    TextInspector(EditorFormatDefautlsWatcher::SeparatedOptionKeys keys, AlertPresenter& alerts,
                  QWidget* parent = nullptr);
    ~TextInspector() override;

    EditorController& editorController() { return editorController_; }
    EditorFormatDefautlsWatcher& editorFormatWatcher() { return *editorFormatWatcher_; }
    bool needsUpdateEditorOptions() const { return needsUpdateEditorOptions_; }
    bool needsReformatting() const { return needsReformatting_; }

    // Page options of the subclass, sent once after the page loaded.
    virtual EditorOptions extraEditorOptions() const { return {}; }
    // Whether something is shown.
    virtual bool hasContent() const = 0;
    // Formats what is shown and sets it again.
    virtual void reloadContent() = 0;

    // Loads the page unless it is loaded; false (logged) when it fails.
    bool loadEditorIfNeeded();
    // Loads the page when needed, then sets the text with the settings'
    // page options; a failure is logged. A call made while an earlier one
    // waits for the page (its load or its text) supersedes it and adds no
    // wait of its own: the earlier call sends the newest text once its wait
    // ends, and an older text never lands after a newer one.
    void setText(const QString& text, TextLanguage language);
    void setText(const QString& text, const QString& languageId);
    void clear(bool keepContents);
    // An empty editor and a reset find bar.
    void resetContent();
    void applyEditorOptions(EditorFormatChangeKind kind);

    // EditorFinderClient
    void findBarWillBeHidden() override;

    // EditorControllerDelegate
    void editorRequiresCancelSearch() override;
    void editorRequiresSetSearchString(const QString& text) override;

protected:
    // The editor view once made (the first load makes it).
    EditorView* editorViewIfMade() const;
    // Room above the editor for the subclass's own views.
    virtual int editorTopInset() const { return 0; }
    void layoutSubviews() override;
    void showEvent(QShowEvent* event) override;
    bool isOnScreen() const;
    // The selection taken for find goes to the inspectors' bar.
    void useSearchText(const QString& text) override;
    // A load or a text call waits for the page: a text set now is left to
    // it, and goes out once its wait ends.
    bool isWaitingForPage() const { return isWaitingForPage_; }
    // A text left to the waiting call (or a reset's empty one) has gone out
    // or failed to, and no newer text, clear or reset came after it.
    virtual void didSetTextAfterWait() {}

private:
    EditorController editorController_;
    std::unique_ptr<EditorFormatDefautlsWatcher> editorFormatWatcher_;
    AnyCancellable editorFormatSubscription_;
    bool needsUpdateEditorOptions_ = false;
    bool needsReformatting_ = false;
    quint64 textGeneration_ = 0;
    std::optional<std::pair<QString, QString>> pendingText_;
    // A load or a text call waits for the page.
    bool isWaitingForPage_ = false;
};

} // namespace vardun
