#include "har/HarWriter.h"

#include "body/FormParser.h"
#include "body/MultipartParser.h"
#include "body/TextDecoding.h"
#include "ffi/Boundary.h"
#include "har/HarFormat.h"
#include "http/Cookie.h"
#include "json/JsonDocument.h"
#include "text/Ascii.h"
#include "text/Hex.h"
#include "text/StringOrder.h"
#include "text/Utf8.h"
#include "url/PercentEncoding.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

#ifndef VARDUN_VERSION
#define VARDUN_VERSION "0"
#endif

namespace ostra::har {

namespace {

using Json = nlohmann::ordered_json;
using flow::FlowRecord;
using http::Message;

std::string versionText(http::HttpVersion version)
{
    switch (version) {
    case http::HttpVersion::http10:
        return "HTTP/1.0";
    case http::HttpVersion::http2:
        return "HTTP/2";
    case http::HttpVersion::http3:
        return "HTTP/3";
    default:
        return "HTTP/1.1";
    }
}

// Whole microseconds, so that parts and their sum agree once in milliseconds.
int64_t micros(int64_t nanos)
{
    return static_cast<int64_t>(std::llround(static_cast<double>(nanos) / 1000.0));
}
double millis(int64_t micro)
{
    return static_cast<double>(micro) / 1000.0;
}

std::string escapedAuthority(std::string_view authority)
{
    std::string out = percentEncode(authority, kUriAuthoritySet);
    return out.empty() ? std::string("invalid") : out;
}

// Path and query; the fragment is left out, as HAR asks.
std::string escapedPathAndQuery(std::string_view rest)
{
    return percentEncode(rest.substr(0, rest.find('#')), kUriPathAndQuerySet);
}

// The URL as HAR wants it, an absolute URI that names the host:
// - a CONNECT's authority-form target "host:port" becomes
//   "https://host:port" (what a tunnel mostly carries, and what tools
//   show for one); the method stays CONNECT.
// - a target that names no scheme or host (a request without a usable
//   Host) gets "http://", the host the proxy knew (or "invalid", which
//   never resolves) and "/".
// Bytes a URI cannot hold are escaped. When the result differs from the
// flow's URL, that URL goes to `_vardun.request.target` for our import.
std::string harUrl(const Message& m, const FlowRecord& r)
{
    if (!m.uri)
        return "http://invalid/";
    const Uri& uri = *m.uri;
    const std::string_view text = uri.string();
    if (uri.form() == Uri::Form::authority)
        return "https://" + escapedAuthority(text);
    if (const auto& scheme = uri.scheme();
        scheme && text.size() > scheme->size() + 3 && text.substr(scheme->size(), 3) == "://") {
        const size_t start = scheme->size() + 3;
        size_t end = text.find_first_of("/?#", start);
        if (end == std::string::npos)
            end = text.size();
        return std::string(text.substr(0, start)) + escapedAuthority(text.substr(start, end - start))
               + escapedPathAndQuery(text.substr(end));
    }
    const std::string authority = uri.hostPort() ? std::string(*uri.hostPort())
                                                 : r.destinationAddr.value_or(std::string());
    const std::string rest = text.starts_with('/') ? std::string(text) : text == "*" ? "" : "/" + std::string(text);
    return "http://" + escapedAuthority(authority) + escapedPathAndQuery(rest);
}

// Header fields as HAR text, as the Headers show them (headerValueText):
// bytes as received as a browser shows them, a file's text as the file
// wrote it (`facts`: the message was read from one).
// `utf8Bytes` lists the values written from UTF-8 bytes beyond ASCII, which
// an import could not tell from text (that it keeps as the ISO 8859-1 bytes
// showing it); it is written wherever a value is not ASCII, so that an
// import tells our files from those of the builds before, which had none.
struct HeaderTexts {
    Json fields = Json::array();
    std::optional<Json> utf8Bytes;
};

HeaderTexts headerTexts(const http::HeaderList& fields, const http::FileFacts* facts = nullptr)
{
    HeaderTexts out;
    Json utf8Bytes = Json::array();
    bool ascii = true;
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto field = fields[i];
        const bool asText = facts && !facts->isUtf8ByteValue(i);
        std::string value = http::headerValueText(field.value, facts, i);
        if (!isAscii(field.value)) {
            ascii = false;
            if (!asText && isValidUtf8(field.value))
                utf8Bytes.push_back(i);
        }
        out.fields.push_back(Json {{"name", utf8OrLatin1(field.name)}, {"value", std::move(value)}});
    }
    if (!ascii)
        out.utf8Bytes = std::move(utf8Bytes);
    return out;
}

bool isUtf8Charset(std::optional<std::string_view> charset)
{
    if (!charset)
        return true;
    const std::string lower = asciiLower(*charset);
    return lower == "utf-8" || lower == "utf8" || lower == "unicode-1-1-utf-8";
}

// A body's bytes stand in the entry as a unique marker while the entry is
// built and dumped; they are written in its place straight from the
// message's storage, so a large body is never copied, escaped or encoded
// whole in memory.
struct BodyText {
    std::string marker;
    std::shared_ptr<const void> keeper;
    std::string_view bytes;
    bool base64 = false;
};

class EntryBodies {
public:
    explicit EntryBodies(std::string token) : token_(std::move(token)) {}

