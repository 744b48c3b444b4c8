#include "http/Message.h"

#include "body/ContentDecoder.h"
#include "body/TextDecoding.h"
#include "ffi/Boundary.h"
#include "http/Http1Parser.h"
#include "text/Ascii.h"
#include "text/StringOrder.h"
#include "text/Utf8.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>

namespace ostra::http {

namespace {

std::atomic<size_t> gBodyRecordLimit {0};
std::atomic<size_t> gDecodedLimit {MessageBody::kDecodedLimitBytes};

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

size_t MessageBody::decodedLimitBytes()
{
    return gDecodedLimit.load(std::memory_order_relaxed);
}

void MessageBody::setDecodedLimitBytesForTesting(size_t bytes)
{
    gDecodedLimit.store(bytes, std::memory_order_relaxed);
}

MessageBody::MessageBody(BodyStore& store, size_t recordLimit, std::string contentEncoding,
                         std::optional<std::string> charset)
    : raw_(store, recordLimit)
{
    if (!contentEncoding.empty() || charset)
        coding_ = std::make_unique<const Coding>(std::move(contentEncoding), std::move(charset));
}

const std::string& MessageBody::contentEncoding() const
{
    static const std::string identity;
    return coding_ ? coding_->contentEncoding : identity;
}

const std::optional<std::string>& MessageBody::charset() const
{
    static const std::optional<std::string> none;
    return coding_ ? coding_->charset : none;
}

MessageBody::~MessageBody() = default;

MessageBody::DecodedCache& MessageBody::cache() const
{
    std::atomic<DecodedCache*>& kept = coding_->cache;
    DecodedCache* cache = kept.load(std::memory_order_acquire);
    if (cache)
        return *cache;
    auto made = std::make_unique<DecodedCache>();
    if (kept.compare_exchange_strong(cache, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return *made.release();
    return *cache; // another reader made it first
}

MessageBody::Decoded MessageBody::decoded(size_t limit) const
{
    return decode(limit, true);
}

MessageBody::Decoded MessageBody::decodedOnce() const
{
    return decode(SIZE_MAX, false);
}

MessageBody::Decoded MessageBody::decode(size_t limit, bool keep) const
{
    std::optional<ContentDecoder> decoder;
    bool unknown = false;
    try {
        decoder.emplace(contentEncoding());
    } catch (const EngineFailure&) {
        unknown = true; // shown as the bytes came
    }
    if (unknown || decoder->isIdentity()) {
        // Only what the view shows: a body on disk is not read whole for a
        // sniff or a text preview.
        const auto prefix = raw_.snapshot(limit);
        const std::string_view shown(reinterpret_cast<const char*>(prefix.storage.get()), prefix.length);
        return Decoded {prefix.storage, shown, raw_.isTruncated() || raw_.length() > limit, unknown};
    }
    const size_t cap = decodedLimitBytes();
    limit = std::min(limit, cap);
    DecodedCache& c = cache();
    const auto cached = [&] { // under c.mutex
        const std::string_view all(*c.bytes);
        return Decoded {c.bytes, all.substr(0, limit), c.truncated || raw_.isTruncated() || all.size() > limit,
                        c.failed, c.truncated};
    };
    {
        // Decoded already for this length: the bytes as received (read
        // back from disk for a spilled body) are not needed.
        std::lock_guard lock(c.mutex);
        if (c.bytes && c.fromLength == raw_.length())
            return cached();
    }
    const auto snapshot = raw_.snapshot();
    const std::string_view received(reinterpret_cast<const char*>(snapshot.storage.get()), snapshot.length);

    std::lock_guard lock(c.mutex);
    if (c.fromLength != snapshot.length || !c.bytes) {
        if (limit < cap) {
            // A prefix (sniffing, a short text): decode only that far.
            try {
                auto out = decoder->decode(received, limit);
                auto bytes = std::make_shared<const std::string>(std::move(out.bytes));
                const std::string_view view(*bytes);
                return Decoded {std::move(bytes), view, out.truncated || raw_.isTruncated(), false};
            } catch (const EngineFailure&) {
                // Shown as received: cut only where the view or the record limit cuts it.
                return Decoded {snapshot.storage, received.substr(0, limit),
                                raw_.isTruncated() || received.size() > limit, true};
            }
        }
        std::shared_ptr<const std::string> bytes;
        bool capped = false;
        bool failed = false;
        try {
            auto out = decoder->decode(received, cap);
            bytes = std::make_shared<const std::string>(std::move(out.bytes));
            capped = out.truncated;
        } catch (const EngineFailure&) {
            bytes = std::make_shared<const std::string>(received);
            failed = true;
        }
        if (!keep) {
            const std::string_view all(*bytes);
            return Decoded {std::move(bytes), all, capped || raw_.isTruncated(), failed, capped};
        }
        c.bytes = std::move(bytes);
        c.truncated = capped;
        c.failed = failed;
        c.fromLength = snapshot.length;
    }
    return cached();
}

namespace {

// The length of `bytes` without a UTF-8 sequence cut off at its end.
size_t withoutCutUtf8(std::string_view bytes)
{
    size_t back = 0;
    while (back < 4 && back < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - 1 - back]);
        if ((c & 0xC0) != 0x80) {
            const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return need > back + 1 ? bytes.size() - 1 - back : bytes.size();
        }
        ++back;
    }
    return bytes.size();
}

} // namespace

namespace {

// At most `maxBytes` of a body's decoded bytes, and whether they were cut.
struct TextBytes {
    MessageBody::Decoded decoded;
    std::string_view bytes;
    bool trimmed = false;
};

TextBytes textBytes(const MessageBody& body, size_t maxBytes)
{
    // One byte more than asked tells whether the text is cut.
    const size_t limit = maxBytes >= MessageBody::kDecodedLimitBytes ? MessageBody::kDecodedLimitBytes : maxBytes + 1;
    TextBytes out {body.decoded(limit), {}, false};
    out.bytes = out.decoded.bytes;
    out.trimmed = out.decoded.truncated;
    if (out.bytes.size() > maxBytes) {
        out.bytes = out.bytes.substr(0, maxBytes);
        out.trimmed = true;
    }
    return out;
}

} // namespace

std::optional<MessageBody::Text> MessageBody::text(size_t maxBytes) const
{
    const TextBytes in = textBytes(*this, maxBytes);
    const std::string_view bytes = in.bytes;
    const bool trimmed = in.trimmed;
    auto t = decodeText(bytes, charset() ? std::optional<std::string_view>(*charset()) : std::nullopt);
    if (trimmed) {
        // Cut at a character, so that no U+FFFD appears that the body lacks.
        if (t.encoding == "utf-8")
            t = decodeText(bytes.substr(0, withoutCutUtf8(bytes)),
                           charset() ? std::optional<std::string_view>(*charset()) : std::nullopt);
        else if (t.encoding.starts_with("utf-16") && bytes.size() % 2)
            t = decodeText(bytes.substr(0, bytes.size() - 1),
                           charset() ? std::optional<std::string_view>(*charset()) : std::nullopt);
    }
    // A byte-order mark or a declared single-byte or UTF-16 charset says the
    // bytes are text; UTF-8 (declared or not) must look like text.
    const bool isText = t.encoding == "utf-8"          ? looksLikeText(bytes)
                        : t.encoding == "windows-1252" ? bytes.find('\0') == std::string_view::npos
                                                       : true;
    if (!isText)
        return std::nullopt;
    return Text {std::make_shared<const std::string>(std::move(t.utf8)), trimmed};
}

std::optional<MessageBody::TextView> MessageBody::textView(size_t maxBytes) const
{
    const TextBytes in = textBytes(*this, maxBytes);
    if (decodesAsPlainUtf8(in.bytes, charset() ? std::optional<std::string_view>(*charset()) : std::nullopt)) {
        // text()'s rule: UTF-8 must look like text, which allows invalid
        // bytes only as a character cut off at the end; without one the
        // bytes are valid and their own text.
        if (!looksLikeText(in.bytes))
            return std::nullopt;
        const size_t whole = withoutCutUtf8(in.bytes);
        if (whole == in.bytes.size() || in.trimmed)
            return TextView {in.decoded.keeper, in.bytes.substr(0, whole), in.trimmed};
        // An untrimmed body that ends mid-character shows a U+FFFD there.
    }
    auto copied = text(maxBytes);
    if (!copied)
        return std::nullopt;
    const std::string_view view(*copied->utf8);
    return TextView {std::move(copied->utf8), view, copied->trimmed};
}

namespace {

// The process's shared MIME types: the first distinct texts seen, up to
// the table's size and then no more, so that a server inventing types
// cannot grow it. Never freed: messages anywhere may point at them.
const Mime* sharedMime(const Mime& parsed)
{
    static constexpr size_t kSlots = 256;
    static constexpr size_t kProbes = 8;
    static constexpr size_t kLongest = 80;
    static std::array<std::atomic<const Mime*>, kSlots> slots {};
    const std::string_view text = parsed.string();
    if (text.size() > kLongest)
        return nullptr;
    const size_t hash = std::hash<std::string_view> {}(text);
    for (size_t probe = 0; probe < kProbes; ++probe) {
        std::atomic<const Mime*>& slot = slots[(hash + probe) % kSlots];
        const Mime* held = slot.load(std::memory_order_acquire);
        if (!held) {
            auto made = std::make_unique<const Mime>(parsed);
            if (slot.compare_exchange_strong(held, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
                return made.release();
        }
        // The normal form says everything a type holds.
        if (held->string() == text)
            return held;
    }
    return nullptr;
}

} // namespace

// What few messages have, behind the word of their MIME type.
struct MessageRare {
    uintptr_t type = 0; // the MIME type, as MimeRef keeps it without this block
    std::shared_ptr<EventStreamLog> events;
    HeaderList trailers;
    std::atomic<bool> hasTrailers {false}; // `trailers` are set and read from now on
    int64_t receivedAt = 0;                // when receivedAt_ says so
    std::string reason;                    // when reason_ says so
    std::unique_ptr<const FileFacts> fileFacts;
};

MimeRef::~MimeRef()
{
    const uintptr_t bits = bits_.load(std::memory_order_acquire);
    if ((bits & kTag) == kRare) {
        auto* rare = reinterpret_cast<MessageRare*>(bits & ~kTag);
        release(rare->type);
        delete rare;
    } else {
        release(bits);
    }
}

void MimeRef::release(uintptr_t type)
{
    if (type && !(type & kShared))
        delete typeOf(type);
}

const Mime* MimeRef::rareMime(uintptr_t bits)
{
    return typeOf(reinterpret_cast<const MessageRare*>(bits & ~kTag)->type);
}

void MimeRef::reset()
{
    if (MessageRare* rare = rareIfAny()) {
        release(rare->type);
        rare->type = 0;
    } else {
        release(bits_.load(std::memory_order_acquire));
        bits_.store(0, std::memory_order_release);
    }
}

void MimeRef::set(std::optional<Mime> parsed)
{
    reset();
    if (!parsed)
        return;
    uintptr_t type = 0;
    if (const Mime* shared = sharedMime(*parsed))
        type = reinterpret_cast<uintptr_t>(shared) | kShared;
    else
        type = reinterpret_cast<uintptr_t>(new Mime(std::move(*parsed)));
    if (MessageRare* rare = rareIfAny())
        rare->type = type;
    else
        bits_.store(type, std::memory_order_release);
}

MessageRare* MimeRef::rareIfAny() const
{
    const uintptr_t bits = bits_.load(std::memory_order_acquire);
    return (bits & kTag) == kRare ? reinterpret_cast<MessageRare*>(bits & ~kTag) : nullptr;
}

MessageRare& MimeRef::rare()
{
    static_assert(alignof(Mime) > kTag && alignof(MessageRare) > kTag,
                  "the low bits of a type's and of the rare block's address are free");
    uintptr_t bits = bits_.load(std::memory_order_acquire);
    if ((bits & kTag) == kRare)
        return *reinterpret_cast<MessageRare*>(bits & ~kTag);
    auto made = std::make_unique<MessageRare>();
    made->type = bits;
    const uintptr_t tagged = reinterpret_cast<uintptr_t>(made.get()) | kRare;
    if (bits_.compare_exchange_strong(bits, tagged, std::memory_order_acq_rel, std::memory_order_acquire))
        return *made.release();
    // Another thread made it first; the type is its.
    return *reinterpret_cast<MessageRare*>(bits & ~kTag);
}

void Message::setMime(std::optional<Mime> parsed)
{
    mime.set(std::move(parsed));
}

std::optional<std::string_view> Message::header(std::string_view name) const
{
    if (const auto field = headers.find(name))
        return field->value;
    return std::nullopt;
}

std::vector<std::string_view> Message::headerValues(std::string_view name) const
{
    std::vector<std::string_view> out;
    for (const auto h : headers) {
        if (equalsAsciiCaseInsensitive(h.name, name))
            out.emplace_back(h.value);
    }
    return out;
}

namespace {

constexpr uint32_t kSettled = 1u << 31;
static_assert(kLastResourceType <= 0xFF, "a resource type fits in a byte");
constexpr uint32_t kGeneric = 1u << 16;

uint32_t packDetection(const ResourceTypeDetection& d)
{
    return kSettled | (d.detectedIsGeneric ? kGeneric : 0) | (static_cast<uint32_t>(d.guessed) & 0xFF) << 8
           | (static_cast<uint32_t>(d.detected) & 0xFF);
}

ResourceTypeDetection unpackDetection(uint32_t packed)
{
    return ResourceTypeDetection {static_cast<ResourceType>(packed & 0xFF),
                                  static_cast<ResourceType>((packed >> 8) & 0xFF), (packed & kGeneric) != 0};
}

} // namespace

ResourceTypeDetection Message::detection() const
{
    if (const uint32_t settled = detection_.load(std::memory_order_acquire))
        return unpackDetection(settled);
    // Read before the bytes: a body completed after the snapshot must not
    // settle a guess made from fewer bytes.
    const bool complete = body->isComplete();
    // The URL describes what a response carries, not a request's body.
    std::string_view path = uri && kind == Kind::response ? std::string_view(uri->path()) : std::string_view();
    const auto first = body->decoded(kResourceTypeSniffBytes);
    const auto result = detectResourceType(mime ? &*mime : nullptr, path,
                                           {reinterpret_cast<const uint8_t*>(first.bytes.data()), first.bytes.size()});
    // Settled once the sniffed bytes can no longer change.
    if (first.bytes.size() >= kResourceTypeSniffBytes || complete)
        detection_.store(packDetection(result), std::memory_order_release);
    return result;
}

std::optional<std::string> Message::mimeDerivedFileExtension() const
{
    if (!mime)
        return std::nullopt;
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"application/json", "json"},
        {"text/html", "html"},
        {"text/css", "css"},
        {"text/javascript", "js"},
        {"application/javascript", "js"},
        {"application/xml", "xml"},
        {"text/xml", "xml"},
        {"text/plain", "txt"},
        {"text/markdown", "md"},
        {"text/csv", "csv"},
        {"application/pdf", "pdf"},
        {"application/zip", "zip"},
        {"application/gzip", "gz"},
        {"application/wasm", "wasm"},
        {"application/x-ndjson", "jsonl"},
        {"application/jsonl", "jsonl"},
        {"application/msgpack", "msgpack"},
        {"application/x-protobuf", "pb"},
        {"application/protobuf", "pb"},
        {"application/yaml", "yaml"},
        {"application/toml", "toml"},
        {"text/event-stream", "txt"},
        {"image/png", "png"},
        {"image/jpeg", "jpg"},
        {"image/gif", "gif"},
        {"image/webp", "webp"},
        {"image/svg+xml", "svg"},
        {"image/avif", "avif"},
        {"image/x-icon", "ico"},
        {"image/vnd.microsoft.icon", "ico"},
        {"image/bmp", "bmp"},
        {"image/tiff", "tiff"},
        {"audio/mpeg", "mp3"},
        {"audio/ogg", "ogg"},
        {"audio/wav", "wav"},
        {"video/mp4", "mp4"},
        {"video/webm", "webm"},
        {"font/woff", "woff"},
        {"font/woff2", "woff2"},
        {"font/ttf", "ttf"},
        {"font/otf", "otf"},
        {"application/x-www-form-urlencoded", "txt"},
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
    const auto d = body->decoded(1024);
    for (char c : d.bytes) {
        if (isHttpWhitespace(c))
            continue;
        return c == '{' || c == '[';
    }
    return false;
}

MessageAssembler::MessageAssembler(Message::Kind kind, BodyStore& bodies, size_t recordLimit, std::string scheme)
    : kind_(kind), bodies_(bodies), recordLimit_(recordLimit), scheme_(std::move(scheme))
{
}

MessageBodyRef& MessageBodyRef::operator=(std::shared_ptr<MessageBody> body)
{
    if (isShared()) {
        *sharedRef() = std::move(body);
        if (!*sharedRef())
            reset();
        return *this;
    }
    reset();
    if (body)
        bits_ = reinterpret_cast<uintptr_t>(new std::shared_ptr<MessageBody>(std::move(body))) | kShared;
    return *this;
}

void MessageBodyRef::reset()
{
    if (isShared())
        delete sharedRef();
    bits_ = 0;
}

std::shared_ptr<MessageBody> MessageBodyRef::share(const std::shared_ptr<const Message>& owner) const
{
    if (isShared())
        return *sharedRef();
    if (!bits_)
        return nullptr;
    // Held through any other owner, the body would be freed with its own
    // message while still read.
    if (!owner || &owner->body != this)
        throw std::invalid_argument("a message's body can only be shared through its own message");
    return std::shared_ptr<MessageBody>(owner, get());
}

std::shared_ptr<Message> makeMessageWithBody(BodyStore& store, size_t recordLimit, std::string contentEncoding,
                                             std::optional<std::string> charset)
{
    // The body first: it outlives the message that points at it.
    struct Both {
        MessageBody body;
        Message message;

        Both(BodyStore& store, size_t recordLimit, std::string contentEncoding, std::optional<std::string> charset)
            : body(store, recordLimit, std::move(contentEncoding), std::move(charset))
        {
            message.body.setOwn(&body);
        }
    };
    auto both = std::make_shared<Both>(store, recordLimit, std::move(contentEncoding), std::move(charset));
    return std::shared_ptr<Message>(both, &both->message);
}

std::shared_ptr<Message> makeMessageWithoutBody(BodyStore& store)
{
    auto m = std::make_shared<Message>();
    m->body.setOwn(&store.emptyBody());
    return m;
}

// Two a flow, kept for the session: each 16 bytes more would take the
// message's block (with its body or without) to the next malloc size class.
static_assert(sizeof(void*) != 8 || sizeof(Message) == 56);

Message::~Message() = default;

std::optional<int64_t> Message::receivedAt() const
{
    if (receivedAt_ == kNotReceived)
        return std::nullopt;
    if (receivedAt_ == kReceivedAtInRare)
        return rareIfAny()->receivedAt;
    return receivedAt_;
}

void Message::setReceivedAt(std::optional<int64_t> seconds)
{
    if (!seconds) {
        receivedAt_ = kNotReceived;
    } else if (*seconds >= 0 && *seconds < int64_t {kReceivedAtInRare}) {
        receivedAt_ = static_cast<uint32_t>(*seconds);
    } else {
        // Before 1970 or past 2106: read from an archive or a HAR file.
        rare().receivedAt = *seconds;
        receivedAt_ = kReceivedAtInRare;
    }
}

const std::shared_ptr<EventStreamLog>& Message::events() const
{
    static const std::shared_ptr<EventStreamLog> none;
    const MessageRare* rare = rareIfAny();
    return rare ? rare->events : none;
}

void Message::setEvents(std::shared_ptr<EventStreamLog> log)
{
    if (log || rareIfAny())
        rare().events = std::move(log);
}

bool FileFacts::isUtf8Value(size_t index) const
{
    return std::binary_search(utf8Values.begin(), utf8Values.end(), index);
}

bool FileFacts::isUtf8ByteValue(size_t index) const
{
    return std::binary_search(utf8ByteValues.begin(), utf8ByteValues.end(), index);
}

bool headerValueReadsAsUtf8(std::string_view value, const FileFacts* facts, size_t index)
{
    if (facts && facts->isUtf8Value(index))
        return true;
    // A file's other text is kept as the ISO 8859-1 bytes that show it,
    // whatever else those bytes could spell.
    if (facts && !facts->isUtf8ByteValue(index))
        return false;
    return nextNonAscii(value, 0) < value.size() && isValidUtf8(value);
}

std::string headerValueText(std::string_view value, const FileFacts* facts, size_t index)
{
    return headerValueReadsAsUtf8(value, facts, index) ? sanitizedUtf8(value) : latin1ToUtf8(value);
}

const FileFacts* Message::fileFacts() const
{
    const MessageRare* rare = rareIfAny();
    return rare ? rare->fileFacts.get() : nullptr;
}

bool Message::bodyHeldDecoded() const
{
    const FileFacts* facts = fileFacts();
    return facts && facts->bodyDecoded && headers.find("Content-Encoding").has_value();
}

bool Message::bodyLeftOutByFile() const
{
    const FileFacts* facts = fileFacts();
    return facts && facts->bodyLeftOut && body->raw().isTruncated() && body->raw().length() == 0;
}

bool Message::bodyPartlyInFile() const
{
    const FileFacts* facts = fileFacts();
    return facts && facts->bodyLeftOut && body->raw().isTruncated() && body->raw().length() > 0;
}

void Message::setFileFacts(FileFacts facts)
{
    rare().fileFacts = std::make_unique<const FileFacts>(std::move(facts));
}

const HeaderList* Message::trailers() const
{
    const MessageRare* rare = rareIfAny();
    return rare && rare->hasTrailers.load(std::memory_order_acquire) ? &rare->trailers : nullptr;
}

namespace {

// The phrases most responses carry, shared by every message that has one.
constexpr std::string_view kCommonReasons[] = {
    "OK",
    "",
    "Created",
    "Accepted",
    "No Content",
    "Partial Content",
    "Switching Protocols",
    "Moved Permanently",
    "Found",
    "See Other",
    "Not Modified",
    "Temporary Redirect",
    "Permanent Redirect",
    "Bad Request",
    "Unauthorized",
    "Forbidden",
    "Not Found",
    "Method Not Allowed",
    "Conflict",
    "Gone",
    "Too Many Requests",
    "Internal Server Error",
    "Bad Gateway",
    "Service Unavailable",
    "Gateway Timeout",
    "Continue",
    "Connection established",
    "Connection Established",
};
static_assert(std::size(kCommonReasons) < UINT8_MAX); // numbered from 1, below the own phrase's mark

} // namespace

std::optional<std::string_view> Message::reason() const
{
    if (reason_ == 0)
        return std::nullopt;
    if (reason_ == kOwnReason)
        return std::string_view(rareIfAny()->reason);
    return kCommonReasons[reason_ - 1];
}

void Message::setReason(std::optional<std::string> reason)
{
    if (reason_ == kOwnReason)
        rare().reason.clear();
    reason_ = 0;
    if (!reason)
        return;
    for (size_t i = 0; i < std::size(kCommonReasons); ++i) {
        if (kCommonReasons[i] == *reason) {
            reason_ = static_cast<uint8_t>(i + 1);
            return;
        }
    }
    rare().reason = std::move(*reason);
    reason_ = kOwnReason;
}

void Message::setTrailers(const std::vector<HeaderField>& fields)
{
    if (fields.empty() || trailers())
        return;
    MessageRare& r = rare();
    r.trailers = HeaderList(fields);
    r.hasTrailers.store(true, std::memory_order_release);
}

void MessageAssembler::onTrailers(std::vector<HeaderField>&& trailers)
{
    if (message_)
        message_->setTrailers(trailers);
}

MessageAssembler::~MessageAssembler()
{
    if (message_ && message_->events())
        message_->events()->finish();
}

std::shared_ptr<Message> MessageAssembler::makeMessage(Message::Kind kind, uint8_t versionMinor,
                                                       const std::vector<HeaderField>& headers, bool bodiless)
{
    // Type and coding read the same from either form of the head.
    const std::vector<HeaderField>& recorded = recordedFields_ ? *recordedFields_ : headers;
    // A head has one Content-Type at most, nearly always: those are read
    // without a list of their own.
    std::array<std::string_view, 2> fewTypes;
    size_t typeCount = 0;
    std::vector<std::string_view> manyTypes;
    std::string encoding;
    for (const auto& field : recorded) {
        if (equalsAsciiCaseInsensitive(field.name, "Content-Type")) {
            if (typeCount < fewTypes.size()) {
                fewTypes[typeCount] = field.value;
            } else {
                if (manyTypes.empty())
                    manyTypes.assign(fewTypes.begin(), fewTypes.end());
                manyTypes.emplace_back(field.value);
            }
            ++typeCount;
        } else if (equalsAsciiCaseInsensitive(field.name, "Content-Encoding")) {
            if (!encoding.empty())
                encoding += ", ";
            encoding += field.value;
        }
    }
    std::optional<Mime> mime = Mime::extract(manyTypes.empty()
                                                 ? std::span<const std::string_view>(fewTypes.data(), typeCount)
                                                 : std::span<const std::string_view>(manyTypes));
    std::optional<std::string> charset;
    if (mime && mime->charset())
        charset = *mime->charset();
    // A coding or a charset is read from the body: a message that declares
    // either keeps a body of its own to say it.
    auto m = bodiless && encoding.empty() && !charset
                 ? makeMessageWithoutBody(bodies_)
                 : makeMessageWithBody(bodies_, recordLimit_, std::move(encoding), std::move(charset));
    m->kind = kind;
    m->version = recordedFields_ ? recordedVersion_ : (versionMinor == 0 ? HttpVersion::http10 : HttpVersion::http11);
    m->headers = HeaderList(recorded);
    m->setMime(std::move(mime));
    m->setReceivedAt(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    return m;
}

void MessageAssembler::onRequestHead(RequestHead&& head)
{
    onRequestHead(static_cast<const RequestHead&>(head));
}

void MessageAssembler::onRequestHead(const RequestHead& head)
{
    complete_ = false;
    sized_ = false;
    bodyLength_ = head.bodyLength;
    // No body follows an HTTP/1 request framed without one (neither
    // Content-Length nor Transfer-Encoding, or a length of 0), nor a stream
    // that ended with its head.
    const bool bodiless = recordedFields_
                              ? recordedEnded_
                              : head.bodyLength.value_or(0) == 0 && !findHeader(head.headers, "Transfer-Encoding");
    auto m = makeMessage(Message::Kind::request, head.versionMinor, head.headers, bodiless);
    m->setWebSocketHandshake(isWebSocketUpgradeRequest(head));
    m->method = head.method;
    Uri::RequestContext context;
    context.method = m->method;
    // The head's own Host: a recorded HTTP/2 head has :authority instead,
    // which made it.
    if (const HeaderField* host = findHeader(head.headers, "Host"))
        context.host = host->value;
    context.scheme = scheme_;
    m->uri = Uri::fromRequestTarget(head.target, context);
    message_ = std::move(m);
}

void MessageAssembler::onResponseHead(ResponseHead&& head)
{
    onResponseHead(static_cast<const ResponseHead&>(head));
}

void MessageAssembler::onResponseHead(const ResponseHead& head)
{
    complete_ = false;
    sized_ = false;
    bodyLength_ = head.bodyLength;
    if (message_ && message_->events())
        message_->events()->finish();
    auto m = makeMessage(Message::Kind::response, head.versionMinor, head.headers);
    m->status = head.status;
    m->setReason(head.reason);
    if (m->mime && m->mime->essence() == "text/event-stream")
        m->setEvents(std::make_shared<EventStreamLog>(recordLimit_, m->body->contentEncoding()));
    m->setWebSocketHandshake(isWebSocketUpgradeResponse(head));
    if (request_)
        m->uri = request_->uri;
    message_ = std::move(m);
}

void MessageAssembler::onBodyData(std::span<const uint8_t> data)
{
    // Bytes for a message said to have none (a stream's data after its
    // end, refused by the stream's peer): the shared empty body must stay
    // empty, and the message is read elsewhere already, so it gets no other.
    if (!message_ || message_->body.get() == &bodies_.emptyBody())
        return;
    if (!sized_) {
        // Sized once the body really comes (a HEAD answer has a length and
        // no body), by the length the parser frames it with (a Content-Length
        // beside chunked sizes nothing): copied once, not grown by doubling.
        sized_ = true;
        if (bodyLength_)
            message_->body->raw().reserve(*bodyLength_);
    }
    message_->body->raw().append(data);
    if (message_->events()) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        message_->events()->feed(data, static_cast<uint64_t>(now.count()));
    }
}

void MessageAssembler::onMessageComplete()
{
    complete_ = true;
    if (message_) {
        if (message_->events())
            message_->events()->finish();
        message_->body->markComplete();
    }
}

void MessageAssembler::onError(const ParseError& error)
{
    error_ = error;
    if (message_) {
        if (message_->events())
            message_->events()->finish();
        message_->body->markComplete();
    }
}

} // namespace ostra::http
