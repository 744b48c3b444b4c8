#include "core/services/HTTPCall.h"
#include "core/handles/EngineUUID.h"

#include "core/handles/ASCIICaseInsensitiveString.h"
#include "core/flows/Body.h"
#include "core/handles/CoreError.h"
#include "core/handles/CoreLog.h"
#include "core/flows/Message.h"
#include "core/services/RuntimeService.h"
#include "core/handles/Utf8Text.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/utils/Scheduler.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <utility>

namespace vardun {

namespace {

const uint8_t* u8(QByteArrayView bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes.data());
}

// Headers that belong to one hop, not to the message: a repeat lets the
// engine frame the message anew, and the client's credentials for this proxy
// never went to the server (the proxy does not forward them).
const QStringList& framingHeaderNames()
{
    static const QStringList names {
        QStringLiteral("content-length"), QStringLiteral("transfer-encoding"), QStringLiteral("connection"),
        QStringLiteral("keep-alive"),     QStringLiteral("proxy-connection"),  QStringLiteral("te"),
        QStringLiteral("trailer"),        QStringLiteral("upgrade"),           QStringLiteral("proxy-authorization")};
    return names;
}

// The lower-cased names of the headers framing this message, the ones its
// Connection headers name included.
QSet<QString> framingHeaders(const Request& request)
{
    QSet<QString> names(framingHeaderNames().begin(), framingHeaderNames().end());
    for (const auto& h : request.headers()) {
        if (!asciiCaseInsensitiveEquals(h.key(), QStringLiteral("connection")))
            continue;
        for (const QString& token : h.value().split(QLatin1Char(','))) {
            const QString name = token.trimmed().toLower();
            if (!name.isEmpty())
                names.insert(name);
        }
    }
    return names;
}

// Whether the engine decodes every coding in a Content-Encoding value (it
// hands out the bytes as received when it cannot).
bool engineDecodes(const QString& contentEncoding)
{
    static const QStringList known {QStringLiteral("gzip"), QStringLiteral("x-gzip"), QStringLiteral("deflate"),
                                    QStringLiteral("br"),   QStringLiteral("zstd"),   QStringLiteral("identity")};
    for (const QString& coding : contentEncoding.split(QLatin1Char(','))) {
        const QString name = coding.trimmed().toLower();
        if (!name.isEmpty() && !known.contains(name))
            return false;
    }
    return true;
}

// Why the recorded body of a request cannot be sent again whole, if it cannot.
std::optional<QString> incompleteBodyReason(const Request& request)
{
    const Body& body = request.body();
    if (body.isTruncated()) {
        if (request.bodyLeftOutByFile())
            return QStringLiteral("The request body is not in the file this request came from, so the request "
                                  "cannot be sent again.");
        if (request.bodyPartlyInFile())
            return QStringLiteral("Only part of the request body is in the file this request came from, so the "
                                  "request cannot be sent again.");
        return QStringLiteral("The request body was not recorded in full (it is larger than the recorded body size "
                              "limit), so the request cannot be sent again.");
    }
    const qint64 recorded = body.length();
    // A body held decoded is not what its head's length counts.
    if (auto declared = request.firstHeaderValue(QStringLiteral("Content-Length"));
        declared && !request.bodyHeldDecoded()) {
        bool ok = false;
        const qint64 length = declared->trimmed().toLongLong(&ok);
        // A declared length the recording falls short of: still arriving
        // (or the connection broke).
        if (ok && length > recorded)
            return QStringLiteral("The request body was not received in full, so the request cannot be sent "
                                  "again.");
        return std::nullopt;
    }
    if (!request.firstHeaderValue(QStringLiteral("Transfer-Encoding")))
        return std::nullopt;
    if (!request.isCompleted())
        return QStringLiteral("The request body is still being received; send the request again once it is "
                              "complete.");
    return std::nullopt;
}

QHash<QUuid, std::shared_ptr<HTTPCall>>& pendingCalls()
{
    static auto* calls = new QHash<QUuid, std::shared_ptr<HTTPCall>>();
    return *calls;
}

} // namespace

