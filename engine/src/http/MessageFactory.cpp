#include "http/MessageFactory.h"

#include "ffi/Boundary.h"
#include "text/StringOrder.h"
#include "runtime/Runtime.h"

namespace ostra::http {

BodyStore& runtimeBodies()
{
    return runtime::Runtime::current().bodies();
}

ParsedMessage parseMessage(Message::Kind kind, std::string_view wire, const Message* request, size_t recordLimit,
                           BodyStore& bodies)
{
    Http1Parser parser(kind == Message::Kind::request ? Http1Parser::Kind::Request : Http1Parser::Kind::Response);
    MessageAssembler assembler(kind, bodies, recordLimit);
    if (request) {
        parser.setRequestMethod(request->method);
        // The response keeps its own copy of the request's URL context.
        auto head = std::make_shared<Message>();
        head->method = request->method;
        head->uri = request->uri;
        assembler.setRequest(std::move(head));
    }
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
    parser.feed(bytes, assembler); // stops after the first message
    if (!assembler.isComplete() && !assembler.error() && parser.state() != Http1Parser::State::Tunnel)
        parser.finish(assembler);
    if (!assembler.message())
        throw EngineFailure(assembler.error() ? assembler.error()->message : "no message head in the bytes");
    return ParsedMessage {assembler.message(), assembler.isComplete() || parser.state() == Http1Parser::State::Tunnel};
}

std::shared_ptr<Message> buildMessage(MessageParts parts, const Message* request, BodyStore& bodies)
{
    std::vector<std::string_view> types;
    std::string encoding;
    for (const auto& field : parts.headers) {
        if (equalsAsciiCaseInsensitive(field.name, "Content-Type")) {
            types.emplace_back(field.value);
        } else if (equalsAsciiCaseInsensitive(field.name, "Content-Encoding")) {
            if (!encoding.empty())
                encoding += ", ";
            encoding += field.value;
        }
    }
    if (parts.fileFacts && parts.fileFacts->bodyDecoded)
        encoding.clear();
    if (types.empty() && parts.fileFacts && parts.fileFacts->mimeType && *parts.fileFacts->mimeType != "x-unknown")
        types.emplace_back(*parts.fileFacts->mimeType);
    std::optional<Mime> mime = Mime::extract(types);
    std::optional<std::string> charset;
    if (mime && mime->charset())
        charset = *mime->charset();
    // Restored bodies are kept whole: they were cut when recorded, if at all.
    auto m = makeMessageWithBody(bodies, 0, std::move(encoding), std::move(charset));
    m->kind = parts.kind;
    m->version = parts.version;
    m->headers = HeaderList(parts.headers);
    m->setMime(std::move(mime));
    const std::span<const uint8_t> body(reinterpret_cast<const uint8_t*>(parts.body.data()), parts.body.size());
    if (!body.empty())
        m->body->raw().append(body);
    if (parts.unrecordedBodyBytes)
        m->body->raw().addUnrecorded(parts.unrecordedBodyBytes);
    if (parts.bodyComplete)
        m->body->markComplete();
    if (!parts.trailers.empty())
        m->setTrailers(parts.trailers);
    m->setReceivedAt(parts.receivedAt);
    // A number past the last type is none, not another type a byte wraps onto.
    m->userOverride.store(static_cast<uint8_t>(resourceTypeFromEngineValue(parts.userOverride)));
    m->contentMapping.store(static_cast<uint8_t>(resourceTypeFromEngineValue(parts.contentMapping)));
    if (parts.fileFacts)
        m->setFileFacts(std::move(*parts.fileFacts));
    if (parts.hasEvents || !parts.events.empty()) {
        auto log = std::make_shared<EventStreamLog>();
        for (auto& event : parts.events)
            log->append(std::move(event));
        m->setEvents(std::move(log));
    }
    if (parts.kind == Message::Kind::request) {
        m->method = std::move(parts.method);
        // The URL as the flow showed it: absolute, or the authority of a
        // CONNECT; read the way the proxy read the request target.
        Uri::RequestContext context;
        context.method = m->method;
        context.host = m->header("Host");
        m->uri = Uri::fromRequestTarget(parts.url, context);
        m->setWebSocketHandshake(m->method == "GET" && namesWebSocketUpgrade(m->headers));
    } else {
        m->status = parts.status;
        m->setReason(std::move(parts.reason));
        m->setWebSocketHandshake(parts.status == 101 && namesWebSocketUpgrade(m->headers));
        if (request)
            m->uri = request->uri;
    }
    return m;
}

ostra_message* makeMessageHandle(std::shared_ptr<Message> message)
{
    return new ostra_message {std::move(message)};
}

} // namespace ostra::http
