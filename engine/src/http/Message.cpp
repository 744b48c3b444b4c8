#include "http/Message.h"

#include "body/ContentDecoder.h"
#include "body/TextDecoding.h"
#include "ffi/Boundary.h"

#include <algorithm>
#include <chrono>

namespace ostra::http {

namespace {

std::atomic<size_t> gBodyRecordLimit {0};

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

std::string_view asView(const std::shared_ptr<const std::string>& s)
{
    return s ? std::string_view(*s) : std::string_view();
}

} // namespace

size_t bodyRecordLimit()
{
    return gBodyRecordLimit.load(std::memory_order_relaxed);
}

void setBodyRecordLimit(size_t bytes)
{
    gBodyRecordLimit.store(bytes == 0 ? 0 : std::max(bytes, MessageBody::kRecordLimitMinBytes),
                           std::memory_order_relaxed);
}

MessageBody::Decoded MessageBody::decoded() const
{
    const auto snapshot = raw_.snapshot();
    std::lock_guard lock(cacheMutex_);
    if (decodedFromLength_ == snapshot.length && decodedCache_.bytes)
        return decodedCache_;

    const std::string_view encoded(reinterpret_cast<const char*>(snapshot.storage.get()), snapshot.length);
    Decoded result;
    try {
        ContentDecoder decoder(contentEncoding_);
        if (decoder.isIdentity()) {
            result.bytes = std::make_shared<const std::string>(encoded);
        } else {
            auto out = decoder.decode(encoded, kDecodedLimitBytes);
            result.truncated = out.truncated;
            result.bytes = std::make_shared<const std::string>(std::move(out.bytes));
        }
    } catch (const EngineFailure&) {
        // An unknown or broken coding: show the bytes as they came.
        result.bytes = std::make_shared<const std::string>(encoded);
        result.failed = true;
    }
    result.truncated = result.truncated || raw_.isTruncated();
    decodedFromLength_ = snapshot.length;
    decodedCache_ = result;
    return result;
}

std::optional<MessageBody::Text> MessageBody::text(size_t maxBytes) const
{
    const auto d = decoded();
    std::string_view bytes = asView(d.bytes);
    const bool trimmed = bytes.size() > maxBytes;
    if (trimmed)
        bytes = bytes.substr(0, maxBytes);
    auto t = decodeText(bytes, charset_ ? std::optional<std::string_view>(*charset_) : std::nullopt);
    // A byte-order mark or a declared single-byte or UTF-16 charset says the
    // bytes are text; UTF-8 (declared or not) must look like text.
    const bool isText = t.encoding == "utf-8" ? looksLikeText(bytes)
        : t.encoding == "windows-1252"        ? bytes.find('\0') == std::string_view::npos
                                              : true;
    if (!isText)
        return std::nullopt;
    return Text {std::make_shared<const std::string>(std::move(t.utf8)), trimmed || d.truncated};
}

const std::string* Message::header(std::string_view name) const
{
    for (const auto& h : headers) {
        if (equalsIgnoringAsciiCase(h.name, name))
            return &h.value;
    }
    return nullptr;
}

std::vector<std::string_view> Message::headerValues(std::string_view name) const
{
    std::vector<std::string_view> out;
    for (const auto& h : headers) {
        if (equalsIgnoringAsciiCase(h.name, name))
            out.emplace_back(h.value);
    }
    return out;
}

ResourceTypeDetection Message::detection() const
{
    std::lock_guard lock(detectionMutex_);
    if (detection_)
        return *detection_;
    std::string_view path = uri ? std::string_view(uri->path()) : std::string_view();
    const auto d = body->decoded();
    std::string_view first = asView(d.bytes).substr(0, kResourceTypeSniffBytes);
    const auto result = detectResourceType(mime ? &*mime : nullptr, path,
                                           {reinterpret_cast<const uint8_t*>(first.data()), first.size()});
    // Settled once the sniffed bytes can no longer change.
    if (first.size() >= kResourceTypeSniffBytes || body->isComplete())
        detection_ = result;
    return result;
}

std::optional<std::string> Message::mimeDerivedFileExtension() const
{
    if (!mime)
        return std::nullopt;
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"application/json", "json"}, {"text/html", "html"}, {"text/css", "css"},
        {"text/javascript", "js"}, {"application/javascript", "js"}, {"application/xml", "xml"},
        {"text/xml", "xml"}, {"text/plain", "txt"}, {"text/markdown", "md"}, {"text/csv", "csv"},
        {"application/pdf", "pdf"}, {"application/zip", "zip"}, {"application/gzip", "gz"},
        {"application/wasm", "wasm"}, {"application/x-ndjson", "jsonl"}, {"application/jsonl", "jsonl"},
        {"application/msgpack", "msgpack"}, {"application/x-protobuf", "pb"}, {"application/protobuf", "pb"},
        {"application/yaml", "yaml"}, {"application/toml", "toml"}, {"text/event-stream", "txt"},
        {"image/png", "png"}, {"image/jpeg", "jpg"}, {"image/gif", "gif"}, {"image/webp", "webp"},
        {"image/svg+xml", "svg"}, {"image/avif", "avif"}, {"image/x-icon", "ico"},
        {"image/vnd.microsoft.icon", "ico"}, {"image/bmp", "bmp"}, {"image/tiff", "tiff"},
        {"audio/mpeg", "mp3"}, {"audio/ogg", "ogg"}, {"audio/wav", "wav"}, {"video/mp4", "mp4"},
        {"video/webm", "webm"}, {"font/woff", "woff"}, {"font/woff2", "woff2"}, {"font/ttf", "ttf"},
        {"font/otf", "otf"}, {"application/x-www-form-urlencoded", "txt"},
    };
    for (const auto& [essence, ext] : table) {
        if (mime->essence() == essence)
            return std::string(ext);
    }
    if (mime->suffix() == "json")
        return "json";
    if (mime->suffix() == "xml")
        return "xml";
    return std::nullopt;
}

