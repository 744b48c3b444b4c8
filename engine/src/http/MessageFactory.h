#pragma once

#include "http/Message.h"
#include "ostra.h"

#include <memory>
#include <string_view>

namespace ostra::http {

// The store of the process's runtime (started or not), where the bodies of
// messages made without a connection count unless told otherwise.
BodyStore& runtimeBodies();

// A message parsed from its wire bytes by the real parser: what importers
// and tests use to make messages without a connection. A response is parsed
// as the answer to `request` when given. Throws EngineFailure with the
// parser's message when the bytes are not a message head.
struct ParsedMessage {
    std::shared_ptr<Message> message;
    bool complete = false; // the parser saw the message end
};
ParsedMessage parseMessage(Message::Kind kind, std::string_view wire, const Message* request = nullptr,
                           size_t recordLimit = 0, BodyStore& bodies = runtimeBodies());

// A message rebuilt from stored parts (archives, HAR files) without the wire
// parser: stored heads are taken as they are, framing headers included.
struct MessageParts {
    Message::Kind kind = Message::Kind::request;
    HttpVersion version = HttpVersion::http11;
    std::vector<HeaderField> headers;
    std::vector<HeaderField> trailers; // none: empty
    std::string method;                // requests
    std::string url;                   // the flow's URL text (Uri::string()); responses take the request's
    uint16_t status = 0;               // responses
    std::optional<std::string> reason; // responses
    std::string body;                  // as recorded: de-chunked, still content-encoded
    uint64_t unrecordedBodyBytes = 0;  // received past the record limit
    bool bodyComplete = true;
    std::optional<int64_t> receivedAt;
    uint32_t userOverride = 0;
    uint32_t contentMapping = 0;
    // Restored events of an event-stream response (null: none recorded).
    std::vector<std::shared_ptr<const ServerSentEvent>> events;
    bool hasEvents = false;
    // What the file it came from said of it (a HAR); a body it keeps
    // decoded has no coding, whatever the head says.
    std::optional<FileFacts> fileFacts;
};
std::shared_ptr<Message> buildMessage(MessageParts parts, const Message* request = nullptr,
                                      BodyStore& bodies = runtimeBodies());

// A handle over the message (owned: free with ostra_message_free).
ostra_message* makeMessageHandle(std::shared_ptr<Message> message);

} // namespace ostra::http
