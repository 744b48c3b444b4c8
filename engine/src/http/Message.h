#pragma once

#include "http/BodyBuffer.h"
#include "http/EventStream.h"
#include "http/HeaderList.h"
#include "http/MethodText.h"
#include "http/Http1Parser.h"
#include "mime/Mime.h"
#include "mime/ResourceType.h"
#include "mime/ResourceTypeDetection.h"
#include "url/Uri.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostra::http {

// Engine values of HTTP versions.
enum class HttpVersion : uint8_t { http10 = 0, http11 = 1, http2 = 2, http3 = 3 };

// The body of one message: the bytes as received (after de-chunking, still
// content-encoded), appended by a worker while others read, and the views
// derived from them, decoded on demand and kept while the bytes stay the same.
class MessageBody {
public:
    // Body texts longer than this are cut for display (the flag "trimmed").
    static constexpr size_t kStringSoftLimitBytes = 16 * 1024 * 1024;
    // The lowest record limit the engine accepts; 0 stands for no limit.
    static constexpr size_t kRecordLimitMinBytes = 64 * 1024;
    // Content decoding never produces more than this.
    static constexpr size_t kDecodedLimitBytes = 256 * 1024 * 1024;
    // The limit in force: kDecodedLimitBytes, lower in tests that check what
    // happens past it without decoding hundreds of megabytes.
    static size_t decodedLimitBytes();
    static void setDecodedLimitBytesForTesting(size_t bytes);

    // The bytes count in `store`, which must outlive the body.
    MessageBody(BodyStore& store, size_t recordLimit, std::string contentEncoding, std::optional<std::string> charset);
    ~MessageBody();
    MessageBody(const MessageBody&) = delete;
    MessageBody& operator=(const MessageBody&) = delete;

    BodyBuffer& raw() { return raw_; }
    const BodyBuffer& raw() const { return raw_; }
    // Empty for identity.
    const std::string& contentEncoding() const;
    const std::optional<std::string>& charset() const;

    // The engine saw the message end (or gave up on it). Read first: the
    // store's empty body, complete from the start, is shared by messages on
    // every thread.
    void markComplete()
    {
        if (!raw_.isComplete())
            raw_.markComplete();
    }
    bool isComplete() const { return raw_.isComplete(); }

    // Content-decoded bytes: a view kept alive by `keeper`.
    struct Decoded {
        std::shared_ptr<const void> keeper;
        std::string_view bytes;
        bool truncated = false; // decoding hit its limit, or the record limit cut the body
        bool failed = false;    // the coding was invalid: `bytes` are the bytes as received
        bool capped = false;    // decoding stopped at decodedLimitBytes() with more to come
    };
    // At most `limit` content-decoded bytes of what was recorded so far. An
    // identity body is its own storage (no copy); a coded body is decoded
    // only as far as needed, and decoded whole once, then kept while it does
    // not grow.
    Decoded decoded(size_t limit = kDecodedLimitBytes) const;
    // The whole body for a reader that passes once over many bodies (an
    // export): an identity body whatever its size, a coded one decoded up to
    // decodedLimitBytes(). The kept decoding is used when there is one, but
    // a new one is not kept, so such a pass holds one decoded body at a time.
    Decoded decodedOnce() const;

    // Text for display and copying: decoded, converted to UTF-8 from the
    // declared charset (or a byte-order mark), invalid bytes replaced, cut at
    // a character boundary. Nothing when the body does not look like text.
    struct Text {
        std::shared_ptr<const std::string> utf8;
        bool trimmed = false;
    };
    std::optional<Text> text(size_t maxBytes = kStringSoftLimitBytes) const;
    // The same text for a reader that only reads it (a search): a body that
    // is valid UTF-8 already (most are) is handed out in place, kept alive
    // by `keeper`, rather than copied.
    struct TextView {
        std::shared_ptr<const void> keeper;
        std::string_view utf8;
        bool trimmed = false;
    };
    std::optional<TextView> textView(size_t maxBytes = kStringSoftLimitBytes) const;

private:
    Decoded decode(size_t limit, bool keep) const;