    std::string add(std::shared_ptr<const void> keeper, std::string_view bytes, bool base64)
    {
        std::string marker = token_ + std::to_string(bodies_.size());
        bodies_.push_back(BodyText {marker, std::move(keeper), bytes, base64});
        return marker;
    }
    std::vector<BodyText> take() { return std::exchange(bodies_, {}); }

private:
    std::string token_;
    std::vector<BodyText> bodies_;
};

// Text is what reads back as the same bytes and looks like text: UTF-8 (or
// ASCII under another charset), no NUL, few control characters. The rest
// is base64, as browsers write binary bodies; escaping it as text would make
// every NUL six bytes long.
bool writesAsText(const Message& m, std::string_view bytes)
{
    const auto charset = m.mime ? m.mime->charset() : std::nullopt;
    return isValidUtf8(bytes) && looksLikeText(bytes) && (isUtf8Charset(charset) || isAscii(bytes));
}

struct BodyFacts {
    http::MessageBody::Decoded decoded;
    // What the file carries: the decoded bytes, or the bytes as received
    // when decoding passed its limit (`coded`).
    std::shared_ptr<const void> keeper;
    std::string_view bytes;
    bool coded = false;
    bool omitted = false;
    uint64_t recorded = 0;
    uint64_t received = 0;
};

BodyFacts bodyFacts(const Message& m, const ExportOptions& options)
{
    BodyFacts facts;
    if (!m.body)
        return facts;
    facts.recorded = m.body->raw().length();
    facts.received = m.body->raw().receivedLength();
    facts.decoded = m.body->decodedOnce();
    facts.keeper = facts.decoded.keeper;
    facts.bytes = facts.decoded.bytes;
    if (facts.decoded.capped) {
        // The decoded size is not known; the bytes as received are, and
        // give the body back whole.
        auto snapshot = m.body->raw().snapshot();
        facts.bytes = std::string_view(reinterpret_cast<const char*>(snapshot.storage.get()), snapshot.length);
        facts.keeper = std::move(snapshot.storage);
        facts.decoded = {};
        facts.coded = true;
    }
    facts.omitted = options.maximumBodyBytes && facts.bytes.size() > *options.maximumBodyBytes;
    return facts;
}

// A body of which no byte was recorded: HAR has no text for it (an empty
// one would say the body was empty).
bool unrecorded(const BodyFacts& facts)
{
    return facts.recorded == 0 && facts.received > 0;
}

// The figures the file the message came from gave, else what it holds.
int64_t headersSizeOf(const Message& m)
{
    const http::FileFacts* file = m.fileFacts();
    return file ? file->headersSize.value_or(-1) : headersSize(m);
}

int64_t bodySizeOf(const Message& m, const BodyFacts& facts)
{
    const http::FileFacts* file = m.fileFacts();
    return file ? file->bodySize.value_or(-1) : static_cast<int64_t>(facts.received);
}

// The body's text (or nothing when left out), its encoding and, for a body
// that was not decoded, a comment saying so.
void putBody(Json& into, const Message& m, const BodyFacts& facts, EntryBodies& bodies)
{
    if (facts.coded) {
        into["comment"] = "Not decoded: decoded, this body is larger than "
                          + std::to_string(http::MessageBody::decodedLimitBytes()) + " bytes, the most Vardun decodes. "
                          + (facts.omitted ? std::string("Its size is that of the body as received, with its "
                                                         "Content-Encoding (")
                                           : std::string("Its text and size are the body as received, with its "
                                                         "Content-Encoding ("))
                          + utf8OrLatin1(m.body->contentEncoding()) + ").";
    }
    if (facts.omitted || unrecorded(facts))
        return;
    const bool base64 = facts.coded || !writesAsText(m, facts.bytes);
    into["text"] = bodies.add(facts.keeper, facts.bytes, base64);
    if (base64)
        into["encoding"] = "base64";
}

// What HAR cannot say about a body, for our own import.
Json bodyExtension(const Message& m, const BodyFacts& facts)
{
    Json out = Json::object();
    // What the file it came from left out (all of the body, or the rest of
    // the part it held) is left out again, not cut by the record limit.
    const bool leftOut = m.bodyLeftOutByFile() || m.bodyPartlyInFile();
    if (facts.received > facts.recorded && !leftOut)
        out["unrecordedBytes"] = facts.received - facts.recorded;
    if (facts.omitted || leftOut)
        out["omittedBytes"] = (facts.omitted ? facts.bytes.size() : 0)
                              + (leftOut ? facts.received - facts.recorded : 0);
    if (facts.coded && !facts.omitted)
        out["contentEncoded"] = true;
    out["complete"] = m.body ? m.body->isComplete() : true;
    if (const uint32_t v = m.userOverride.load())
        out["userOverride"] = v;
    if (const uint32_t v = m.contentMapping.load())
        out["contentMapping"] = v;
    if (const auto at = m.receivedAt())
        out["receivedAt"] = *at;
    // HAR has no place for trailers (gRPC's status): ours keeps them, as
    // received whichever file they came through.
    if (const http::HeaderList* trailers = m.trailers()) {
        HeaderTexts texts = headerTexts(*trailers);
        out["trailers"] = std::move(texts.fields);
        if (texts.utf8Bytes)
            out["utf8Trailers"] = std::move(*texts.utf8Bytes);
    }
    return out;
}

Json queryArray(const Message& m)
{
    Json out = Json::array();
    if (m.uri && m.method != "CONNECT") {
        for (const auto& pair : m.uri->queryPairs())
            out.push_back(Json {{"name", sanitizedUtf8(pair.key)}, {"value", sanitizedUtf8(pair.value)}});
    }
    return out;
}

Json requestCookies(const Message& m)
{
    Json out = Json::array();
    std::vector<CookiePtr> cookies;
    for (auto value : m.headerValues("Cookie"))
        parseRequestCookies(value, cookies);
    for (const auto& c : cookies)
        out.push_back(Json {{"name", utf8OrLatin1(c->name)}, {"value", utf8OrLatin1(c->value)}});
    return out;
}

Json responseCookies(const Message& m)
{
    Json out = Json::array();
    for (auto value : m.headerValues("Set-Cookie")) {
        auto c = parseSetCookie(value, m.receivedAt());
        if (!c)
            continue;
        Json cookie {{"name", utf8OrLatin1(c->name)}, {"value", utf8OrLatin1(c->value)}};
        if (c->path)
            cookie["path"] = utf8OrLatin1(*c->path);
        if (c->domain)
            cookie["domain"] = utf8OrLatin1(*c->domain);
        if (c->expires.kind == OSTRA_COOKIE_EXPIRES_DATE_TIME && c->expires.seconds >= 0)
            cookie["expires"] = isoDateTime(static_cast<uint64_t>(c->expires.seconds) * 1000000000u);
        cookie["httpOnly"] = c->httpOnly;
        cookie["secure"] = c->secure;
        out.push_back(std::move(cookie));
    }
    return out;
}

std::string contentTypeOf(const Message& m)
{
    const auto value = m.header("Content-Type");
    return value ? utf8OrLatin1(*value) : std::string();
}

// The fields of a form body: urlencoded pairs, or multipart parts (a file
// part names its file and type; its bytes stay in the text only).
std::optional<Json> formParams(const Message& m, std::string_view body)
{
    if (!m.mime)
        return std::nullopt;
    Json params = Json::array();
    if (m.mime->essence() == "application/x-www-form-urlencoded") {
        auto fields = parseUrlEncodedForm(body, true);
        if (!fields)
            return std::nullopt;
        for (auto& [name, value] : *fields)
            params.push_back(Json {{"name", name}, {"value", value}});
        return params;
    }
    const auto boundary = m.mime->parameter("boundary");
    if (m.mime->essence() != "multipart/form-data" || !boundary)
        return std::nullopt;
    auto parts = parseMultipart(body, *boundary);
    if (!parts)
        return std::nullopt;
    for (const auto& part : *parts) {
        Json param {{"name", part.name}};
        if (part.filename)
            param["fileName"] = *part.filename;
        else if (part.isText)
            param["value"] = sanitizedUtf8(part.content);
        if (part.contentType)
            param["contentType"] = *part.contentType;
        params.push_back(std::move(param));
    }
    return params;
}

Json requestJson(const FlowRecord& r, const ExportOptions& options, Json& extension, EntryBodies& bodies)
{
    const Message& m = *r.request;
    Json out;
    out["method"] = utf8OrLatin1(m.method);
    const std::string url = harUrl(m, r);
    out["url"] = url;
    out["httpVersion"] = versionText(m.version);
    out["cookies"] = requestCookies(m);
    HeaderTexts headers = headerTexts(m.headers, m.fileFacts());
    out["headers"] = std::move(headers.fields);
    out["queryString"] = queryArray(m);
    const BodyFacts facts = bodyFacts(m, options);
    if (facts.received > 0) {
        Json post;
        post["mimeType"] = contentTypeOf(m);
        putBody(post, m, facts, bodies);
        if (!facts.omitted && !facts.coded) {
            if (auto params = formParams(m, facts.bytes))
                post["params"] = std::move(*params);
        }
        out["postData"] = std::move(post);
    }
    out["headersSize"] = headersSizeOf(m);
    out["bodySize"] = bodySizeOf(m, facts);
    extension["request"] = bodyExtension(m, facts);
    if (headers.utf8Bytes)
        extension["request"]["utf8Headers"] = std::move(*headers.utf8Bytes);
    // The request target the flow's URL was read from, wherever the URL
    // does not give it back: our import reads a CONNECT's URL as its
    // authority, and "OPTIONS *" has a URL without its path.
    if (m.uri && m.uri->form() == Uri::Form::asterisk)
        extension["request"]["target"] = "*";
    else if (m.uri && (m.method == "CONNECT" || url != m.uri->string()))
        extension["request"]["target"] = m.uri->string();
    return out;
}

Json responseJson(const Message* m, const ExportOptions& options, Json& extension, EntryBodies& bodies)
{
    Json out;
    if (!m) {
        // What browsers write for a request that got no answer.
        out["status"] = 0;
        out["statusText"] = "";
        out["httpVersion"] = "";
        out["cookies"] = Json::array();
        out["headers"] = Json::array();
        out["content"] = Json {{"size", 0}, {"mimeType", "x-unknown"}};
        out["redirectURL"] = "";
        out["headersSize"] = -1;
        out["bodySize"] = -1;
        extension["response"] = Json {{"absent", true}};
        return out;
    }
    out["status"] = m->status;
    out["statusText"] = utf8OrLatin1(m->reason().value_or(""));
    out["httpVersion"] = versionText(m->version);
    out["cookies"] = responseCookies(*m);
    const http::FileFacts* file = m->fileFacts();
    HeaderTexts headers = headerTexts(m->headers, file);
    out["headers"] = std::move(headers.fields);
    const BodyFacts facts = bodyFacts(*m, options);
    Json content;
    // The length of the content returned, which other tools read as the
    // whole body's: for a body without a coding, what was received, however
    // much the record limit kept; a coded body cut before its end has no
    // decoded length to give, and gives what decoded of it.
    const bool uncoded = m->body->contentEncoding().empty();
    if (file && file->contentSize)
        content["size"] = *file->contentSize;
    else if (unrecorded(facts) || uncoded)
        content["size"] = std::max<uint64_t>(facts.received, facts.bytes.size());
    else
        content["size"] = facts.bytes.size();
    if (file) {
        if (file->compression)
            content["compression"] = *file->compression;
    } else if (!m->body->contentEncoding().empty() && !facts.coded && !facts.decoded.failed && !unrecorded(facts)
               && facts.bytes.size() >= facts.recorded) {
        content["compression"] = facts.bytes.size() - facts.recorded;
    }
    const std::string mimeType = contentTypeOf(*m);
    if (file && file->mimeType)
        content["mimeType"] = *file->mimeType;
    else
        content["mimeType"] = mimeType.empty() ? std::string("x-unknown") : mimeType;
    putBody(content, *m, facts, bodies);
    out["content"] = std::move(content);
    const auto location = m->header("Location");
    out["redirectURL"] = location ? utf8OrLatin1(*location) : std::string();
    out["headersSize"] = headersSizeOf(*m);
    out["bodySize"] = bodySizeOf(*m, facts);

    Json ext = bodyExtension(*m, facts);
    if (headers.utf8Bytes)
        ext["utf8Headers"] = std::move(*headers.utf8Bytes);
    if (m->events()) {
        Json events = Json::array();
        for (const auto& event : m->events()->from(0)) {
            Json e;
            if (event->id)
                e["id"] = sanitizedUtf8(*event->id);
            e["event"] = sanitizedUtf8(event->name);
            e["data"] = sanitizedUtf8(event->data);
            if (event->timeMillis)
                e["time"] = *event->timeMillis;
            events.push_back(std::move(e));
        }
        ext["events"] = std::move(events);
    }
    extension["response"] = std::move(ext);
    return out;
}

Json webSocketMessages(const FlowRecord& r)
{
    Json out = Json::array();
    for (const auto& frame : r.webSocketFrames) {
        Json m;
        m["type"] = frame.direction == flow::WebSocketDirection::outbound ? "send" : "receive";
        const double seconds = frame.timeMillis ? static_cast<double>(*frame.timeMillis) / 1000.0
                                                : static_cast<double>(r.requestWallNanos / 1000000) / 1000.0;
        m["time"] = seconds;
        int opcode = 1;
        switch (frame.type) {
        case flow::WebSocketFrameType::text:
            opcode = 1;
            break;
        case flow::WebSocketFrameType::binary:
            opcode = 2;
            break;
        case flow::WebSocketFrameType::close:
            opcode = 8;
            break;
        case flow::WebSocketFrameType::ping:
            opcode = 9;
            break;
        case flow::WebSocketFrameType::pong:
            opcode = 10;
            break;
        }
        m["opcode"] = opcode;
        const std::string& payload = frame.payload ? *frame.payload : std::string();
        if (opcode == 2) {
            m["data"] = base64Encode(payload);
        } else if (isValidUtf8(payload)) {
            m["data"] = payload;
        } else {
            // A control frame's binary payload (a close code), or text cut
            // inside a character at the record limit.
            m["data"] = base64Encode(payload);
            m["_vardunEncoding"] = "base64";
        }
        if (frame.payloadTruncated)
            m["_vardunTruncated"] = true;
        out.push_back(std::move(m));
    }
    return out;
}

Json clientJson(const flow::ClientInfo& c)
{
    Json out;
    out["remote"] = !c.isLocal;
    out["address"] = sanitizedUtf8(c.sourceAddr);
    out["ip"] = sanitizedUtf8(c.sourceIp);
    out["pid"] = c.pid;
    if (c.processName)
        out["processName"] = sanitizedUtf8(*c.processName);
    if (c.processPath)
        out["processPath"] = sanitizedUtf8(*c.processPath);
    out["rootPid"] = c.rootPid;
    if (c.rootProcessName)
        out["rootProcessName"] = sanitizedUtf8(*c.rootProcessName);
    if (c.rootProcessPath)
        out["rootProcessPath"] = sanitizedUtf8(*c.rootProcessPath);
    return out;
}

Json entryJson(const FlowRecord& r, const ExportOptions& options, EntryBodies& bodies)
{
    Json ext;
    ext["id"] = uuidString(r.id);
    if (r.number)
        ext["number"] = *r.number;
    if (r.callId)
        ext["callId"] = uuidString(*r.callId);
    ext["starred"] = r.starred;
    if (r.error)
        ext["error"] = sanitizedUtf8(*r.error);
    ext["client"] = clientJson(r.client);
    ext["requestTime"] = r.requestWallNanos;
    ext["requestEnd"] = r.requestEnd;
    ext["responseStart"] = r.responseStart;
    ext["responseEnd"] = r.responseEnd;
    ext["tunnelEnd"] = r.tunnelEnd;
    ext["rulesModified"] = r.rulesModified;
    if (r.originalAltSvc)
        ext["originalAltSvc"] = utf8OrLatin1(*r.originalAltSvc);
    ext["upgradeRequested"] = r.upgradeRequested;
    ext["tlsVersion"] = r.serverTlsVersion;
    if (r.destinationAddr)
        ext["destinationAddress"] = sanitizedUtf8(*r.destinationAddr);
    ext["uploaded"] = r.uploaded;
    ext["downloaded"] = r.downloaded;
    ext["webSocket"] = r.hasWebSocket;

    // Durations of the parts; a mark never taken counts nothing.
    const int64_t send = std::max<int64_t>(r.requestEnd, 0);
    const int64_t responseStart = r.responseStart >= 0 ? std::max(r.responseStart, send) : -1;
    const int64_t wait = responseStart >= 0 ? responseStart - send : 0;
    const int64_t receive = (r.responseEnd >= 0 && responseStart >= 0)
                                ? std::max<int64_t>(r.responseEnd - responseStart, 0)
                                : 0;

    Json entry;
    entry["startedDateTime"] = isoDateTime(r.requestWallNanos);
    const int64_t sendMicros = micros(send), waitMicros = micros(wait), receiveMicros = micros(receive);
    entry["time"] = millis(sendMicros + waitMicros + receiveMicros);
    entry["request"] = requestJson(r, options, ext, bodies);
    entry["response"] = responseJson(r.response.get(), options, ext, bodies);
    if (r.error)
        entry["response"]["_error"] = sanitizedUtf8(*r.error); // where Chromium puts it
    entry["cache"] = Json::object();
    entry["timings"] = Json {{"blocked", -1},
                             {"dns", -1},
                             {"connect", -1},
                             {"ssl", -1},
                             {"send", millis(sendMicros)},
                             {"wait", millis(waitMicros)},
                             {"receive", millis(receiveMicros)}};
    if (r.destinationIp)
        entry["serverIPAddress"] = sanitizedUtf8(*r.destinationIp);
    if (auto colon = r.client.sourceAddr.rfind(':'); colon != std::string::npos)
        entry["connection"] = r.client.sourceAddr.substr(colon + 1);
    if (r.notes)
        entry["comment"] = sanitizedUtf8(*r.notes);
    if (r.hasWebSocket)
        entry["_webSocketMessages"] = webSocketMessages(r);
    entry["_vardun"] = std::move(ext);
    return entry;
}

void put(std::FILE* out, std::string_view text)
{
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size())
        throw EngineFailure(std::string("could not write the file: ") + std::strerror(errno ? errno : EIO));
}