QString HTTPCallResult::errorDescription() const
{
    if (isSuccess())
        return {};
    return error_ ? error_->errorDescription() : QStringLiteral("The request failed.");
}

HTTPCall::HTTPCall(ostra_http_call* rawValue) : FFIRepresentation(rawValue) {}

HTTPCall::~HTTPCall()
{
    ostra_http_call_free(rawValue_);
}

CapturedRequestHandover handOver(const Request& request)
{
    CapturedRequestHandover handover;
    if (auto reason = incompleteBodyReason(request))
        handover.refusal = std::move(reason);
    else
        handover.body = request.body().contentsNoCopy();
    // Bytes the engine could not decode are handed out as received, still
    // in their coding.
    const bool decoded = handover.body && !request.body().decodingIssues().contentDecodingFailed;
    const bool withoutCoding = request.bodyHeldDecoded();

    const QSet<QString> framing = framingHeaders(request);
    const std::vector<QByteArray> bytes = request.headerValueBytes();
    for (size_t i = 0; i < request.headers().size(); ++i) {
        const KeyValue& h = request.headers()[i];
        const QString name = h.key().toLower();
        // HTTP/2 pseudo-fields (":authority", ...) are the request line's
        // parts, which the URL and method carry.
        if (framing.contains(name) || name.startsWith(QLatin1Char(':')))
            continue;
        if (decoded && name == QStringLiteral("content-encoding") && (withoutCoding || engineDecodes(h.value())))
            continue;
        handover.headers.push_back(h);
        handover.headerValueBytes.push_back(bytes.at(i));
    }
    return handover;
}

std::shared_ptr<HTTPCall> HTTPCall::make()
{
    ostra_http_call* raw = ostra_http_call_new();
    if (!raw)
        throw CoreError::internal(QStringLiteral("Unable to create HTTP call."));
    return std::make_shared<HTTPCall>(raw);
}

std::shared_ptr<HTTPCall> HTTPCall::make(const Request& request)
{
    auto call = make();
    call->method(request.method());
    // The query goes as written: split into pairs and encoded again, "?flag"
    // would come back as "?flag=" and "+" as "%20".
    if (const auto& url = request.url())
        call->url(url->string());

    CapturedRequestHandover handover = handOver(request);
    call->refusal_ = std::move(handover.refusal);
    for (size_t i = 0; i < handover.headers.size(); ++i)
        call->addHeaderBytes(handover.headers[i].key().toUtf8(), handover.headerValueBytes[i]);
    if (handover.body)
        call->binaryPayload(handover.body->view());

    switch (request.httpVersion()) {
    case HTTPVersion::http10:
        call->version(HTTPCallVersion::http10);
        break;
    case HTTPVersion::http11:
        call->version(HTTPCallVersion::http11);
        break;
    case HTTPVersion::http2:
        call->version(HTTPCallVersion::http2);
        break;
    case HTTPVersion::http3:
        break;
    }
    return call;
}

HTTPCall& HTTPCall::method(const QString& method)
{
    method_ = method;
    const Utf8Text text(method);
    ostra_http_call_set_method(rawValue_, text.data(), text.size());
    return *this;
}

HTTPCall& HTTPCall::url(const QString& url)
{
    url_ = url;
    const Utf8Text text(url);
    ostra_http_call_set_url(rawValue_, text.data(), text.size());
    return *this;
}

HTTPCall& HTTPCall::urlParams(const std::vector<KeyValue>& params)
{
    for (const auto& p : params) {
        const Utf8Text name(p.key());
        const Utf8Text value(p.value());
        ostra_http_call_add_url_param(rawValue_, name.data(), name.size(), value.data(), value.size());
    }
    return *this;
}

HTTPCall& HTTPCall::headers(const std::vector<KeyValue>& headers)
{
    for (const auto& h : headers) {
        const Utf8Text name(h.key());
        const Utf8Text value(h.value());
        ostra_http_call_add_header(rawValue_, name.data(), name.size(), value.data(), value.size());
    }
    return *this;
}

