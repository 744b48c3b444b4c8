#pragma once

#include "http/Message.h"
#include "ostra.h"

#include <memory>
#include <string_view>

namespace ostra::http {

// A message parsed from its wire bytes by the real parser: what importers
// and tests use to make messages without a connection. A response is parsed
// as the answer to `request` when given. Throws EngineFailure with the
// parser's message when the bytes are not a message head.
struct ParsedMessage {
    std::shared_ptr<Message> message;
    bool complete = false; // the parser saw the message end
};
ParsedMessage parseMessage(Message::Kind kind, std::string_view wire, const Message* request = nullptr,
                           size_t recordLimit = 0);

// A handle over the message (owned: free with ostra_message_free).
ostra_message* makeMessageHandle(std::shared_ptr<Message> message);

} // namespace ostra::http