// `bytes` as the inside of a JSON string, escaped as nlohmann-json escapes
// valid UTF-8 (no ASCII-only output), through a buffer of 64 KiB.
void putEscaped(std::FILE* out, std::string_view bytes)
{
    constexpr size_t kPiece = 64 * 1024; // escaped piece by piece: never a whole copy
    std::string buffer;
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        buffer.clear();
        json::appendEscaped(buffer, bytes.substr(at, kPiece));
        put(out, buffer);
    }
}

void putBase64(std::FILE* out, std::string_view bytes)
{
    constexpr size_t kPiece = 48 * 1024; // a multiple of 3: no padding inside
    for (size_t at = 0; at < bytes.size(); at += kPiece)
        put(out, base64Encode(bytes.substr(at, kPiece)));
}

// The dumped entry with each body written where its marker stands.
void putEntry(std::FILE* out, const std::string& dumped, std::vector<BodyText> bodies)
{
    std::vector<std::pair<size_t, const BodyText*>> places;
    for (const auto& body : bodies) {
        const size_t at = dumped.find("\"" + body.marker + "\"");
        if (at == std::string::npos)
            throw EngineFailure("a body of the entry was lost while writing it");
        places.emplace_back(at, &body);
    }
    std::sort(places.begin(), places.end());
    size_t written = 0;
    for (const auto& [at, body] : places) {
        put(out, std::string_view(dumped).substr(written, at + 1 - written)); // through the opening quote
        if (body->base64)
            putBase64(out, body->bytes);
        else
            putEscaped(out, body->bytes);
        written = at + 1 + body->marker.size(); // the closing quote goes with the rest
    }
    put(out, std::string_view(dumped).substr(written));
}