HTTPCall& HTTPCall::addHeaderBytes(QByteArrayView name, QByteArrayView value)
{
    ostra_http_call_add_header(rawValue_, u8(name), static_cast<size_t>(name.size()), u8(value),
                               static_cast<size_t>(value.size()));
    return *this;
}

HTTPCall& HTTPCall::formPayload(const std::vector<KeyValue>& fields)
{
    for (const auto& f : fields) {
        const Utf8Text name(f.key());
        const Utf8Text value(f.value());
        ostra_http_call_add_form_field(rawValue_, name.data(), name.size(), value.data(), value.size());
    }
    return *this;
}

HTTPCall& HTTPCall::textPayload(const QString& text, ResourceType resource)
{
    // An empty text is still a text body: it goes out with its type.
    const Utf8Text bytes(text);
    ostra_http_call_set_text_payload(rawValue_, bytes.data(), bytes.size(), engineValue(resource));
    return *this;
}

HTTPCall& HTTPCall::filePayload(const QString& path)
{
    if (path.isEmpty())
        return *this;
    const Utf8Text bytes(path);
    ostra_http_call_set_file_payload(rawValue_, bytes.data(), bytes.size());
    return *this;
}

HTTPCall& HTTPCall::binaryPayload(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return *this;
    // The call takes the engine buffer over.
    const Bytes buffer = ostra_bytes_from_data(u8(bytes), static_cast<size_t>(bytes.size()));
    ostra_http_call_set_binary_payload(rawValue_, &buffer);
    return *this;
}

HTTPCall& HTTPCall::body(const Body& body)
{
    if (auto bytes = body.contentsNoCopy())
        binaryPayload(bytes->view());
    return *this;
}

HTTPCall& HTTPCall::addDefaultUserAgent(bool enabled)
{
    ostra_http_call_add_default_user_agent(rawValue_, enabled);
    return *this;
}

HTTPCall& HTTPCall::followRedirects(bool enabled)
{
    ostra_http_call_set_follow_redirects(rawValue_, enabled);
    return *this;
}

HTTPCall& HTTPCall::validateTLS(bool enabled)
{
    ostra_http_call_set_validate_tls(rawValue_, enabled);
    return *this;
}

HTTPCall& HTTPCall::timeout(quint64 seconds)
{
    ostra_http_call_set_timeout_secs(rawValue_, seconds);
    return *this;
}

HTTPCall& HTTPCall::version(HTTPCallVersion version)
{
    ostra_http_call_set_version(rawValue_, engineValue(version));
    return *this;
}

void HTTPCall::send(CompletionHandler completion)
{
    completion_ = std::move(completion);
    if (refusal_)
        throw CoreError::internal(*refusal_);
    const ostra_uuid id = EngineError::withUnsafeMutablePointer(
        [&](ostra_error** err) { return ostra_http_call_send(rawValue_, err); });
    callID_ = uuidFromEngine(id);
    HTTPCallHub::add(shared_from_this());
}

void HTTPCall::cancel()
{
    if (callID_)
        ostra_http_call_cancel(uuidToEngine(*callID_));
}

void HTTPCallHub::add(std::shared_ptr<HTTPCall> call)
{
    const QUuid id = *call->callID();
    pendingCalls().insert(id, std::move(call));
}

void HTTPCallHub::deliver(const QUuid& callID, HTTPCallResult result)
{
    // Always a later main-loop task: the send that registers the call has
    // returned by then, even when the engine reported before it did.
    CustomScheduler::main().schedule([callID, result = std::move(result)] { complete(callID, result); });
}

void HTTPCallHub::complete(const QUuid& callID, const HTTPCallResult& result)
{
    const std::shared_ptr<HTTPCall> call = pendingCalls().take(callID);
    if (!call)
        return;
    // Taken out of the call: a completion holding the call (or what holds
    // it) would otherwise keep it, and its engine handle, alive for good.
    const HTTPCall::CompletionHandler completion = std::exchange(call->completion_, nullptr);
    if (completion)
        completion(result);
}

bool HTTPCallHub::isPending(const QUuid& callID)
{
    return pendingCalls().contains(callID);
}

} // namespace vardun
