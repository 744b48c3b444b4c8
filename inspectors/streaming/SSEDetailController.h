#pragma once

// The right-hand pane of the event-stream inspector: the selected event's
// data as read-only text (pretty-printed JSON or XML when asked), with a bar
// below that carries the text's accessory (pretty-print toggle, editor
// options) and the button that collapses the event list; "No Selection"
// while nothing is selected. Main thread only.

#include "inspectors/AccessoryControls.h"
#include "inspectors/TextInspector.h"
#include "inspectors/streaming/SSEList.h"
#include "inspectors/views/InspectorBackdrops.h"
#include "ui_common/BottomActionBar.h"

#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>

#include <optional>

namespace vardun {

class SSEDetailController;
class WebSocketNoSelectionPlaceholder;

class SSEDetailControllerDelegate {
public:
    virtual ~SSEDetailControllerDelegate() = default;
    virtual void detailControllerDidRequestToggleList(SSEDetailController& controller) = 0;
};

class SSETextInspectorAccessoryDelegate {
public:
    virtual ~SSETextInspectorAccessoryDelegate() = default;
    // May throw; the accessory shows the error.
    virtual void accessoryDidChangePrettyPrint() = 0;
};

class SSETextInspectorAccessory final : public QWidget {
    Q_OBJECT

public:
    static constexpr int toggleWidth = 25;
    static constexpr int hiddenToggleWidth = 2;

    explicit SSETextInspectorAccessory(QWidget* parent = nullptr);

    QToolButton* prettyToggleButton() const { return prettyToggleButton_; }
    QToolButton* editorOptionsButton() const { return editorOptionsButton_; }
    void setDelegate(SSETextInspectorAccessoryDelegate* delegate) { delegate_ = delegate; }

    bool shouldPrettyPrint() const { return shouldPrettyPrint_; }
    // Off, with the toggle showing off; the setting stays.
    void turnPrettyPrintingOff();
    const EditorOptionsMenuItems& editorOptions() const { return editorOptions_; }
    // Offers the toggle (reading the setting again) for JSON or XML data,
    // hides it otherwise.
    void configure(const ServerSentEvent& event);
    QMenu* makeEditorOptionsMenu(QWidget* parent);
    // The popover of the last failed toggle while it shows.
    ActionErrorPopover* errorPopover() const { return errorPopover_; }

public slots:
    void prettyToggleButtonClicked(QObject* sender);
    void editorOptionsButtonClicked(QObject* sender);
    void editorOptionsMenuItemClicked(QObject* sender);

private:
    QToolButton* prettyToggleButton_;
    QToolButton* editorOptionsButton_;
    SSETextInspectorAccessoryDelegate* delegate_ = nullptr;
    bool shouldPrettyPrint_;
    EditorOptionsMenuItems editorOptions_;
    QPointer<ActionErrorPopover> errorPopover_;
};

class SSETextInspector final : public TextInspector, public SSETextInspectorAccessoryDelegate {
    Q_OBJECT

public:
    explicit SSETextInspector(QWidget* parent = nullptr);
    ~SSETextInspector() override;

    SSETextInspectorAccessory* accessory() const { return accessory_; }
    const SSEEventHandle& event() const { return event_; }
    // Shows the event; the same event again changes nothing.
    void setEvent(SSEEventHandle event);

    // The text to show: pretty-printed when asked and possible, else the
    // raw data. A formatting failure turns pretty printing off and is
    // thrown when asked, else the raw data is shown.
    std::optional<QString> formattedEventData(bool propagatingErrors);
    // "json", "xml" or plain text, after the data's format.
    static QString languageOf(const ServerSentEvent& event);
    // The last text handed to the editor (for checks without a page).
    const std::optional<std::pair<QString, QString>>& shownText() const { return shownText_; }

    EditorOptions extraEditorOptions() const override;
    bool hasContent() const override { return event_ != nullptr; }
    void reloadContent() override;
    void accessoryDidChangePrettyPrint() override;

private:
    void show(const QString& text);

    // Made and deleted with the inspector; the detail's bar shows it (and
    // would delete it, should the bar go first).
    QPointer<SSETextInspectorAccessory> accessory_;
    SSEEventHandle event_;
    std::optional<std::pair<QString, QString>> shownText_;
};

class SSEActionBar final : public BottomActionBar {
    Q_OBJECT

public:
    explicit SSEActionBar(QWidget* parent = nullptr);

    QWidget* accessoryViewContainer() const { return accessoryViewContainer_; }
    QToolButton* collapseButton() const { return collapseButton_; }

private:
    QWidget* accessoryViewContainer_;
    QToolButton* collapseButton_;
};

class SSEDetailController final : public QWidget {
    Q_OBJECT

public:
    static constexpr int actionBarHeight = 41;

    explicit SSEDetailController(SSEDetailControllerDelegate* delegate, QWidget* parent = nullptr);

    WebSocketNoSelectionPlaceholder* noSelectionPlaceholder() const { return noSelectionPlaceholder_; }
    SSETextInspector* textInspector() const { return textInspector_; }
    QStackedWidget* tabView() const { return tabView_; }
    SSEActionBar* actionBar() const { return actionBar_; }

    // Also on every call for the same event: the accessory goes (back)
    // into the bar. None shows "No Selection".
    void showEvent(const SSEEventHandle& event);

public slots:
    void collapseButtonClicked(QObject* sender);

protected:
    using QWidget::showEvent;

private:
    WebSocketNoSelectionPlaceholder* noSelectionPlaceholder_;
    SSETextInspector* textInspector_;
    QStackedWidget* tabView_;
    SSEActionBar* actionBar_;
    SSEDetailControllerDelegate* delegate_;
};

} // namespace vardun
