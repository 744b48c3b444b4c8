#pragma once

// The inert tab behind the separator segment of the message tab strip; the
// segment can never be selected, so it is never shown.

#include "inspectors/InspectorContexts.h"
#include "inspectors/MessageInspection.h"

#include <QWidget>

#include <memory>

namespace vardun {

class MessageSeparator final : public QWidget, public MessageInspection {
public:
    static std::unique_ptr<MessageSeparator> make(const MessageInspectionContext&)
    {
        return std::make_unique<MessageSeparator>();
    }

    QWidget* view() override { return this; }
    void reset() override {}
    void inspect(const std::shared_ptr<Message>&) override {}
};

} // namespace vardun