    BodyBuffer raw_;

    // The kept decoding of a coded body, made when such a body is first
    // decoded: identity bodies (most) never need it.
    struct DecodedCache {
        std::mutex mutex;
        size_t fromLength = SIZE_MAX;
        std::shared_ptr<const std::string> bytes;
        bool truncated = false;
        bool failed = false;
    };
    // The coding and the charset, made when either is present: most bodies
    // have neither, and a session keeps two bodies a flow. Only a coded
    // body is ever decoded, so its kept decoding hangs here too.
    struct Coding {
        Coding(std::string encoding, std::optional<std::string> charsetName)
            : contentEncoding(std::move(encoding)), charset(std::move(charsetName))
        {
        }
        ~Coding() { delete cache.load(std::memory_order_acquire); }
        Coding(const Coding&) = delete;
        Coding& operator=(const Coding&) = delete;

        const std::string contentEncoding;
        const std::optional<std::string> charset;
        mutable std::atomic<DecodedCache*> cache {nullptr};
    };
    // Only for a body with a coding.
    DecodedCache& cache() const;
    std::unique_ptr<const Coding> coding_;
};

struct Message;
struct MessageRare;

// What a file (a HAR) said of a message that its bytes do not, kept so that
// an export says it again as the file had it. Messages from the wire have
// none.
struct FileFacts {
    // The header values are the file's text: each kept as its ISO 8859-1
    // bytes (shown as written), but for the fields listed here (ascending
    // indexes), whose text goes beyond U+00FF and is kept as UTF-8.
    std::vector<uint32_t> utf8Values;
    // Values a capture received as UTF-8 bytes, which our own file wrote as
    // the text they spell and marked so (ascending indexes): kept as those
    // bytes, shown a character a byte as the capture showed them, and
    // written back marked again.
    std::vector<uint32_t> utf8ByteValues;
    // The body is kept content-decoded, whatever Content-Encoding says.
    bool bodyDecoded = false;
    // The file did not hold the whole body: none of it (a HAR without its
    // text, or our own export skipping it for its size) or only part (a
    // text shorter than the size the file gives), which the bytes held tell
    // apart. What is missing was left out by the file, not cut by the body
    // record limit.
    bool bodyLeftOut = false;
    // The file's transfer figures, each 0 or more; none where it did not
    // know one (-1, missing).
    std::optional<int64_t> headersSize;
    std::optional<int64_t> bodySize;
    std::optional<int64_t> contentSize; // responses
    std::optional<int64_t> compression; // responses
    // A response's content type as the file gave it (HAR's
    // `content.mimeType`), written back so: the body's type where the head
    // names none, never a header of its own.
    std::optional<std::string> mimeType;

    bool isUtf8Value(size_t index) const;
    bool isUtf8ByteValue(size_t index) const;
    bool operator==(const FileFacts&) const = default;
};

// The text of header value `index` (a message's field, with the message's
// file facts; none for one from the wire): what the Headers show, the
// filters and session search match and a HAR export writes. Bytes that are
// UTF-8 beyond ASCII read as the text they spell, as browsers show them;
// any other bytes a character each (ISO 8859-1); a file's text as the file
// gave it. Whether the value reads as UTF-8, and the text itself.
bool headerValueReadsAsUtf8(std::string_view value, const FileFacts* facts, size_t index);
std::string headerValueText(std::string_view value, const FileFacts* facts, size_t index);

// A message's MIME type: one of the process's shared ones (the few types
// most messages carry), or one of its own. A session keeps two messages a
// flow; a block for "text/plain" in each would be 48 bytes. The same word
// leads to what few messages have (MessageRare, made when first needed,
// which then holds the type): a word for both instead of one each.
class MimeRef {
public:
    MimeRef() = default;
    ~MimeRef();
    MimeRef(const MimeRef&) = delete;
    MimeRef& operator=(const MimeRef&) = delete;

