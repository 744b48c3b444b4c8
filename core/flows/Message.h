#pragma once

#include "core/flows/Body.h"
#include "core/text/CurlCommandRenderOptions.h"
#include "core/flows/EffectiveResourceTypeResolution.h"
#include "core/flows/HTTPCookie.h"
#include "core/flows/HTTPVersion.h"
#include "core/flows/KeyValue.h"
#include "core/flows/MIME.h"
#include "core/flows/RequestURL.h"
#include "core/flows/ResourceType.h"
#include "core/desktop/SystemColor.h"
#include "core/flows/TlsVersion.h"
#include "foundation/utils/Subject.h"
#include "ostra.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace vardun {

class Flow;
class ServerSentEventPoller;

// One captured HTTP message: a handle over the engine's message. Values that
// cannot change once the engine reported them are read once and cached;
// those that can (the encoding, the override, the effective type) are asked
// on every read. Made on an engine worker, then used on the main thread only.
class Message {
public:
    // Takes over the handle, which is freed: it lives on in the message
    // (rawValue()).
    explicit Message(ostra_message* handle);
    virtual ~Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // The engine's message: valid while this message lives.
    ostra_message* rawValue() const
    {
        return reinterpret_cast<ostra_message*>(const_cast<void**>(engineMessage_.words));
    }

    // Completion: set once, by the session intake (or the importer), never undone.
    bool isCompleted() const;
    void setCompleted(bool completed);
    // Fires once, on the thread that completes the message.
    Publisher<std::monostate> completionPublisher() const;

    std::shared_ptr<Flow> flow() const { return flow_.lock(); }
    void setFlow(const std::shared_ptr<Flow>& flow) { flow_ = flow; }

    HTTPVersion httpVersion() const;
    // In wire order, each value's text as the engine reads it everywhere
    // (ostra_message_header_value_is_utf8): what the Headers show and the
    // filters match.
    const std::vector<KeyValue>& headers() const;
    // Each header's value as recorded, in the order of headers(): the bytes
    // a repeat sends, which the text alone does not always tell ("Zoë" is
    // shown for its UTF-8 bytes and for its ISO 8859-1 ones).
    std::vector<QByteArray> headerValueBytes() const;
    // The trailer fields after the body (chunked bodies, HTTP/2: gRPC's
    // grpc-status and grpc-message), in wire order; empty until the body
    // ended. Asked of the engine each time, as they come late.
    std::vector<KeyValue> trailers() const;
    std::optional<QString> firstHeaderValue(const QString& key) const;
    // Whether `test` holds for a header field as the engine keeps it: the
    // name's bytes (UTF-8) and the value's, read as headers() reads them
    // (UTF-8 where `utf8Value`, else ISO 8859-1). Nothing is made or kept:
    // for a question asked of a million messages, a filter's, where
    // headers() would keep texts for every one of them.
    bool anyHeaderField(
        const std::function<bool(QByteArrayView name, QByteArrayView value, bool utf8Value)>& test) const;
    // Asks for the engine's message ahead of anyHeaderField().
    // The handle's first word is the engine's message (a prefetch is only a
    // hint).
    void prefetchHeaderFields() const { __builtin_prefetch(engineMessage_.words[0]); }
    const std::vector<HTTPCookie>& cookies() const;
    // The coding the body is held in; none for a body an imported file gave
    // decoded under the coding its head names (bodyHeldDecoded()).
    std::optional<QString> contentEncoding() const;
    bool bodyHeldDecoded() const;
    // The body is not whole because the file it was imported from did not
    // hold it, not because the record limit cut it: none of it
    // (bodyLeftOutByFile) or only part (bodyPartlyInFile).
    bool bodyLeftOutByFile() const;
    bool bodyPartlyInFile() const;
    const MIME* mime() const;
    std::optional<ResourceType> resourceType() const;
    bool hasJSONLikeContent() const;
    std::optional<ResourceType> resourceTypeUserOverride() const;
    void setResourceTypeUserOverride(std::optional<ResourceType> type);
    std::optional<ResourceType> effectiveResourceType() const;
    std::optional<EffectiveResourceTypeResolution> effectiveResourceTypeResolution() const;
    virtual std::optional<ResourceType> textResourceType() const { return effectiveResourceType(); }
    bool isGRPC() const { return resourceType() == ResourceType::grpc; }
    virtual bool canHaveBody() const { return false; }
    Body& body() const;
    std::optional<QString> mimeDerivedFileExtension() const;
    // A new random UUID, with the MIME type's extension when there is one.
    virtual QString suggestedFilename() const;

protected:
    virtual bool isRequest() const { return false; }

