#pragma once

// One tab of a message inspector (headers, cookies, text, hex, ...). Tabs
// are made on demand through the registry, which also knows whether a tab
// needs the complete body.

#include <QWidget>

#include <memory>

namespace vardun {

class Message;

class MessageInspection {
public:
    virtual ~MessageInspection() = default;
    // The tab's view, owned by the inspection (it may be the inspection).
    virtual QWidget* view() = 0;
    // Shown at the right of the tab strip while the tab is selected.
    virtual QWidget* accessoryView() { return nullptr; }
    // Forgets the message: the tab is no longer one of the shown tabs.
    virtual void reset() = 0;
    // Shows no content: no message yet, or its body is not complete yet.
    virtual void clearContent() {}
    // A Request or a Response.
    virtual void inspect(const std::shared_ptr<Message>& message) = 0;
};

} // namespace vardun
