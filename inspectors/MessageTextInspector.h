#pragma once

// The "Text" tab of a request or response: the body as read-only text,
// pretty-printed when asked and the type allows it (CSS, HTML, JavaScript,
// JSON or JSON-looking bodies, XML). A text cut at a limit floats a notice
// naming that limit for 3 s; a body whose coding or charset could not be
// honoured, that the record limit cut, or that is no text says so in a line
// above the text. The accessory holds the pretty-print toggle and the
// options menu (wrap lines, indent guides, invisibles: the inspector keys).

#include "core/flows/ResourceType.h"
#include "core/text/TextFormattingOptions.h"
#include "foundation/settings_keys/SettingsKey.h"
#include "inspectors/AccessoryControls.h"
#include "inspectors/BackgroundBuild.h"
#include "inspectors/InspectorContexts.h"
#include "inspectors/MessageInspection.h"
#include "inspectors/TextInspector.h"
#include "inspector_views/InspectorBackdrops.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace vardun {

class Body;
class ContentLimitHUD;
class ContentLimitHUDState;
class MessageTextInspector;

// The viewer's language id for a type: css, html, javascript, json,
// markdown, shell, xml, or empty for plain text.
QString viewerLanguage(std::optional<ResourceType> type);
// Whether pretty printing is offered for the type.
bool offersPrettyPrinting(std::optional<ResourceType> type);

class MessageTextInspectorAccessory final : public QWidget {
    Q_OBJECT

public:
    explicit MessageTextInspectorAccessory(QWidget* parent = nullptr);

    MessageTextInspector* delegate() const { return delegate_; }
    void setDelegate(MessageTextInspector* delegate) { delegate_ = delegate; }

    QToolButton* prettyToggleButton() const { return prettyToggleButton_; }
    QToolButton* editorOptionsButton() const { return editorOptionsButton_; }
    bool shouldPrettyPrint() const { return shouldPrettyPrint_; }
    bool wrapsLines() const { return editorOptions_.wrapsLines(); }
    bool showsIndentGuides() const { return editorOptions_.showsIndentGuides(); }
    bool showsInvisibles() const { return editorOptions_.showsInvisibles(); }
    // The message of the last formatting error shown next to the toggle.
    const QString& lastErrorMessage() const { return lastErrorMessage_; }
    // The popover showing it while open.
    ActionErrorPopover* errorPopover() const { return errorPopover_; }

    // Shows the toggle (25 wide, state from inspectorPrettyPrint) for a
    // type that can be pretty-printed; hides it (width 0, off) otherwise.
    void offerPrettyPrinting(std::optional<ResourceType> type);
    // Pretty printing off for this tab, the setting unchanged.
    void turnPrettyPrintingOff();
    // The delegate's answer to a toggle, once the text is built: a
    // formatting error shows in a popover by the toggle (the setting stays
    // as it was); success stores the choice in inspectorPrettyPrint.
    void prettyPrintingApplied(const std::exception_ptr& error);

    // "Wrap Lines" (tag 0), "Indent Guides" (1), "Invisibles" (2), marked
    // from this accessory's copies of the settings.
    QMenu* makeEditorOptionsMenu(QWidget* parent);

public slots:
    void prettyToggleButtonClicked(QObject* sender);
    void editorOptionsButtonClicked(QObject* sender);
    void editorOptionsMenuItemClicked(QObject* sender);

private:
    QPointer<MessageTextInspector> delegate_;
    QToolButton* prettyToggleButton_;
    QToolButton* editorOptionsButton_;
    bool shouldPrettyPrint_;
    EditorOptionsMenuItems editorOptions_;
    QString lastErrorMessage_;
    QPointer<ActionErrorPopover> errorPopover_;
};

// The text goes to the code editor (loaded on first use); while the tab is
// off screen a new message only marks the text as pending, so a hidden tab
// formats nothing and starts no web engine. A body over
// backgroundBuildBytes is formatted and converted on the thread pool (a
// 10 MB JSON body takes the engine well over 100 ms): the text shown stays
// until the new one is built, and a build superseded by a newer message,
// toggle, reformat or reset is dropped.
class MessageTextInspector final : public TextInspector, public MessageInspection {
    Q_OBJECT

public:
    static constexpr int noticeMilliseconds = 3000;
    static constexpr qint64 backgroundBuildBytes = 512 * 1024;