    const Mime* get() const
    {
        const uintptr_t bits = bits_.load(std::memory_order_acquire);
        return (bits & kTag) == kRare ? rareMime(bits) : typeOf(bits);
    }
    const Mime* operator->() const { return get(); }
    const Mime& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }

    // The shared form of `parsed` when there is one, a copy of its own if
    // not. While the message is made, before others read it.
    void set(std::optional<Mime> parsed);
    void reset();

private:
    friend struct Message;
    static constexpr uintptr_t kShared = 1; // a shared type
    static constexpr uintptr_t kRare = 2;   // the rare block, holding the type
    static constexpr uintptr_t kTag = 3;
    static const Mime* typeOf(uintptr_t type) { return reinterpret_cast<const Mime*>(type & ~kTag); }
    static const Mime* rareMime(uintptr_t bits);
    static void release(uintptr_t type);

    // Made by whichever thread first needs it: trailers come while others
    // read.
    MessageRare* rareIfAny() const;
    MessageRare& rare();

    std::atomic<uintptr_t> bits_ {0};
};

// A message's body: its own, made in the message's block (one allocation
// for both), the store's empty one (a request known to have no body), or
// another message's, shared (a rewritten message keeps the bytes of the one
// it replaced). A message cannot count a reference to its own body (it
// would keep itself alive), so a reader that keeps the body beyond the
// message takes share(). One word: the own or empty body's address, or
// (low bit set) a reference of its own to a shared one, which only
// rewritten messages have.
class MessageBodyRef {
public:
    MessageBodyRef() = default;
    ~MessageBodyRef() { reset(); }
    MessageBodyRef(const MessageBodyRef&) = delete;
    MessageBodyRef& operator=(const MessageBodyRef&) = delete;
    // A body that lives on its own, or one that share() handed out.
    MessageBodyRef& operator=(std::shared_ptr<MessageBody> body);

    MessageBody* get() const { return isShared() ? sharedRef()->get() : reinterpret_cast<MessageBody*>(bits_); }
    MessageBody* operator->() const { return get(); }
    MessageBody& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

    // The body, held for as long as the caller keeps it; `owner` is the
    // message this belongs to.
    std::shared_ptr<MessageBody> share(const std::shared_ptr<const Message>& owner) const;

private:
    friend std::shared_ptr<Message> makeMessageWithBody(BodyStore&, size_t, std::string, std::optional<std::string>);
    friend std::shared_ptr<Message> makeMessageWithoutBody(BodyStore&);
    static constexpr uintptr_t kShared = 1;
    bool isShared() const { return (bits_ & kShared) != 0; }
    std::shared_ptr<MessageBody>* sharedRef() const
    {
        return reinterpret_cast<std::shared_ptr<MessageBody>*>(bits_ & ~kShared);
    }
    // Not counted: the message's block, or the store, holds it.
    void setOwn(MessageBody* body)
    {
        reset();
        bits_ = reinterpret_cast<uintptr_t>(body);
    }
    void reset();

    uintptr_t bits_ = 0;
};

// One HTTP message as the engine captured it. The head is fixed when the
// message is made; the body grows; the user's resource-type override and the
// content mapping may change at any time.
struct Message {
    enum class Kind : uint8_t { request, response };

    // The small fields first, in one word: a session keeps two messages a
    // flow, and 56 bytes rather than 72 put a message's block (with or
    // without its body) in the next malloc size class down.
    Kind kind = Kind::request;

private:
    // A bit each: the WebSocket handshake, set while the message is made;
    // for requests, sent on to an HTTP/2 server, set when the proxy has
    // its server (while others read).
    std::atomic<uint8_t> traits_ {0};
    static constexpr uint8_t kWebSocketHandshake = 1;
    static constexpr uint8_t kSentToHttp2Server = 2;
    void setTrait(uint8_t trait, bool on)
    {
        if (on)
            traits_.fetch_or(trait, std::memory_order_relaxed);
        else
            traits_.fetch_and(static_cast<uint8_t>(~trait), std::memory_order_relaxed);
    }

public:
    bool isWebSocketHandshake() const { return (traits_.load(std::memory_order_relaxed) & kWebSocketHandshake) != 0; }
    void setWebSocketHandshake(bool handshake) { setTrait(kWebSocketHandshake, handshake); }
    // Requests: the proxy sent it on to an HTTP/2 server, which it gives
    // "te: trailers" whatever the client's TE said.
    bool wasSentToHttp2Server() const { return (traits_.load(std::memory_order_relaxed) & kSentToHttp2Server) != 0; }
    void setSentToHttp2Server(bool sent) { setTrait(kSentToHttp2Server, sent); }