// A token no header or text of a flow holds by chance.
std::string markerToken()
{
    std::random_device random;
    std::string token = "vardun-body-";
    for (int i = 0; i < 8; ++i) {
        const unsigned value = random();
        for (int shift = 0; shift < 32; shift += 4)
            token += hexDigit(value >> shift, HexCase::lower);
    }
    return token + "-";
}

// The mode a new file gets: 0666 less the process's umask (read without
// changing it, which would race other threads).
mode_t newFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
    }
    return 0644;
}

} // namespace

int64_t headersSize(const Message& m)
{
    size_t size = 0;
    if (m.kind == Message::Kind::request) {
        std::string_view target = "/";
        if (m.uri) {
            if (m.method == "CONNECT")
                target = m.uri->hostPort().value_or(m.uri->string());
            else if (!m.uri->pathAndQuery().empty())
                target = m.uri->pathAndQuery();
        }
        size += m.method.size() + 1 + target.size() + 1 + 8 + 2;
    } else {
        size += 8 + 1 + 3 + 1 + m.reason().value_or("").size() + 2;
    }
    for (const auto& field : m.headers)
        size += field.name.size() + 2 + field.value.size() + 2;
    return static_cast<int64_t>(size + 2);
}

void writeHar(std::FILE* out, const std::vector<std::shared_ptr<flow::Flow>>& flows, const ExportOptions& options)
{
    Json creator {{"name", "Vardun"}, {"version", VARDUN_VERSION}};
    put(out, "{\n  \"log\": {\n    \"version\": \"1.2\",\n    \"creator\": ");
    put(out, creator.dump());
    put(out, ",\n    \"pages\": [],\n    \"entries\": [");
    bool first = true;
    size_t position = 0;
    EntryBodies bodies(markerToken());
    for (const auto& f : flows) {
        ++position;
        if (!f)
            throw EngineFailure("flow " + std::to_string(position) + " is missing");
        FlowRecord record = f->record();
        if (!record.request)
            throw EngineFailure("flow " + std::to_string(position) + " has no request");
        const Json entry = entryJson(record, options, bodies);
        put(out, first ? "\n" : ",\n");
        first = false;
        putEntry(out, entry.dump(2, ' ', false, Json::error_handler_t::replace), bodies.take());
    }
    put(out, first ? "]\n  }\n}\n" : "\n    ]\n  }\n}\n");
}