    // Which kept values were read (a session keeps millions of messages:
    // one byte says it instead of a std::optional each).
    enum Kept : uint8_t {
        keptHTTPVersion = 1 << 0,
        keptResourceType = 1 << 1,
        keptResourceTypePresent = 1 << 2,
        keptWebSocketHandshake = 1 << 3,
        webSocketHandshakeTrue = 1 << 4,
        keptOwnValue = 1 << 5, // the request's method, the response's status code
        keptOwnText = 1 << 6,  // the response's reason phrase
    };
    // The engine's handle, kept here rather than in a block of its own: a
    // session keeps two messages a flow.
    ostra_handle_room engineMessage_;
    mutable uint8_t kept_ = 0;
    // A response's status code, or a request's method as one of the common
    // methods (from 1; 0: a text of its own in the extras), here beside the
    // small fields rather than in the subclass (where it would take eight
    // bytes with its padding).
    mutable quint16 statusCode_ = 0;

private:
    // Kept here, not in the body: the intake completes every message, and
    // most bodies are never read, so their wrappers are made on first use.
    mutable bool completed_ = false;
    mutable HTTPVersion httpVersion_ = HTTPVersion::http11;
    mutable uint8_t resourceType_ = 0; // a ResourceType: one byte keeps the small fields in one word
    std::weak_ptr<Flow> flow_;
    // What only an inspector asks for, made when first asked.
    struct Details {
        std::optional<std::vector<KeyValue>> headers;
        std::optional<std::vector<HTTPCookie>> cookies;
        std::optional<std::shared_ptr<MIME>> mime; // a value read as absent is cached too
    };
    Details& details() const;

protected:
    // The completion subject, the details, the body's wrapper and the rare
    // texts behind one pointer, made when one of them is first asked for:
    // a session keeps two messages a flow and most are never subscribed to
    // nor inspected.
    struct Extras {
        PassthroughSubject<std::monostate> completion; // a send before a subscriber reaches nobody
        std::unique_ptr<Details> details;
        std::unique_ptr<Body> body;
        // A request's method that is none of the common ones, a response's
        // reason phrase.
        std::optional<QString> ownText;
    };
    Extras& extras() const;

private:
    mutable std::atomic<Extras*> extras_ {nullptr}; // owned
};

class Request : public Message {
public:
    using Message::Message;

    const QString& method() const;
    const std::shared_ptr<RequestURL>& url() const;
    // The engine's bytes of the URL's scheme and host texts, borrowed
    // (valid while this request lives) and kept nowhere: any thread, unlike
    // url(). A text the URL lacks is null (data() null); none at all
    // without a URL.
    struct HostBytes {
        bool hasURL = false;
        std::string_view scheme;
        std::string_view host;
        std::string_view hostPort;
        std::string_view ipAddress;
        std::string_view registrableDomain;
    };
    HostBytes hostBytes() const;
    // The engine's bytes of the URL's whole text (those url()->string() is
    // made of), borrowed and kept nowhere as hostBytes() are: any thread.
    // Empty, with no scheme, without a URL.
    struct URLBytes {
        bool hasURL = false;
        bool hasScheme = false;
        std::string_view text;
    };
    URLBytes urlBytes() const;
    // A URL of its own on every call: any thread, unlike url(), which makes
    // one for the main thread and keeps it.
    std::shared_ptr<RequestURL> makeURL() const;
    bool isWebSocketHandshake() const;

    bool canHaveBody() const override;
    bool isCONNECT() const { return method() == QStringLiteral("CONNECT"); }
    bool isMutating() const;
    // "GET https://example.test/ HTTP/1.1".
    QString requestLine() const;
    QString description() const { return requestLine(); }
    // The declared name, else one from the method and URL, else "Request".
    QString suggestedFilename() const override;
    // The request as a curl command line, written by the engine. Throws
    // EngineError when the request cannot be reproduced (no full URL, a
    // body cut by the record limit), CoreError when no text comes back.
    QString toCurlCommand(const CurlCommandRenderOptions& options) const;

protected:
    bool isRequest() const override { return true; }

private:
    mutable std::shared_ptr<RequestURL> url_;
};

class Response : public Message {
public:
    using Message::Message;

    quint16 statusCode() const;
    const std::optional<QString>& statusText() const;
    bool isWebSocketHandshake() const;

    std::optional<ResourceType> textResourceType() const override;
    bool canHaveBody() const override;
    bool isNormal() const { return statusCode() >= 100 && statusCode() < 400; }
    bool isRedirect() const;
    bool isNotModified() const { return statusCode() == 304; }
    // "HTTP/1.1 200 OK"; no reason phrase, no trailing space.
    QString statusLine() const;
    // A name from the request's URL; the random one without it.
    QString suggestedFilename() const override;
    // The TLS version towards the server; absent without the flow.
    std::optional<TlsVersion> tlsVersion() const;
    // The colour of a status: 1xx-2xx green, 3xx mint, 4xx red, 5xx purple,
    // anything else gray.
    static SystemColor indicatorColor(quint16 statusCode);
    // The status's colour once the flow (its tunnel, for a tunnel) is
    // complete, orange until then; the status's colour without the flow.
    SystemColor indicatorColor() const;
    // A new poller of the events of `response` when its effective type is
    // an event stream (and the engine parsed the body as one); null
    // otherwise. Given the response's owner rather than finding it: a
    // session keeps a response a flow, and a weak reference to itself in
    // each would take 16 bytes.
    static std::shared_ptr<ServerSentEventPoller> serverSentEventPoller(
        const std::shared_ptr<const Response>& response);
};

} // namespace vardun