    uint16_t status = 0; // responses
    HttpVersion version = HttpVersion::http11;

private:
    // The reason phrase, in the word of the fields above: none, one of the
    // common phrases (from 1), or kOwnReason, a text of its own in the
    // rare block. A session keeps two messages a flow; a pointer in each
    // would take their blocks to the next malloc size class.
    uint8_t reason_ = 0;
    static constexpr uint8_t kOwnReason = UINT8_MAX;

public:
    // Resource-type engine values (22 of them: a byte holds them), in the
    // small fields' word.
    std::atomic<uint8_t> userOverride {0};   // 0 for none
    std::atomic<uint8_t> contentMapping {0}; // set by the rules' content mapping

    HeaderList headers; // wire order, raw bytes
    MessageBodyRef body;
    // From Content-Type; held apart, as most requests have none. Its word
    // also leads to the rare block (see MimeRef).
    MimeRef mime;
    void setMime(std::optional<Mime> parsed);
    // Seconds since 1970, for cookies' Max-Age.
    std::optional<int64_t> receivedAt() const;
    void setReceivedAt(std::optional<int64_t> seconds);
    // The parsed events of a text/event-stream response; null otherwise.
    // Set while the message is made, before others read it.
    const std::shared_ptr<EventStreamLog>& events() const;
    void setEvents(std::shared_ptr<EventStreamLog> log);
    // What the file it was read from said of it; null for a message from
    // the wire. Set while the message is made, before others read it.
    const FileFacts* fileFacts() const;
    void setFileFacts(FileFacts facts);
    // Whether the body is held decoded under a Content-Encoding its head
    // names: an imported file gave it so. Its bytes are not what that head's
    // Content-Length counts.
    bool bodyHeldDecoded() const;
    // Whether the body is not whole because the file it was imported from
    // did not hold it (rather than because the record limit cut it): none of
    // it, or only part of it.
    bool bodyLeftOutByFile() const;
    bool bodyPartlyInFile() const;

    // Requests.
    MethodText method;
    OptionalUri uri; // shared with the response that answers it

    // Responses (and `status` above): the reason phrase, none when the
    // message was made or read back without one.
    std::optional<std::string_view> reason() const;
    void setReason(std::optional<std::string> reason);

    Message() = default;
    ~Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // The trailer fields that followed the body (chunked, HTTP/2), in wire
    // order; null until the body ended, and when it had none. Set once, by
    // the worker that reads the message, while others read.
    const HeaderList* trailers() const;
    void setTrailers(const std::vector<HeaderField>& fields);

    // The first value of a header, matched case-insensitively (a view into
    // `headers`).
    std::optional<std::string_view> header(std::string_view name) const;
    std::vector<std::string_view> headerValues(std::string_view name) const;

    // What the content says it is: from the Content-Type, the URL's path
    // extension and the first bytes; settled once the body has enough bytes
    // to sniff or is complete.
    ResourceTypeDetection detection() const;

    // The file extension that the MIME type implies, without a dot.
    std::optional<std::string> mimeDerivedFileExtension() const;
    bool hasJsonLikeContent() const;

private:
    // What few messages have (an event stream, trailers, a reception time
    // that 32 bits do not hold, a reason phrase of its own), made when
    // first set, behind the MIME type's word.
    MessageRare& rare() { return mime.rare(); }
    const MessageRare* rareIfAny() const { return mime.rareIfAny(); }

