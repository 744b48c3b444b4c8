#pragma once

// One request forwarded to its server and the answer relayed back, recorded
// as a flow while the bytes stream through.

#include "http/Http1Parser.h"
#include "http/Message.h"
#include "proxy/ClientConnection.h"
#include "proxy/ThreadBlocks.h"
#include "rules/RuleBook.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostra {
class DecodingChain;
}

namespace ostra::proxy {

// What one feed() of the request parser produced: the head, the body bytes
// framed for forwarding (re-chunked when chunked), the end or an error. The
// message is recorded on the way.
struct RequestSink final : http::Http1Parser::Sink {
    RequestSink(const http::Http1Parser& parser, const std::string& scheme, http::BodyStore& bodies);

    void onRequestHead(http::RequestHead&& head) override;
    void onBodyData(std::span<const uint8_t> data) override;
    void onTrailers(std::vector<http::HeaderField>&& trailers) override;
    void onMessageComplete() override;
    void onError(const http::ParseError& error) override;

    const http::Http1Parser& parser;
    http::MessageAssembler assembler;
    std::optional<http::RequestHead> head;
    std::vector<uint8_t> out;
    std::vector<http::HeaderField> trailers;
    bool complete = false;
    std::optional<http::ParseError> error;
};

// The same for a response; interim (1xx) heads are kept apart and not
// recorded.
struct ResponseSink final : http::Http1Parser::Sink {
    ResponseSink(const http::Http1Parser& parser, std::shared_ptr<const http::Message> request,
                 http::BodyStore& bodies);
    ~ResponseSink() override;

    void onResponseHead(http::ResponseHead&& head) override;
    void onBodyData(std::span<const uint8_t> data) override;
    void onTrailers(std::vector<http::HeaderField>&& trailers) override;
    void onMessageComplete() override;
    void onError(const http::ParseError& error) override;

    const http::Http1Parser& parser;
    // Chunked bodies go out re-chunked; false: de-chunked, trailers dropped
    // (for an HTTP/1.0 client, which cannot read chunked framing).
    bool rechunk = true;
    // Rules edit the body: a final answer that may have one is held whole in
    // `captured` (de-chunked, as coded) instead of going to `out`, up to
    // kBodyEditLimit; past it, or for an event stream, it passes as it is.
    bool captureRequested = false;
    bool capturing = false;
    std::string captured;
    http::MessageAssembler assembler;
    std::vector<http::ResponseHead> interim;
    // The final one; an HTTP/2 client's exchange hands its fields on (moves
    // them) once they are recorded.
    std::optional<http::ResponseHead> head;
    bool serverCloses = false; // its Connection field says "close"
    std::vector<uint8_t> out;
    std::vector<http::HeaderField> trailers;
    bool complete = false;
    std::optional<http::ParseError> error;
    // For an HTTP/2 client, which knows no transfer codings: one the server
    // applied besides chunked (gzip, deflate) is undone before the body
    // goes on, and its Content-Length left out; the flow records the body
    // as the server sent it. `transferCodingError` says why one could not
    // be (unknown, or corrupt data): the answer must not go on.
    bool undoTransferCodings = false;
    std::unique_ptr<DecodingChain> transferDecoder;
    std::optional<std::string> transferCodingError;
    // The coded body waits in `coded` (one read at most) and is undone a
    // slice a turn, what each makes going out before the next: a small body
    // that expands hugely neither fills memory nor holds the worker.
    // `complete` waits until all of it was.
    static constexpr size_t kCodedSlice = 1024;
    // Past what any gzip slice makes (about a thousand to one): no real
    // body gets here.
    static constexpr size_t kDecodedPerSlice = 4 * 1024 * 1024;
    std::vector<uint8_t> coded;
    bool codedEnded = false;
    bool holdsCoded() const { return transferDecoder && !transferCodingError && (!coded.empty() || codedEnded); }
    // Undoes the next slice into `out` (the last also ends the answer).
    void decodeSlice();

private:
    void startTransferDecoding(http::ResponseHead& head);
    // Decoded bytes (or the server's own) on their way to `out`.
    void passOn(std::span<const uint8_t> data);
    void passOnDecoded(std::span<const uint8_t> data);
    void endAnswer();
    size_t decodedThisSlice_ = 0;
};

// Where a request goes.
struct ForwardTarget {
    std::string host; // to connect to (a literal IPv6 address may keep its brackets)
    uint16_t port = 0;
    bool tls = false;
    std::string sni;            // the server name for TLS; empty: the host
    std::string originTarget;   // the request-target towards the server itself
    std::string absoluteTarget; // towards an HTTP upstream proxy
    std::string authority;      // host[:port] for the Host field
    uint16_t defaultPort = 80;
};

// A request's parser and what it made, apart from a coroutine's frame: with
// them it would be over what a thread's caches keep.
struct RequestIntake final : ThreadBlocked<RequestIntake> {
    RequestIntake(const std::string& scheme, http::BodyStore& bodies) : sink(parser, scheme, bodies) {}

    http::Http1Parser parser {http::Http1Parser::Kind::Request};
    RequestSink sink;
    // Where the request was routed before its exchange began (an HTTP/2
    // stream the relay did not take): the exchange routes it no second time.
    std::optional<ForwardTarget> routedTo;
};

// The server's Alt-Svc fields, kept by the flow as they came (the client
// does not get them).
void noteAltSvc(flow::Flow& flow, const std::vector<http::HeaderField>& fields);
// The connection to make for a request going to `target`, pooled under `key`
// (which holds the rules' address and certificate check).
net::ConnectRequest connectRequestFor(const ForwardTarget& target, const PoolKey& key);
// What the rules match a request going to `target` by; `host` holds the
// normalized host the facts point at.
rules::RequestFacts requestFacts(std::string_view url, const ForwardTarget& target, const std::string& host,
                                 IpBytes client);
// The Host a request goes to its server with instead of the client's own
// (none: the client's, or its A-label form, goes on as it is).
std::optional<std::string> forwardedHost(const http::RequestHead& head, const ForwardTarget& target, bool inTunnel,
                                         bool hostFieldSet);
// The proxy's own answer when the server failed before answering: 502, or
// 504 after a time-out, saying `message`.
std::string serverFailureAnswer(const std::string& message, bool timeout, bool isHead);

// Forwards the request whose head `sink` holds and relays the response.
// Answers whether the client connection can carry another request.
boost::asio::awaitable<bool> forwardExchange(ClientConnection& connection, http::Http1Parser& parser, RequestSink& sink,
                                             size_t headBytes, ForwardTarget target);

} // namespace ostra::proxy