bool Message::hasJsonLikeContent() const
{
    if (mime && (mime->subtype() == "json" || mime->suffix() == "json"))
        return true;
    const auto d = body->decoded();
    for (char c : asView(d.bytes).substr(0, 1024)) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '{' || c == '[';
    }
    return false;
}

MessageAssembler::MessageAssembler(Message::Kind kind, size_t recordLimit, std::string scheme)
    : kind_(kind), recordLimit_(recordLimit), scheme_(std::move(scheme))
{
}

std::shared_ptr<Message> MessageAssembler::makeMessage(Message::Kind kind, uint8_t versionMinor,
                                                       std::vector<HeaderField>&& headers)
{
    auto m = std::make_shared<Message>();
    m->kind = kind;
    m->version = versionMinor == 0 ? HttpVersion::http10 : HttpVersion::http11;
    m->headers = std::move(headers);
    std::vector<std::string_view> contentTypes = m->headerValues("Content-Type");
    m->mime = Mime::extract(contentTypes);
    std::string encoding;
    for (auto v : m->headerValues("Content-Encoding")) {
        if (!encoding.empty())
            encoding += ", ";
        encoding += v;
    }
    std::optional<std::string> charset;
    if (m->mime && m->mime->charset())
        charset = *m->mime->charset();
    m->body = std::make_shared<MessageBody>(recordLimit_, std::move(encoding), std::move(charset));
    m->receivedAt = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return m;
}

void MessageAssembler::onRequestHead(RequestHead&& head)
{
    complete_ = false;
    auto m = makeMessage(Message::Kind::request, head.versionMinor, std::move(head.headers));
    m->method = std::move(head.method);
    Uri::RequestContext context;
    context.method = m->method;
    if (const auto* host = m->header("Host"))
        context.host = *host;
    context.scheme = scheme_;
    m->uri = std::make_shared<const Uri>(Uri::fromRequestTarget(head.target, context));
    RequestHead probe;
    probe.method = m->method;
    probe.headers = m->headers;
    m->isWebSocketHandshake = isWebSocketUpgradeRequest(probe);
    message_ = std::move(m);
}

void MessageAssembler::onResponseHead(ResponseHead&& head)
{
    complete_ = false;
    const uint16_t status = head.status;
    const bool switching = status == 101;
    ResponseHead probe;
    probe.status = status;
    probe.headers = head.headers;
    auto m = makeMessage(Message::Kind::response, head.versionMinor, std::move(head.headers));
    m->status = status;
    m->reason = std::move(head.reason);
    m->isWebSocketHandshake = switching && isWebSocketUpgradeResponse(probe);
    if (request_)
        m->uri = request_->uri;
    message_ = std::move(m);
}

void MessageAssembler::onBodyData(std::span<const uint8_t> data)
{
    if (message_)
        message_->body->raw().append(data);
}

void MessageAssembler::onMessageComplete()
{
    complete_ = true;
    if (message_)
        message_->body->markComplete();
}

void MessageAssembler::onError(const ParseError& error)
{
    error_ = error;
    if (message_)
        message_->body->markComplete();
}

} // namespace ostra::http
