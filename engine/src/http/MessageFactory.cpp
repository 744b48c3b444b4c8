#include "http/MessageFactory.h"

#include "ffi/Boundary.h"

namespace ostra::http {

ParsedMessage parseMessage(Message::Kind kind, std::string_view wire, const Message* request, size_t recordLimit)
{
    Http1Parser parser(kind == Message::Kind::request ? Http1Parser::Kind::Request : Http1Parser::Kind::Response);
    MessageAssembler assembler(kind, recordLimit);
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

ostra_message* makeMessageHandle(std::shared_ptr<Message> message)
{
    return new ostra_message {std::move(message)};
}

} // namespace ostra::http
