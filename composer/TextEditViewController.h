#pragma once

// The "Text" body editor: the code editor page with its find bar, the text
// format (Raw, JSON, XML) beside the body kinds, and Prettify for JSON and
// XML. The text is read back from the page when the body is committed.

#include "composer/BodyEditViewController.h"
#include "core/text/TextFormattingOptions.h"
#include "editor/EditorDisplayOptionsWatcher.h"
#include "editor/EditorController.h"
#include "editor/EditorFindBarController.h"
#include "editor/EditorFinderClient.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/widgets/ResponderChain.h"

#include <QPointer>

QT_BEGIN_NAMESPACE
class QComboBox;
class QToolButton;
QT_END_NAMESPACE

namespace vardun {

class AlertPresenter;

class TextEditViewController final : public QWidget,
                                     public BodyEditing,
                                     public EditorControllerDelegate,
                                     public EditorFinderClient,
                                     public MenuItemValidation {
    Q_OBJECT

public:
    static constexpr int kSearchLimit = 9999;
    // Tabs or spaces and the indent width of the settings, lines of 100.
    static TextFormattingOptions formattingOptions();

    // `alerts` (the page's questions) outlives the editor.
    explicit TextEditViewController(AlertPresenter& alerts, QWidget* parent = nullptr);
    ~TextEditViewController() override;

    EditorController& editorController() { return *editorController_; }
    EditorFindBarController& findBarController() { return *findBarController_; }
    QComboBox* formatPicker() const;
    QToolButton* prettifyButton() const;
    RequestBody::TextFormat textFormat() const { return textFormat_; }
    // A format picked in the pop-up: the page's language follows; the text,
    // the draft and the headers stay as they are.
    void setTextFormat(RequestBody::TextFormat format);

    // BodyEditing
    QWidget* leadingAccessory() override;
    QWidget* trailingAccessory() override;
    bool hasContent() const override;
    void load(const RequestBody& body) override;
    RequestBody makeBody() const override;

    // EditorControllerDelegate
    void editorDidChangeContent(const EditorContentChange& change) override;
    void editorRequiresCancelSearch() override;
    void editorRequiresSetSearchString(const QString& text) override;

    bool validateMenuItem(QAction* item) override;

public slots:
    // Prettify: JSON and XML only.
    void formatDocument(QObject* sender);
    void performFindPanelAction(QObject* sender);
    void centerSelectionInVisibleArea(QObject* sender);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void loadBody(const RequestBody& body);
    void loadEditorIfNeeded();
    void applyEditorOptions();
    void setEditorText(const QString& text, const QString& language, bool focusAtStart);
    void layoutEditor();

    EditorConfiguration configuration_;
    std::unique_ptr<EditorController> editorController_;
    std::unique_ptr<EditorFindBarController> findBarController_;
    EditorDisplayOptionsWatcher displayOptionsWatcher_;
    AnyCancellable displayOptionsSubscription_;
    QWidget* container_ = nullptr;
    // Shown beside the kinds while this editor is; owned here otherwise.
    QPointer<QToolButton> prettifyButton_;
    QPointer<QComboBox> formatPicker_;
    RequestBody::TextFormat textFormat_ = RequestBody::TextFormat::raw;
    // A body is being loaded (the page may still be coming up, or the text
    // still on its way): Prettify then waits for it instead of formatting a
    // page that has no text yet.
    int loadDepth_ = 0;
    bool formatWhenLoaded_ = false;
    quint64 loadSerial_ = 0;
};

} // namespace vardun
