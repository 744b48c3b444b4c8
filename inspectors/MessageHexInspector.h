#pragma once

// The "Hex" tab of a request or response: the body's bytes in the hex view
// (wrapped, never copied) with the find bar of HexInspector, and an
// accessory whose "Byte Grouping" menu sets how many bytes form a column
// (the setting hexBytesPerColumn, read by every hex tab made later).

#include "inspectors/InspectorContexts.h"
#include "inspectors/MessageInspection.h"
#include "hex_view/HexBytesPerColumn.h"
#include "hex_view/HexInspector.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QMenu;
class QToolButton;

namespace vardun {

class MessageHexInspector;

class MessageHexInspectorAccessory final : public QWidget {
    Q_OBJECT

public:
    explicit MessageHexInspectorAccessory(QWidget* parent = nullptr);

    HexBytesPerColumn usingBytesPerColumn() const { return usingBytesPerColumn_; }
    MessageHexInspector* delegate() const { return delegate_; }
    void setDelegate(MessageHexInspector* delegate) { delegate_ = delegate; }
    QToolButton* optionsButton() const { return optionsButton_; }

    // "Byte Grouping", then "None" to "8 bytes" tagged with their byte
    // counts, the one in use marked.
    QMenu* makeByteGroupingMenu(QWidget* parent);

public slots:
    void optionsButtonClicked(QObject* sender);
    // The item's tag names the grouping; a tag of none does nothing.
    void byteGroupingMenuItemClicked(QObject* sender);

private:
    HexBytesPerColumn usingBytesPerColumn_;
    QPointer<MessageHexInspector> delegate_;
    QToolButton* optionsButton_;
};

class MessageHexInspector final : public HexInspector, public MessageInspection {
    Q_OBJECT

public:
    static std::unique_ptr<MessageHexInspector> make(const MessageInspectionContext& context);
    explicit MessageHexInspector(const MessageInspectionContext& context, QWidget* parent = nullptr);
    ~MessageHexInspector() override;

    const MessageInspectionContext& context() const { return context_; }
    MessageHexInspectorAccessory* accessory() const { return accessory_; }

    QWidget* view() override { return this; }
    QWidget* accessoryView() override { return accessory_; }
    // Empties the hex view; the find bar keeps its query.
    void reset() override;
    void clearContent() override {}
    // Shows the body's bytes from the top; with the find bar open and a
    // query, selects the first match (a beep when there is none).
    void inspect(const std::shared_ptr<Message>& message) override;

protected:
    std::shared_ptr<HexViewConfiguration> makeHexViewConfiguration() override;
    void viewDidLoad() override;

private:
    MessageInspectionContext context_;
    // Deleted with the tab unless its host has deleted it already.
    QPointer<MessageHexInspectorAccessory> accessory_;
};

} // namespace vardun