    static std::unique_ptr<MessageTextInspector> make(const MessageInspectionContext& context, AlertPresenter& alerts);
    MessageTextInspector(const MessageInspectionContext& context, AlertPresenter& alerts, QWidget* parent = nullptr);
    ~MessageTextInspector() override;

    QWidget* view() override { return this; }
    QWidget* accessoryView() override { return accessory_; }
    // Forgets the message (the text stays until the next one) and hides
    // the notice at once.
    void reset() override;
    // No text, no notice, no issues.
    void clearContent() override;
    void inspect(const std::shared_ptr<Message>& message) override;

    // Builds and shows the text again after the toggle flipped, then tells
    // the accessory how it went (a formatting error turns pretty printing
    // off for this tab).
    void prettyPrintingToggled();
    // Whether a text is being built off the main thread.
    bool isBuildingText() const { return build_.isRunning(); }

    const MessageInspectionContext& context() const { return context_; }
    const std::shared_ptr<Message>& message() const { return message_; }
    MessageTextInspectorAccessory* accessory() const { return accessory_; }
    // The text last handed to the editor.
    const QString& shownText() const { return shownText_; }
    bool isTextPending() const { return textPending_; }
    QLabel* issueLabel() const { return issueLabel_; }
    ContentLimitHUD* contentLimitHUD() const { return contentLimitHUD_; }
    ContentLimitHUDState* contentLimitHUDState() const { return contentLimitHUDState_; }
    // Hides the notice noticeMilliseconds after the last cut text was set.
    QTimer* noticeHideTimer() const { return hideNotice_; }
    // The language the shown text was set with.
    const QString& language() const { return language_; }
    // The resource type the tab works with: json when the message looks
    // like JSON, else its text type.
    std::optional<ResourceType> resourceType() const;
    // Why the body is not shown as sent, one sentence a line; empty for none.
    static QStringList issues(const Message& message, bool hasText);

    bool hasContent() const override { return message_ != nullptr && hasText_; }
    void reloadContent() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    int editorTopInset() const override;
    void layoutSubviews() override;
    void didSetTextAfterWait() override;

private:
    struct BuiltText {
        QString text;
        bool isTrimmed = false;
    };
    struct BuildResult {
        std::optional<BuiltText> text;
        // Set when pretty printing failed; the text is then the plain one,
        // or none when the error was asked for instead.
        std::exception_ptr formattingError;
    };
    enum class BuildPurpose { show, reload, toggle };
    // What a finished build does: show a new message (its notes, or an
    // empty view without text), and answer a toggle.
    struct BuildTasks {
        bool showsMessage = false;
        bool answersToggle = false;
    };
    // Touches no widget: runs on the thread pool for a large body.
    static BuildResult buildText(const Body& body, std::optional<ResourceType> type, bool prettyPrint,
                                 const TextFormattingOptions& options, bool rethrow);
    // A build that supersedes one still showing a new message shows it.
    void startBuild(BuildPurpose purpose);
    // Drops the build under way; a toggle's choice is stored all the same.
    void cancelBuild();
    void finishBuild(BuildTasks tasks, BuildResult result);
    void showBuiltMessage(const std::optional<BuiltText>& built);
    void showText(const BuiltText& built);
    void updateNotice(bool trimmed);
    void showMessage();
    void placeNotice();

    MessageInspectionContext context_;
    // Deleted with the tab unless its host has deleted it already.
    QPointer<MessageTextInspectorAccessory> accessory_;
    std::shared_ptr<Message> message_;
    QLabel* issueLabel_;
    QString shownText_;
    bool hasText_ = false;
    bool textPending_ = false;
    ContentLimitHUDState* contentLimitHUDState_;
    ContentLimitHUD* contentLimitHUD_;
    QTimer* hideNotice_;
    // A text whose setting waited behind a newer one (or a reset) leaves the notice alone.
    quint64 noticeUpdates_ = 0;
    // The notice of the text left to the wait in progress; any notice shown
    // meanwhile drops it.
    bool trimmedTextWaits_ = false;
    QString language_;
    BackgroundBuild build_ {this};
    // What the build under way does once it ends.
    BuildTasks buildTasks_;
};

} // namespace vardun
