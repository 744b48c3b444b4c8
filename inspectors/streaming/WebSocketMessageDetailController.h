#pragma once

// The right pane of the WebSocket inspector: the selected message as text
// (read-only code editor, JSON and XML pretty-printed when asked) or as
// bytes, or "No Selection"; under it an action bar with the shown view's
// accessory, the text/hex toggle (text messages only) and the button that
// collapses or expands the message list. Main thread only.

#include "foundation/settings_keys/SettingsKey.h"
#include "inspectors/AccessoryControls.h"
#include "inspectors/TextInspector.h"
#include "hex_view/HexInspector.h"
#include "inspectors/streaming/StreamTextInspectorAccessory.h"
#include "inspectors/streaming/WebSocketMessageInspection.h"
#include "inspector_views/InspectorBackdrops.h"
#include "ui_common/BottomActionBar.h"

#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <optional>

namespace vardun {

class ActionBarAccessorySeparator;
class ToggleButton;
class WebSocketMessageDetailController;
class WebSocketNoSelectionPlaceholder;
class WebSocketTextInspector;

class WebSocketMessageDetailControllerDelegate {
public:
    virtual ~WebSocketMessageDetailControllerDelegate() = default;
    virtual void detailControllerDidRequestToggleList(WebSocketMessageDetailController& controller) = 0;
};

using WebSocketTextInspectorAccessoryDelegate = StreamTextInspectorAccessoryDelegate;

// The message text's accessory, over the "webSocket…" settings.
class WebSocketTextInspectorAccessory final : public StreamTextInspectorAccessory {
    Q_OBJECT

public:
    explicit WebSocketTextInspectorAccessory(QWidget* parent = nullptr);

    using StreamTextInspectorAccessory::configure;
    void configure(const WebSocketMessage& message) { configure(message.textFormat().has_value()); }
};

class WebSocketTextInspector final : public StreamTextInspector, public WebSocketMessageInspection {
    Q_OBJECT

public:
    // `alerts` (the editor's questions) outlives the view.
    explicit WebSocketTextInspector(AlertPresenter& alerts, QWidget* parent = nullptr);
    ~WebSocketTextInspector() override;

    WebSocketMessageInspectorIdentifier identifier() const override
    {
        return WebSocketMessageInspectorIdentifier::text;
    }
    QWidget* accessoryViewController() override { return accessory_; }
    void inspect(const std::shared_ptr<const WebSocketMessage>& message) override;
    QWidget* view() override { return this; }

    WebSocketTextInspectorAccessory* accessory() const { return accessory_; }
    const std::shared_ptr<const WebSocketMessage>& message() const { return message_; }
    void setMessage(std::shared_ptr<const WebSocketMessage> message) { message_ = std::move(message); }
    // The text last handed to the editor, and its language.
    const QString& shownText() const { return shownText_; }
    const QString& shownLanguage() const { return shownLanguage_; }

    bool hasContent() const override { return message_ != nullptr; }

    // The text to show: pretty-printed when asked and possible (none when
    // the engine gives no text), else the payload as UTF-8. A formatting
    // failure turns pretty printing off for this message and is thrown when
    // `propagatingErrors`, else the payload is taken.
    std::optional<QString> formattedMessageText(bool propagatingErrors);

    // "json", "xml" or "" for the message's detected format.
    static QString language(const WebSocketMessage& message);

protected:
    std::optional<QString> formattedItemText(bool propagatingErrors) override
    {
        return formattedMessageText(propagatingErrors);
    }
    const StreamTextInspectorAccessory& textAccessory() const override { return *accessory_; }
    void showItemText(const QString& text) override;
    void forgetShownText() override { shownText_.clear(); }

private:
    QPointer<WebSocketTextInspectorAccessory> accessory_;
    std::shared_ptr<const WebSocketMessage> message_;
    QString shownText_;
    QString shownLanguage_;
};

class WebSocketHexInspector final : public HexInspector, public WebSocketMessageInspection {
    Q_OBJECT

public:
    using HexInspector::HexInspector;

    WebSocketMessageInspectorIdentifier identifier() const override { return WebSocketMessageInspectorIdentifier::hex; }
    QWidget* accessoryViewController() override { return nullptr; }
    // The payload's bytes, shared, from the top.
    void inspect(const std::shared_ptr<const WebSocketMessage>& message) override;
    QWidget* view() override { return this; }
    // Clears the view when it is made.
    void clearData();

    std::shared_ptr<HexViewConfiguration> makeHexViewConfiguration() override;

private:
    // Keeps the shown payload's bytes alive while the view wraps them.
    std::shared_ptr<const WebSocketMessage> message_;
};

class WebSocketActionBar final : public BottomActionBar {
    Q_OBJECT

public:
    static constexpr int barHeight = 41;

    explicit WebSocketActionBar(QWidget* parent = nullptr);

    QWidget* accessoryViewContainer() const { return accessoryViewContainer_; }
    ToggleButton* hexButton() const { return hexButton_; }
    QToolButton* collapseButton() const { return collapseButton_; }
    ActionBarAccessorySeparator* controlSeparator() const { return controlSeparator_; }

private:
    QWidget* accessoryViewContainer_;
    ToggleButton* hexButton_;
    QToolButton* collapseButton_;
    ActionBarAccessorySeparator* controlSeparator_;
};

class WebSocketMessageDetailController final : public QWidget {
    Q_OBJECT

public:
    // `alerts` (the text view's questions) outlives the detail.
    WebSocketMessageDetailController(WebSocketMessageDetailControllerDelegate* delegate, AlertPresenter& alerts,
                                     QWidget* parent = nullptr);
    ~WebSocketMessageDetailController() override;

    WebSocketNoSelectionPlaceholder* noSelectionPlaceholder() const { return noSelectionPlaceholder_; }
    WebSocketTextInspector* textInspector() const { return textInspector_; }
    WebSocketHexInspector* hexInspector() const { return hexInspector_; }
    QStackedWidget* tabView() const { return tabView_; }
    WebSocketActionBar* actionBar() const { return actionBar_; }
    WebSocketTextDisplayMode textDisplayMode() const { return textDisplayMode_; }

    const std::shared_ptr<const WebSocketMessage>& message() const { return message_; }
    void setMessage(std::shared_ptr<const WebSocketMessage> message) { message_ = std::move(message); }
    // The message (none: the placeholder) in the view its kind and the
    // display mode choose.
    void showMessage(const std::shared_ptr<const WebSocketMessage>& message);
    // The view shown now.
    WebSocketMessageInspection* shownInspection() const;

public slots:
    void hexButtonClicked(QObject* sender);
    void collapseButtonClicked(QObject* sender);

private:
    WebSocketMessageInspection* inspection(WebSocketMessageInspectorIdentifier identifier) const;

    WebSocketNoSelectionPlaceholder* noSelectionPlaceholder_;
    WebSocketTextInspector* textInspector_;
    WebSocketHexInspector* hexInspector_;
    QStackedWidget* tabView_;
    WebSocketActionBar* actionBar_;
    QPointer<QWidget> shownAccessory_;
    WebSocketTextDisplayMode textDisplayMode_ = WebSocketTextDisplayMode::text;
    std::shared_ptr<const WebSocketMessage> message_;
    WebSocketMessageDetailControllerDelegate* delegate_; // Not owned.
};

} // namespace vardun