void exportFile(const std::string& path, const std::vector<std::shared_ptr<flow::Flow>>& flows,
                const ExportOptions& options)
{
    namespace fs = std::filesystem;
    const fs::path target(path);
    if (path.empty() || target.filename().empty())
        throw EngineFailure("Could not export the HAR file: no file name was given.");
    fs::path directory = target.parent_path();
    if (directory.empty())
        directory = ".";
    // Built by appending: GCC 12 at -O3 warns falsely about "." + name.
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string temporary = (directory / hidden).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw EngineFailure("Could not write \"" + path + "\": " + std::strerror(errno));
    struct stat existing {};
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode();
    ::fchmod(fd, mode);
    // Outlives the stream: fclose still writes from it.
    std::vector<char> buffer(1 << 20);
    std::FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        throw EngineFailure("Could not write \"" + path + "\": " + std::strerror(error));
    }
    try {
        std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
        writeHar(out, flows, options);
        errno = 0;
        if (std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0)
            throw EngineFailure(std::string("could not write the file: ") + std::strerror(errno ? errno : EIO));
    } catch (const EngineFailure& e) {
        std::fclose(out);
        ::unlink(temporary.c_str());
        throw EngineFailure("Could not write \"" + path + "\": " + e.message());
    } catch (...) {
        std::fclose(out);
        ::unlink(temporary.c_str());
        throw;
    }
    if (std::fclose(out) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw EngineFailure("Could not write \"" + path + "\": " + std::strerror(error));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw EngineFailure("Could not write \"" + path + "\": " + std::strerror(error));
    }
}

} // namespace ostra::har
