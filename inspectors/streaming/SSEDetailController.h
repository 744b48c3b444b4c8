#pragma once

// The right-hand pane of the event-stream inspector: the selected event's
// data as read-only text (pretty-printed JSON or XML when asked), with a bar
// below that carries the text's accessory (pretty-print toggle, editor
// options) and the button that collapses the event list; "No Selection"
// while nothing is selected. Main thread only.

#include "inspectors/AccessoryControls.h"
#include "inspectors/TextInspector.h"
#include "inspectors/streaming/SSEList.h"
#include "inspectors/streaming/StreamTextInspectorAccessory.h"
#include "inspector_views/InspectorBackdrops.h"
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

using SSETextInspectorAccessoryDelegate = StreamTextInspectorAccessoryDelegate;

// The event text's accessory, over the "sse…" settings.
class SSETextInspectorAccessory final : public StreamTextInspectorAccessory {
    Q_OBJECT

public:
    explicit SSETextInspectorAccessory(QWidget* parent = nullptr);

    using StreamTextInspectorAccessory::configure;
    void configure(const ServerSentEvent& event) { configure(event.dataFormat().has_value()); }
};

class SSETextInspector final : public StreamTextInspector {
    Q_OBJECT

public:
    // `alerts` (the editor's questions) outlives the inspector.
    explicit SSETextInspector(AlertPresenter& alerts, QWidget* parent = nullptr);
    ~SSETextInspector() override;

    SSETextInspectorAccessory* accessory() const { return accessory_; }
    const SSEEventHandle& shownEvent() const { return event_; }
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

    bool hasContent() const override { return event_ != nullptr; }

protected:
    std::optional<QString> formattedItemText(bool propagatingErrors) override
    {
        return formattedEventData(propagatingErrors);
    }
    const StreamTextInspectorAccessory& textAccessory() const override { return *accessory_; }
    void showItemText(const QString& text) override;
    void forgetShownText() override { shownText_.reset(); }

private:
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

    // `alerts` (the text view's questions) outlives the detail.
    SSEDetailController(SSEDetailControllerDelegate* delegate, AlertPresenter& alerts, QWidget* parent = nullptr);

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
