#include "core/flows/Message.h"

#include "core/handles/CoreError.h"
#include "core/handles/EngineError.h"
#include "core/flows/Flow.h"
#include "core/flows/ServerSentEvent.h"
#include "core/handles/ASCIICaseInsensitiveString.h"

#include "core/handles/Utf8Text.h"
#include "core/text/SuggestedFilename.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <exception>
#include <functional>

namespace vardun {

namespace {

QString utf8(const uint8_t* ptr, size_t len)
{
    return decodeUtf8Lossy(reinterpret_cast<const char*>(ptr), static_cast<qsizetype>(len));
}

QString latin1(const uint8_t* ptr, size_t len)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(ptr), static_cast<qsizetype>(len));
}

} // namespace

Message::Message(ostra_message* handle)
{
    ostra_message_move_into(handle, &engineMessage_);
}

Message::~Message()
{
    // Children that hold engine handles of their own go first.
    delete extras_.load(std::memory_order_acquire);
    ostra_message_end_in_room(rawValue());
}

Message::Extras& Message::extras() const
{
    auto* made = extras_.load(std::memory_order_acquire);
    if (!made) {
        auto* fresh = new Extras;
        // On failure `made` becomes the one another thread made first.
        if (extras_.compare_exchange_strong(made, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
            made = fresh;
        else
            delete fresh;
    }
    return *made;
}

Body& Message::body() const
{
    auto& body = extras().body;
    if (!body)
        body = std::make_unique<Body>(ostra_message_get_body(rawValue()), completed_);
    return *body;
}

bool Message::isCompleted() const
{
    return completed_;
}

void Message::setCompleted(bool completed)
{
    if (!completed || completed_)
        return;
    completed_ = true;
    if (auto* made = extras_.load(std::memory_order_acquire))
        made->completion.send(std::monostate {});
}

Publisher<std::monostate> Message::completionPublisher() const
{
    return extras().completion.publisher();
}

Message::Details& Message::details() const
{
    auto& details = extras().details;
    if (!details)
        details = std::make_unique<Details>();
    return *details;
}

HTTPVersion Message::httpVersion() const
{
    if (!(kept_ & keptHTTPVersion)) {
        // A value outside 0-3 breaks the engine's contract; HTTP/1.1 is the
        // least surprising reading of it.
        httpVersion_ = httpVersionFromEngineValue(ostra_message_get_version(rawValue())).value_or(HTTPVersion::http11);
        kept_ |= keptHTTPVersion;
    }
    return httpVersion_;
}

const std::vector<KeyValue>& Message::headers() const
{
    if (!details().headers) {
        auto vec = ostra_message_get_headers(rawValue());
        std::vector<KeyValue> out;
        out.reserve(vec.len);
        for (size_t i = 0; i < vec.len; ++i) {
            const auto& h = vec.ptr[i];
            // Names are tokens; values read as the engine reads them
            // everywhere (its HAR export, session search): UTF-8 where it
            // says so, else a character a byte.
            const bool ascii = std::all_of(h.value, h.value + h.value_len, [](uint8_t b) { return b < 0x80; });
            const bool text = !ascii && ostra_message_header_value_is_utf8(rawValue(), i);
            out.emplace_back(utf8(h.name, h.name_len),
                             text ? utf8(h.value, h.value_len) : latin1(h.value, h.value_len));
        }
        ostra_header_fields_free(&vec);
        details().headers = std::move(out);
    }
    return *details().headers;
}

std::vector<QByteArray> Message::headerValueBytes() const
{
    auto vec = ostra_message_get_headers(rawValue());
    std::vector<QByteArray> out;
    out.reserve(vec.len);
    for (size_t i = 0; i < vec.len; ++i)
        out.emplace_back(reinterpret_cast<const char*>(vec.ptr[i].value), static_cast<qsizetype>(vec.ptr[i].value_len));
    ostra_header_fields_free(&vec);
    return out;
}

std::vector<KeyValue> Message::trailers() const
{
    auto vec = ostra_message_get_trailers(rawValue());
    std::vector<KeyValue> out;
    out.reserve(vec.len);
    for (size_t i = 0; i < vec.len; ++i) {
        const auto& t = vec.ptr[i];
        // Read as the header values are.
        out.emplace_back(utf8(t.name, t.name_len), ostra_message_trailer_value_is_utf8(rawValue(), i)
                                                       ? utf8(t.value, t.value_len)
                                                       : latin1(t.value, t.value_len));
    }
    ostra_header_fields_free(&vec);
    return out;
}

bool Message::anyHeaderField(
    const std::function<bool(QByteArrayView name, QByteArrayView value, bool utf8Value)>& test) const
{
    // The engine catches what escapes a callback as a fault; the test's
    // own exceptions are carried past it.
    struct Context {
        const std::function<bool(QByteArrayView, QByteArrayView, bool)>& test;
        const ostra_message* message;
        size_t index = 0;
        std::exception_ptr error;
    } context {test, rawValue(), 0, nullptr};
    const bool hit = ostra_message_any_header(
        rawValue(),
        [](const ostra_header_field* h, void* opaque) {
            auto& c = *static_cast<Context*>(opaque);
            try {
                return c.test(QByteArrayView(h->name, static_cast<qsizetype>(h->name_len)),
                              QByteArrayView(h->value, static_cast<qsizetype>(h->value_len)),
                              ostra_message_header_value_is_utf8(c.message, c.index++));
            } catch (...) {
                c.error = std::current_exception();
                return true;
            }
        },
        &context);
    if (context.error)
        std::rethrow_exception(context.error);
    return hit;
}

std::optional<QString> Message::firstHeaderValue(const QString& key) const
{
    for (const auto& h : headers()) {
        if (asciiCaseInsensitiveEquals(h.key(), key))
            return h.value();
    }
    return std::nullopt;
}

const std::vector<HTTPCookie>& Message::cookies() const
{
    if (!details().cookies) {
        auto vec = ostra_message_get_cookies(rawValue());
        std::vector<HTTPCookie> out;
        out.reserve(vec.len);
        for (size_t i = 0; i < vec.len; ++i) {
            out.push_back(isRequest() ? HTTPCookie::fromRequestCookie(vec.ptr[i])
                                      : HTTPCookie::fromResponseCookie(vec.ptr[i]));
        }
        ostra_cookie_vec_free(&vec);
        details().cookies = std::move(out);
    }
    return *details().cookies;
}

std::optional<QString> Message::contentEncoding() const
{
    return takeOptionalEngineString(ostra_message_get_content_encoding(rawValue()));
}

bool Message::bodyHeldDecoded() const
{
    return ostra_message_body_held_decoded(rawValue());
}

bool Message::bodyLeftOutByFile() const
{
    return ostra_message_body_left_out_by_file(rawValue());
}

bool Message::bodyPartlyInFile() const
{
    return ostra_message_body_partly_in_file(rawValue());
}

const MIME* Message::mime() const
{
    if (!details().mime) {
        ostra_mime* raw = ostra_message_get_mime_type(rawValue());
        details().mime = raw ? std::make_shared<MIME>(raw) : nullptr;
    }
    return details().mime->get();
}

std::optional<ResourceType> Message::resourceType() const
{
    if (!(kept_ & keptResourceType)) {
        const auto type = resourceTypeFromEngineValue(ostra_message_get_resource_type(rawValue()));
        if (type)
            resourceType_ = static_cast<uint8_t>(*type);
        kept_ |= type ? keptResourceType | keptResourceTypePresent : keptResourceType;
    }
    return kept_ & keptResourceTypePresent ? std::optional(static_cast<ResourceType>(resourceType_)) : std::nullopt;
}

bool Message::hasJSONLikeContent() const
{
    return ostra_message_has_json_like_content(rawValue());
}

std::optional<ResourceType> Message::resourceTypeUserOverride() const
{
    return resourceTypeFromEngineValue(ostra_message_get_resource_type_user_override(rawValue()));
}

void Message::setResourceTypeUserOverride(std::optional<ResourceType> type)
{
    ostra_message_set_resource_type_user_override(rawValue(), engineValue(type));
}

std::optional<EffectiveResourceTypeResolution> Message::effectiveResourceTypeResolution() const
{
    return EffectiveResourceTypeResolution::fromEngine(ostra_message_get_resource_type_resolution(rawValue()));
}

std::optional<ResourceType> Message::effectiveResourceType() const
{
    auto r = effectiveResourceTypeResolution();
    if (!r)
        return std::nullopt;
    return r->resourceType;
}

std::optional<QString> Message::mimeDerivedFileExtension() const
{
    return takeOptionalEngineString(ostra_message_get_mime_derived_file_extension(rawValue()));
}

QString Message::suggestedFilename() const
{
    QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (auto ext = mimeDerivedFileExtension())
        name += QLatin1Char('.') + *ext;
    return name;
}

namespace {

// The methods nearly every request has, as shared texts.
const std::array<QString, 9>& commonRequestMethods()
{
    static const std::array<QString, 9> methods {
        QStringLiteral("GET"),    QStringLiteral("POST"),    QStringLiteral("PUT"),
        QStringLiteral("DELETE"), QStringLiteral("HEAD"),    QStringLiteral("OPTIONS"),
        QStringLiteral("PATCH"),  QStringLiteral("CONNECT"), QStringLiteral("TRACE"),
    };
    return methods;
}

} // namespace

const QString& Request::method() const
{
    const auto& common = commonRequestMethods();
    if (!(kept_ & keptOwnValue)) {
        auto m = ostra_request_get_method(rawValue());
        const QLatin1StringView bytes(m.ptr, static_cast<qsizetype>(m.len));
        statusCode_ = 0;
        for (size_t i = 0; i < common.size(); ++i) {
            if (common[i] == bytes) {
                statusCode_ = static_cast<quint16>(i + 1);
                break;
            }
        }
        if (!statusCode_)
            extras().ownText = decodeUtf8Lossy(m.ptr, static_cast<qsizetype>(m.len));
        kept_ |= keptOwnValue;
    }
    return statusCode_ ? common[statusCode_ - 1] : *extras().ownText;
}

const std::shared_ptr<RequestURL>& Request::url() const
{
    if (!url_) {
        if (ostra_uri* raw = ostra_request_get_uri(rawValue()))
            url_ = std::make_shared<RequestURL>(raw);
    }
    return url_;
}

Request::HostBytes Request::hostBytes() const
{
    const auto view = [](ostra_str_ref text) { return std::string_view(text.ptr, text.ptr ? text.len : 0); };
    const ostra_request_host_parts parts = ostra_request_get_host_parts(rawValue());
    HostBytes bytes;
    bytes.hasURL = parts.has_uri;
    bytes.scheme = view(parts.scheme);
    bytes.host = view(parts.host);
    bytes.hostPort = view(parts.host_port);
    bytes.ipAddress = view(parts.ip_address);
    bytes.registrableDomain = view(parts.registrable_domain);
    return bytes;
}

Request::URLBytes Request::urlBytes() const
{
    const ostra_request_uri_text uri = ostra_request_get_uri_text(rawValue());
    URLBytes bytes;
    bytes.hasURL = uri.has_uri;
    bytes.hasScheme = uri.has_scheme;
    if (uri.text.ptr)
        bytes.text = std::string_view(uri.text.ptr, uri.text.len);
    return bytes;
}

std::shared_ptr<RequestURL> Request::makeURL() const
{
    ostra_uri* raw = ostra_request_get_uri(rawValue());
    return raw ? std::make_shared<RequestURL>(raw) : nullptr;
}

QString Request::suggestedFilename() const
{
    return SuggestedFilename::forRequest(*this);
}

bool Request::isWebSocketHandshake() const
{
    if (!(kept_ & keptWebSocketHandshake))
        kept_ |= keptWebSocketHandshake
                 | (ostra_request_is_websocket_handshake(rawValue()) ? webSocketHandshakeTrue : 0);
    return kept_ & webSocketHandshakeTrue;
}

bool Request::canHaveBody() const
{
    return method() != QStringLiteral("HEAD") && method() != QStringLiteral("CONNECT");
}

bool Request::isMutating() const
{
    const QString& m = method();
    return m == QStringLiteral("POST") || m == QStringLiteral("PUT") || m == QStringLiteral("PATCH");
}

QString Request::requestLine() const
{
    return method() + QLatin1Char(' ') + (url() ? url()->string() : QString()) + QLatin1Char(' ')
           + vardun::rawValue(httpVersion());
}

QString Request::toCurlCommand(const CurlCommandRenderOptions& options) const
{
    const ostra_boxed_str text = EngineError::withUnsafeMutablePointer(
        [&](ostra_error** err) { return ostra_request_to_curl_command(rawValue(), options.toEngine(), err); });
    if (!text.ptr)
        throw CoreError::internal(QStringLiteral("The engine answered no curl command."));
    auto command = decodeUtf8(text.ptr, static_cast<qsizetype>(text.len));
    ostra_boxed_str_free(text.ptr, text.len);
    if (!command)
        throw CoreError::internal(QStringLiteral("The engine's curl command is not UTF-8 text."));
    return *command;
}

quint16 Response::statusCode() const
{
    if (!(kept_ & keptOwnValue)) {
        statusCode_ = ostra_response_get_status_code(rawValue());
        kept_ |= keptOwnValue;
    }
    return statusCode_;
}

const std::optional<QString>& Response::statusText() const
{
    auto& text = extras().ownText;
    if (!(kept_ & keptOwnText)) {
        text = takeOptionalEngineString(ostra_response_get_status_text(rawValue()));
        kept_ |= keptOwnText;
    }
    return text;
}

bool Response::isWebSocketHandshake() const
{
    if (!(kept_ & keptWebSocketHandshake))
        kept_ |= keptWebSocketHandshake
                 | (ostra_response_is_websocket_handshake(rawValue()) ? webSocketHandshakeTrue : 0);
    return kept_ & webSocketHandshakeTrue;
}

std::optional<ResourceType> Response::textResourceType() const
{
    const auto type = effectiveResourceType();
    if (type == ResourceType::plaintext)
        return body().hasShellShebang() ? ResourceType::shellScript : ResourceType::plaintext;
    if (type == ResourceType::image)
        return mime() && mime()->subtype() == QStringLiteral("svg") ? ResourceType::xml : ResourceType::image;
    return type;
}

bool Response::canHaveBody() const
{
    const quint16 status = statusCode();
    if (status >= 100 && status <= 199)
        return false;
    if (status == 204 || status == 304)
        return false;
    // The request's method decides the rest; without the flow it cannot be
    // known, and a body is possible.
    const auto flow = this->flow();
    if (!flow || !flow->request())
        return true;
    const QString& method = flow->request()->method();
    if (method == QStringLiteral("HEAD"))
        return false;
    if (method == QStringLiteral("CONNECT"))
        return !(status >= 200 && status <= 299);
    return true;
}

std::optional<TlsVersion> Response::tlsVersion() const
{
    const auto flow = this->flow();
    if (!flow)
        return std::nullopt;
    return tlsVersionFromEngineValue(ostra_flow_get_server_tls_version(flow->rawValue()));
}

SystemColor Response::indicatorColor(quint16 statusCode)
{
    if (statusCode >= 100 && statusCode <= 299)
        return SystemColor::green;
    if (statusCode >= 300 && statusCode <= 399)
        return SystemColor::mint;
    if (statusCode >= 400 && statusCode <= 499)
        return SystemColor::red;
    if (statusCode >= 500 && statusCode <= 599)
        return SystemColor::purple;
    return SystemColor::gray;
}

// A session keeps a response a flow: 56 bytes put it, with its count, in
// the 80-byte malloc size class.
static_assert(sizeof(Response) == sizeof(Message));

std::shared_ptr<ServerSentEventPoller> Response::serverSentEventPoller(const std::shared_ptr<const Response>& response)
{
    if (!response || response->effectiveResourceType() != ResourceType::eventStream)
        return nullptr;
    auto poller = std::make_shared<ServerSentEventPoller>(response);
    // A body the engine did not parse as an event stream (a type the user
    // chose) has no events to poll.
    return poller->rawValue() ? poller : nullptr;
}

SystemColor Response::indicatorColor() const
{
    const auto flow = this->flow();
    if (!flow)
        return indicatorColor(statusCode());
    const bool done = flow->isTunneled() ? flow->isTunnelCompleted() : flow->isTransactionCompleted();
    return done ? indicatorColor(statusCode()) : SystemColor::orange;
}

bool Response::isRedirect() const
{
    switch (statusCode()) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        return true;
    default:
        return false;
    }
}

QString Response::statusLine() const
{
    QString line = vardun::rawValue(httpVersion()) + QLatin1Char(' ') + QString::number(statusCode());
    if (statusText() && !statusText()->isEmpty())
        line += QLatin1Char(' ') + *statusText();
    return line;
}

QString Response::suggestedFilename() const
{
    if (auto owner = flow()) {
        if (const auto& request = owner->request(); request && request->url()) {
            if (auto name = SuggestedFilename::forResponse(*request->url(), mimeDerivedFileExtension()))
                return *name;
        }
    }
    return Message::suggestedFilename();
}

} // namespace vardun