    // The settled detection, packed (0 while unsettled): a lock per message
    // would cost more than working it out twice now and then.
    mutable std::atomic<uint32_t> detection_ {0};
    // Seconds since 1970 up to 2106, or one of these two.
    static constexpr uint32_t kNotReceived = UINT32_MAX;
    static constexpr uint32_t kReceivedAtInRare = UINT32_MAX - 1;
    uint32_t receivedAt_ = kNotReceived;
};

// A message with an empty body of its own, both in one block: a session
// keeps two a flow, and a block less each saves its count, its header and
// a malloc call.
std::shared_ptr<Message> makeMessageWithBody(BodyStore& store, size_t recordLimit, std::string contentEncoding,
                                             std::optional<std::string> charset);
// A message that will never have body bytes (a GET): it points at the
// store's empty body, which readers see as any complete empty body, and
// its block is the message's alone.
std::shared_ptr<Message> makeMessageWithoutBody(BodyStore& store);

// Builds messages from parser events: the proxy's connections and the tests
// feed raw bytes through an Http1Parser into one of these.
class MessageAssembler : public Http1Parser::Sink {
public:
    // The bodies count in `bodies`.
    MessageAssembler(Message::Kind kind, BodyStore& bodies, size_t recordLimit, std::string scheme = "http");
    // An event stream cut off without its end stops being parsed here.
    ~MessageAssembler() override;

    // For responses: the request they answer (framing and URL context).
    void setRequest(std::shared_ptr<const Message> request) { request_ = std::move(request); }
    // Heads from now on are recorded with `fields` as their header fields
    // and as `version` (an HTTP/2 peer's head as it sent it, read when each
    // head comes), framed and typed by their own; null: as they are.
    // `endedStream`: the stream ended with those fields, so no body follows.
    // A stream's body is fed whatever its head says, so a request recorded
    // this way has a body of its own unless the stream said it ended.
    void recordFieldsOf(const std::vector<HeaderField>* fields, HttpVersion version = HttpVersion::http2,
                        bool endedStream = false)
    {
        recordedFields_ = fields;
        recordedVersion_ = version;
        recordedEnded_ = endedStream;
    }

    void onRequestHead(RequestHead&& head) override;
    void onResponseHead(ResponseHead&& head) override;
    // The same for a head the caller keeps: read, not taken.
    void onRequestHead(const RequestHead& head);
    void onResponseHead(const ResponseHead& head);
    void onBodyData(std::span<const uint8_t> data) override;
    void onTrailers(std::vector<HeaderField>&& trailers) override;
    void onMessageComplete() override;
    void onError(const ParseError& error) override;

    // The message whose head was parsed last (null before a head).
    const std::shared_ptr<Message>& message() const { return message_; }
    const std::optional<ParseError>& error() const { return error_; }
    bool isComplete() const { return complete_; }

private:
    std::shared_ptr<Message> makeMessage(Message::Kind kind, uint8_t versionMinor,
                                         const std::vector<HeaderField>& headers, bool bodiless = false);

    Message::Kind kind_;
    BodyStore& bodies_;
    size_t recordLimit_;
    std::string scheme_;
    std::shared_ptr<const Message> request_;
    std::shared_ptr<Message> message_;
    const std::vector<HeaderField>* recordedFields_ = nullptr;
    HttpVersion recordedVersion_ = HttpVersion::http2;
    bool recordedEnded_ = false;
    std::optional<ParseError> error_;
    bool complete_ = false;
    bool sized_ = false;                 // the body's storage was sized from Content-Length
    std::optional<uint64_t> bodyLength_; // the head's framing length
};

// The body record limit of new messages (0: no limit).
size_t bodyRecordLimit();
void setBodyRecordLimit(size_t bytes);

} // namespace ostra::http

struct ostra_message {
    std::shared_ptr<ostra::http::Message> message;
};

struct ostra_msg_body {
    std::shared_ptr<ostra::http::MessageBody> body;
};
