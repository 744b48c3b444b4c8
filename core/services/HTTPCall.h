#pragma once

#include "core/handles/EngineBytes.h"
#include "core/handles/EngineError.h"
#include "core/handles/FFIRepresentation.h"
#include "core/flows/KeyValue.h"
#include "core/flows/ResourceType.h"
#include "foundation/settings_keys/RawValueEnum.h"
#include "ostra.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class Body;
class Request;

// The HTTP versions a call can ask for; the engine value is the position.
// HTTP/2 is offered in the TLS handshake of an https URL and used when the
// server chooses it; a plain URL, or a server that does not choose it, gets
// HTTP/1.1.
enum class HTTPCallVersion { http10, http11, http2 };

template <>
struct RawValues<HTTPCallVersion> {
    static constexpr std::array<std::pair<HTTPCallVersion, const char*>, 3> cases {{
        {HTTPCallVersion::http10, "HTTP/1.0"},
        {HTTPCallVersion::http11, "HTTP/1.1"},
        {HTTPCallVersion::http2, "HTTP/2"},
    }};
};

inline uint32_t engineValue(HTTPCallVersion version)
{
    return static_cast<uint32_t>(version);
}

// How a sent call ended: with a response (its status code) or a failure.
class HTTPCallResult {
public:
    static HTTPCallResult success(quint16 statusCode) { return HTTPCallResult(statusCode, std::nullopt); }
    // The error is absent only when the engine reported none.
    static HTTPCallResult failure(std::optional<EngineError> error)
    {
        return HTTPCallResult(std::nullopt, std::move(error));
    }

    bool isSuccess() const { return statusCode_.has_value(); }
    std::optional<quint16> statusCode() const { return statusCode_; }
    const std::optional<EngineError>& error() const { return error_; }
    // The failure's description for the user; empty for a success.
    QString errorDescription() const;

private:
    HTTPCallResult(std::optional<quint16> statusCode, std::optional<EngineError> error)
        : statusCode_(statusCode), error_(std::move(error))
    {
    }

    std::optional<quint16> statusCode_;
    std::optional<EngineError> error_;
};

// What a captured request hands to a new request made from it (Repeat, and
// a composer draft before anyone edits it). Headers: all but those of one hop
// (the framing, which the engine redoes; Proxy-Authorization and the headers
// Connection names, which the proxy never passed on) and HTTP/2
// pseudo-fields, in order, each value's text as the Headers show it and
// its recorded bytes beside it (`headerValueBytes`, what a repeat sends). The
// body goes content-decoded, as the engine hands it out, so Content-Encoding
// goes with it unless the engine could not decode it. A body not recorded in
// full (cut by the record limit, or still arriving) is not handed over: the
// refusal says why.
struct CapturedRequestHandover {
    std::vector<KeyValue> headers;
    std::vector<QByteArray> headerValueBytes;
    std::optional<EngineBytes> body;
    std::optional<QString> refusal;
};
CapturedRequestHandover handOver(const Request& request);

// A request of the application's own that the engine sends: configured step
// by step (each builder operation passes its setting to the engine at once,
// exactly as given), then sent once. From a successful send until its result
// arrives, HTTPCallHub keeps the call alive. Main thread only. Made with
// make(), never on the stack.
class HTTPCall : public FFIRepresentation<ostra_http_call>, public std::enable_shared_from_this<HTTPCall> {
public:
    using CompletionHandler = std::function<void(const HTTPCallResult&)>;

    // Takes over the handle; nothing is set.
    explicit HTTPCall(ostra_http_call* rawValue);
    ~HTTPCall() override;

    // A new, empty call. Throws CoreError when the engine makes none.
    static std::shared_ptr<HTTPCall> make();
    // A call that repeats a captured request: its method, its URL with the
    // query as written ("?flag" stays without "="), what handOver() gives
    // and its version (HTTP/3 leaves the choice to the engine). When
    // handOver() refuses the body, send() refuses the call.
    static std::shared_ptr<HTTPCall> make(const Request& request);

    // Absent until a send succeeded.
    const std::optional<QUuid>& callID() const { return callID_; }
    // The last values set.
    const std::optional<QString>& method() const { return method_; }
    const std::optional<QString>& url() const { return url_; }

    HTTPCall& method(const QString& method);
    HTTPCall& url(const QString& url);
    HTTPCall& urlParams(const std::vector<KeyValue>& params);
    HTTPCall& headers(const std::vector<KeyValue>& headers);
    HTTPCall& formPayload(const std::vector<KeyValue>& fields);
    // An empty path or byte sequence sets nothing; an empty text is an
    // empty body of its type.
    HTTPCall& textPayload(const QString& text, ResourceType resource);
    HTTPCall& filePayload(const QString& path);
    HTTPCall& binaryPayload(QByteArrayView bytes);
    HTTPCall& body(const Body& body);
    HTTPCall& addDefaultUserAgent(bool enabled);
    HTTPCall& followRedirects(bool enabled);
    // Off: any server certificate is taken, on every hop. On by default.
    HTTPCall& validateTLS(bool enabled);
    // 0: no time limit.
    HTTPCall& timeout(quint64 seconds);
    // HTTP/2 goes to servers that choose it in TLS; others get HTTP/1.1.
    HTTPCall& version(HTTPCallVersion version);

    // Sends the call; `completion` (may be empty) runs once on the main
    // loop with the result. Throws the engine's EngineError, or CoreError
    // for a repeat whose body cannot be sent whole; a failed send registers
    // nothing, leaves callID() absent and never calls the completion.
    void send(CompletionHandler completion);
    // Ends a sent call (its failure is reported); before a send, nothing.
    void cancel();

private:
    friend class HTTPCallHub;

    HTTPCall& addHeaderBytes(QByteArrayView name, QByteArrayView value);

    std::optional<QUuid> callID_;
    std::optional<QString> method_;
    std::optional<QString> url_;
    CompletionHandler completion_;
    // Why a repeat cannot be sent.
    std::optional<QString> refusal_;
};

// Keeps every sent call until its result arrives and hands the result to
// the call's completion on the main loop, once: a second result for the
// same id, or one for an id never sent, is dropped.
class HTTPCallHub {
public:
    HTTPCallHub() = delete;

    // Any thread: moves the result to the main loop.
    static void deliver(const QUuid& callID, HTTPCallResult result);
    // Main thread.
    static void complete(const QUuid& callID, const HTTPCallResult& result);
    static bool isPending(const QUuid& callID);

private:
    friend class HTTPCall;
    static void add(std::shared_ptr<HTTPCall> call);
};

} // namespace vardun
