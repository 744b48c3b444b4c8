#include "har/HarReader.h"

#include "ffi/Boundary.h"
#include "har/HarFormat.h"
#include "har/HarWriter.h"
#include "http/MessageFactory.h"
#include "mime/ResourceType.h"
#include "text/Ascii.h"
#include "text/Hex.h"
#include "text/StringOrder.h"
#include "text/Trim.h"
#include "text/Utf8.h"
#include "url/PercentEncoding.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace ostra::har {

namespace {

using Json = nlohmann::json;
using flow::FlowRecord;
using http::HeaderField;
using http::Message;

// ---- Bytes in ----------------------------------------------------------------

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `max` bytes; 0 at the end.
    virtual size_t read(char* into, size_t max) = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    size_t read(char* into, size_t max) override
    {
        const size_t n = std::min(max, bytes_.size());
        std::memcpy(into, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return n;
    }

private:
    std::string_view bytes_;
};

class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw EngineFailure("Could not open \"" + path + "\": " + std::strerror(errno));
    }
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    size_t read(char* into, size_t max) override
    {
        for (;;) {
            const ssize_t n = ::read(fd_, into, max);
            if (n >= 0)
                return static_cast<size_t>(n);
            if (errno != EINTR)
                throw EngineFailure(std::string("Could not read the file: ") + std::strerror(errno));
        }
    }

private:
    int fd_ = -1;
};

// The document as the JSON parser reads it, mended where tools write what
// JSON does not allow inside strings: bytes that are not UTF-8 become
// U+FFFD (the browsers' rule), a lone surrogate escape becomes \uFFFD, a raw
// control character its escape.
class MendedInput {
public:
    using char_type = char;

    explicit MendedInput(ByteSource& source) : source_(&source) {}

    std::char_traits<char>::int_type get_character()
    {
        if (queuePos_ < queue_.size())
            return std::char_traits<char>::to_int_type(queue_[queuePos_++]);
        if (!ensure(1))
            return std::char_traits<char>::eof();
        const char c = out_[pos_++];
        if (!inString_) {
            inString_ = c == '"';
            return std::char_traits<char>::to_int_type(c);
        }
        if (c == '"') {
            inString_ = false;
            return std::char_traits<char>::to_int_type(c);
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            std::string escape = "u00";
            appendHexByte(escape, static_cast<unsigned char>(c), HexCase::lower);
            setQueue(escape);
            return '\\';
        }
        if (c != '\\' || !ensure(1))
            return std::char_traits<char>::to_int_type(c);
        if (out_[pos_] != 'u') {
            setQueue(std::string(1, out_[pos_++]));
            return '\\';
        }
        if (!ensure(5) || !hex4(pos_ + 1))
            return '\\'; // the parser reports the broken escape
        const unsigned unit = value4(pos_ + 1);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (ensure(11) && out_[pos_ + 5] == '\\' && out_[pos_ + 6] == 'u' && hex4(pos_ + 7)) {
                const unsigned low = value4(pos_ + 7);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    setQueue(out_.substr(pos_, 11));
                    pos_ += 11;
                    return '\\';
                }
            }
            setQueue("uFFFD");
            pos_ += 5;
            return '\\';
        }
        setQueue(unit >= 0xDC00 && unit <= 0xDFFF ? std::string("uFFFD") : out_.substr(pos_, 5));
        pos_ += 5;
        return '\\';
    }

private:
    static constexpr size_t kChunk = 256 * 1024;

    void setQueue(std::string text)
    {
        queue_ = std::move(text);
        queuePos_ = 0;
    }
    bool hex4(size_t at) const
    {
        return isHexDigit(out_[at]) && isHexDigit(out_[at + 1]) && isHexDigit(out_[at + 2]) && isHexDigit(out_[at + 3]);
    }
    unsigned value4(size_t at) const { return hexNumber(std::string_view(out_).substr(at, 4)); }

    // At least `n` bytes ahead, unless the document ends first.
    bool ensure(size_t n)
    {
        while (out_.size() - pos_ < n && !ended_)
            refill();
        return out_.size() - pos_ >= n;
    }

    void refill()
    {
        if (pos_ > 0) {
            out_.erase(0, pos_);
            pos_ = 0;
        }
        const size_t held = tail_.size();
        tail_.resize(held + kChunk);
        const size_t n = source_->read(tail_.data() + held, kChunk);
        tail_.resize(held + n);
        if (n == 0)
            ended_ = true;
        const std::string_view bytes = tail_;
        size_t at = 0;
        while (at < bytes.size()) {
            const size_t start = at;
            while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80)
                ++at;
            out_.append(bytes.substr(start, at - start));
            if (at == bytes.size())
                break;
            const Utf8Step step = utf8Step(bytes, at);
            if (step.valid) {
                out_.append(bytes.substr(at, step.length));
            } else if (step.cutAtEnd && !ended_) {
                break; // the rest of the character comes with the next read
            } else {
                appendCodePoint(kReplacementCharacter, out_);
            }
            at += step.length;
        }
        tail_.erase(0, at);
    }

    ByteSource* source_;
    std::string tail_; // read, not yet mended (a character cut by the read)
    std::string out_;
    size_t pos_ = 0;
    bool ended_ = false;
    bool inString_ = false;
    std::string queue_;
    size_t queuePos_ = 0;
};

// ---- Reading one entry ---------------------------------------------------------

const Json* member(const Json* object, const char* key)
{
    if (!object || !object->is_object())
        return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

std::optional<std::string> text(const Json* value)
{
    if (value && value->is_string())
        return value->get<std::string>();
    return std::nullopt;
}

std::optional<double> number(const Json* value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    const double v = value->get<double>();
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int64_t> integer(const Json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<int64_t>();
    if (value->is_number_unsigned()) {
        const auto v = value->get<uint64_t>();
        return v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::nullopt
                                                                              : std::optional<int64_t>(int64_t(v));
    }
    if (auto v = number(value); v && std::fabs(*v) < 9.2e18)
        return static_cast<int64_t>(*v);
    return std::nullopt;
}

constexpr int64_t kLargestSize = std::numeric_limits<int64_t>::max();

// A size the file knows: nothing when it is missing, unreadable or
// negative (HAR's -1, "unknown"); one too large for 64 bits is the largest
// there is, so that sums of sizes can saturate rather than overflow.
std::optional<int64_t> knownSize(const Json* value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    if (value->is_number_unsigned())
        return static_cast<int64_t>(std::min<uint64_t>(value->get<uint64_t>(), kLargestSize));
    if (value->is_number_integer())
        return value->get<int64_t>() >= 0 ? std::optional<int64_t>(value->get<int64_t>()) : std::nullopt;
    const double v = value->get<double>();
    if (std::isnan(v) || v < 0)
        return std::nullopt;
    return v >= 9.2e18 ? kLargestSize : static_cast<int64_t>(v);
}

// A byte count; nothing, a negative or an unreadable value counts 0.
int64_t count(const Json* value)
{
    return knownSize(value).value_or(0);
}

int64_t saturatingSum(int64_t a, int64_t b)
{
    return a > kLargestSize - b ? kLargestSize : a + b;
}

// Bytes received but not recorded, so that with the recorded ones they
// still make a size.
uint64_t unrecordedWithin(int64_t unrecorded, const std::string& recorded)
{
    return static_cast<uint64_t>(std::min(unrecorded, kLargestSize - static_cast<int64_t>(recorded.size())));
}

// A time mark in nanoseconds after the request's start: -1 (not taken) or
// at most about 30 years, so sums of marks cannot overflow.
int64_t mark(const Json* value)
{
    constexpr int64_t kLatest = 1'000'000'000'000'000'000;
    const auto v = integer(value);
    return !v || *v < 0 ? -1 : std::min(*v, kLatest);
}

// Seconds since 1970 as cookies read them, within what a cookie date names.
std::optional<int64_t> receptionTime(const Json* value)
{
    const auto v = integer(value);
    if (!v)
        return std::nullopt;
    return std::clamp<int64_t>(*v, 0, 253402300799);
}

uint32_t resourceType(const Json* value)
{
    const auto v = integer(value);
    return v && *v > 0 && *v <= int64_t {kLastResourceType} ? static_cast<uint32_t>(*v) : 0;
}

bool flag(const Json* value, bool fallback = false)
{
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// Milliseconds (HAR's unit) to nanoseconds; negative, unknown or absurd
// values count nothing.
int64_t millisToNanos(std::optional<double> ms)
{
    if (!ms || *ms <= 0 || *ms > 1e12)
        return 0;
    return static_cast<int64_t>(std::llround(*ms * 1e6));
}

http::HttpVersion parseVersion(const std::optional<std::string>& value)
{
    const std::string v = asciiLower(value.value_or(""));
    if (v.find("1.0") != std::string::npos)
        return http::HttpVersion::http10;
    if (v == "h2" || v.find("/2") != std::string::npos)
        return http::HttpVersion::http2;
    if (v == "h3" || v.find("/3") != std::string::npos)
        return http::HttpVersion::http3;
    return http::HttpVersion::http11;
}

bool isHttpToken(std::string_view text)
{
    static constexpr std::string_view kSeparators = "\"(),/:;<=>?@[\\]{} \t";
    if (text.empty())
        return false;
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7F || kSeparators.find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    }
    return true;
}

// Header fields in their order, as a parser would have let them through: a
// name that is not a token is no field (HTTP/2 pseudo-fields such as
// ":authority" are kept for a message of HTTP/2 or later, as recorded), and
// line breaks or NUL in a value become spaces, so a repeat of the request
// cannot smuggle fields. `marked` lists indexes of the file's list (our own
// files' marks); `markedFields` gets the indexes of the fields they became.
std::vector<HeaderField> readHeaders(const Json* list, http::HttpVersion version, const Json* marked = nullptr,
                                     std::vector<uint32_t>* markedFields = nullptr)
{
    const bool pseudoFields = version >= http::HttpVersion::http2;
    std::vector<size_t> marks;
    if (marked && marked->is_array()) {
        for (const auto& index : *marked) {
            if (index.is_number_unsigned())
                marks.push_back(index.get<size_t>());
        }
        std::sort(marks.begin(), marks.end());
    }
    std::vector<HeaderField> out;
    if (!list || !list->is_array())
        return out;
    for (size_t at = 0; at < list->size(); ++at) {
        const Json& item = (*list)[at];
        auto name = text(member(&item, "name"));
        const bool pseudo = pseudoFields && name && name->size() > 1 && name->front() == ':'
                            && isHttpToken(std::string_view(*name).substr(1));
        if (!name || !(pseudo || isHttpToken(*name)))
            continue;
        std::string value;
        if (auto v = text(member(&item, "value")))
            value = std::move(*v);
        else if (const Json* raw = member(&item, "value"); raw && raw->is_number())
            value = raw->dump();
        for (char& ch : value) {
            if (ch == '\r' || ch == '\n' || ch == '\0')
                ch = ' ';
        }
        if (markedFields && std::binary_search(marks.begin(), marks.end(), at))
            markedFields->push_back(static_cast<uint32_t>(out.size()));
        out.push_back(HeaderField {std::move(*name), std::move(value)});
    }
    return out;
}

bool hasHeader(const std::vector<HeaderField>& fields, std::string_view name)
{
    for (const auto& f : fields) {
        if (equalsAsciiCaseInsensitive(f.name, name))
            return true;
    }
    return false;
}

// Header values as the file wrote them: its text kept as the ISO 8859-1
// bytes that show it; text beyond U+00FF (which no such byte string shows)
// stays UTF-8, and `facts` (where given) lists those fields. Our own files
// say which values they wrote from UTF-8 bytes as received (`utf8Bytes`,
// the fields of `markedFields`): those keep their bytes, shown a character
// a byte as captured. An entry of ours without that list (our builds before
// wrote captured values only, and no list) keeps every value's bytes as it
// was read then.
void keepHeaderText(std::vector<HeaderField>& fields, const std::vector<uint32_t>& markedFields, bool bytesAsWritten,
                    http::FileFacts* facts)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        const bool marked = bytesAsWritten || std::binary_search(markedFields.begin(), markedFields.end(), i);
        std::string& value = fields[i].value;
        if (marked) {
            if (facts && !isAscii(value))
                facts->utf8ByteValues.push_back(static_cast<uint32_t>(i));
        } else if (auto bytes = utf8ToLatin1(value)) {
            value = std::move(*bytes);
        } else if (facts) {
            facts->utf8Values.push_back(static_cast<uint32_t>(i));
        }
    }
}

// windows-1252's characters in 0x80-0x9F (0: none there).
constexpr char16_t kWindows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// HAR text is Unicode taken from the body's charset. For the single-byte
// charsets the web reads as windows-1252, the bytes are made again so that
// the Content-Type still describes them; other charsets keep UTF-8.
std::string bodyBytesFromText(std::string text, const std::optional<std::string>& contentType)
{
    if (!contentType || isValidUtf8(text) == false)
        return text;
    auto mime = Mime::parse(*contentType);
    const auto charset = mime ? mime->charset() : std::nullopt;
    if (!charset)
        return text;
    static const char* const labels[] = {"iso-8859-1", "iso8859-1", "latin1",       "l1",     "iso_8859-1",
                                         "us-ascii",   "ascii",     "windows-1252", "cp1252", "x-cp1252"};
    bool singleByte = false;
    for (const char* label : labels)
        singleByte = singleByte || equalsAsciiCaseInsensitive(*charset, label);
    if (!singleByte)
        return text;
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8Step(text, at);
        at += step.length;
        const char32_t cp = step.codePoint;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        int found = -1;
        for (int i = 0; i < 32 && found < 0; ++i) {
            if (kWindows1252High[i] && kWindows1252High[i] == cp)
                found = i;
        }
        if (found < 0)
            return text; // not representable: keep the UTF-8
        out += static_cast<char>(0x80 + found);
    }
    return out;
}

// Whether a body's holder (postData, content) writes its text as base64.
bool heldAsBase64(const Json* holder)
{
    const auto encoding = text(member(holder, "encoding"));
    return encoding && equalsAsciiCaseInsensitive(*encoding, "base64");
}

// Whether the bytes made of a body's text in the file are no fewer than
// those of the body it was read from, so that a size above them says the
// text is not the whole body: base64 gives the bytes themselves, and text
// read from UTF-8 (the charset assumed where none is named) or from a
// single-byte charset is no shorter in UTF-8. Other charsets tell nothing:
// UTF-16 text is about half as long in UTF-8, ISO-2022-JP's shift sequences
// are gone.
bool textCountsTheBody(const Json* holder, const std::optional<std::string>& contentType)
{
    if (heldAsBase64(holder))
        return true;
    const auto mime = contentType ? Mime::parse(*contentType) : std::nullopt;
    const auto charset = mime ? mime->charset() : std::nullopt;
    if (!charset)
        return true;
    const std::string name = asciiLower(*charset);
    static const char* const names[] = {"utf-8", "utf8", "unicode-1-1-utf-8", "us-ascii", "ascii", "latin1", "l1"};
    static const char* const families[] = {"iso-8859-", "iso8859-", "iso_8859-", "windows-125",
                                           "cp125",     "x-cp125",  "koi8-"};
    for (const char* known : names) {
        if (name == known)
            return true;
    }
    for (const char* family : families) {
        if (name.starts_with(family))
            return true;
    }
    return false;
}

// How many bytes of the body the size says the file's text lacks. A
// browser's text is the decoded string, without the UTF-8 byte-order mark
// that its size still counts: a text short by exactly a mark it does not
// begin with is the whole body.
int64_t missingFromText(int64_t size, const std::string& body, const Json* holder)
{
    const int64_t missing = std::max<int64_t>(size - static_cast<int64_t>(body.size()), 0);
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (!heldAsBase64(holder) && missing == static_cast<int64_t>(kUtf8Mark.size()) && !body.starts_with(kUtf8Mark))
        return 0;
    return missing;
}

// Parameters without text make an urlencoded body only where the type allows.
bool mayBeUrlEncodedForm(const std::optional<std::string>& contentType)
{
    if (!contentType || contentType->empty())
        return true;
    const auto mime = Mime::parse(*contentType);
    return mime && mime->essence() == "application/x-www-form-urlencoded";
}

class EntryReader {
public:
    // Bodies are moved out of `entry`, which is read once.
    EntryReader(Json& entry, size_t number, uint64_t fallbackStart)
        : e_(entry), number_(number), fallbackStart_(fallbackStart)
    {
    }

    std::shared_ptr<flow::Flow> read();

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw EngineFailure("Entry " + std::to_string(number_) + " " + what);
    }

    // The body's bytes; its text is moved out of the entry (read once).
    std::string decodeBody(const Json* holder, const char* part, const std::optional<std::string>& contentType) const
    {
        const Json* value = member(holder, "text");
        if (!value || !value->is_string())
            return {};
        auto& body = const_cast<Json*>(value)->get_ref<std::string&>();
        if (heldAsBase64(holder)) {
            auto bytes = base64Decode(body);
            if (!bytes)
                fail(std::string("has ") + part + " text that is not valid base64.");
            return std::move(*bytes);
        }
        return bodyBytesFromText(std::move(body), contentType);
    }

    void readTimes(FlowRecord& r, bool hasResponse) const;
    void readWebSocket(FlowRecord& r) const;
    void readExtension(FlowRecord& r) const;

    const Json& e_;
    size_t number_;
    uint64_t fallbackStart_;
    const Json* ext_ = nullptr;
};

void EntryReader::readTimes(FlowRecord& r, bool hasResponse) const
{
    if (integer(member(ext_, "requestEnd")) && integer(member(ext_, "responseEnd"))) {
        r.requestEnd = mark(member(ext_, "requestEnd"));
        r.responseStart = mark(member(ext_, "responseStart"));
        r.responseEnd = mark(member(ext_, "responseEnd"));
        r.tunnelEnd = mark(member(ext_, "tunnelEnd"));
        return;
    }
    const Json* timings = member(&e_, "timings");
    auto part = [&](const char* name) { return millisToNanos(number(member(timings, name))); };
    const int64_t before = part("blocked") + part("dns") + part("connect");
    const int64_t send = part("send"), wait = part("wait"), receive = part("receive");
    const int64_t total = millisToNanos(number(member(&e_, "time")));
    if (!hasResponse) {
        // What the file timed of a request that got no answer (its total, or
        // its parts where they add up to more) was the request's: written
        // back, its time is the file's.
        r.requestEnd = std::max(before + send + wait + receive, total);
        r.responseStart = -1;
        r.responseEnd = -1;
        return;
    }
    if (send + wait + receive == 0 && total > 0) {
        // Only the total is known.
        r.requestEnd = 0;
        r.responseStart = total;
        r.responseEnd = total;
        return;
    }
    r.requestEnd = before + send;
    r.responseStart = r.requestEnd + wait;
    r.responseEnd = r.responseStart + receive;
}

void EntryReader::readWebSocket(FlowRecord& r) const
{
    const Json* list = member(&e_, "_webSocketMessages");
    if (!list || !list->is_array())
        return;
    r.hasWebSocket = true;
    const uint64_t startMillis = r.requestWallNanos / 1000000;
    for (const auto& item : *list) {
        const auto type = text(member(&item, "type"));
        flow::WebSocketFrame frame;
        if (type == "send")
            frame.direction = flow::WebSocketDirection::outbound;
        else if (type == "receive")
            frame.direction = flow::WebSocketDirection::inbound;
        else
            continue;
        switch (integer(member(&item, "opcode")).value_or(1)) {
        case 1:
            frame.type = flow::WebSocketFrameType::text;
            break;
        case 2:
            frame.type = flow::WebSocketFrameType::binary;
            break;
        case 8:
            frame.type = flow::WebSocketFrameType::close;
            break;
        case 9:
            frame.type = flow::WebSocketFrameType::ping;
            break;
        case 10:
            frame.type = flow::WebSocketFrameType::pong;
            break;
        default:
            continue;
        }
        std::string data = text(member(&item, "data")).value_or("");
        const bool base64 = frame.type == flow::WebSocketFrameType::binary
                            || text(member(&item, "_vardunEncoding")) == std::optional<std::string>("base64");
        if (base64) {
            // A tool that wrote binary data as text keeps its text.
            if (auto bytes = base64Decode(data))
                data = std::move(*bytes);
        }
        // Seconds since 1970; small values are taken as seconds after the
        // entry's start, very large ones as milliseconds.
        if (auto seconds = number(member(&item, "time")); seconds && *seconds >= 0 && *seconds < 1e14) {
            if (*seconds >= 1e11)
                frame.timeMillis = static_cast<uint64_t>(std::llround(*seconds));
            else if (*seconds >= 1e8)
                frame.timeMillis = static_cast<uint64_t>(std::llround(*seconds * 1000.0));
            else
                frame.timeMillis = startMillis + static_cast<uint64_t>(std::llround(*seconds * 1000.0));
        }
        frame.payload = std::make_shared<const std::string>(std::move(data));
        frame.payloadTruncated = flag(member(&item, "_vardunTruncated"));
        r.webSocketFrames.push_back(std::move(frame));
    }
}

void EntryReader::readExtension(FlowRecord& r) const
{
    if (auto id = text(member(ext_, "id")))
        if (auto parsed = parseUuid(*id))
            r.id = *parsed;
    r.number = integer(member(ext_, "number"));
    if (auto id = text(member(ext_, "callId")))
        r.callId = parseUuid(*id);
    r.starred = flag(member(ext_, "starred"));
    r.rulesModified = flag(member(ext_, "rulesModified"));
    r.originalAltSvc = text(member(ext_, "originalAltSvc"));
    if (const Json* v = member(ext_, "upgradeRequested"); v && v->is_boolean())
        r.upgradeRequested = v->get<bool>();
    if (auto v = integer(member(ext_, "tlsVersion")); v && *v >= 0 && *v <= 3)
        r.serverTlsVersion = static_cast<uint32_t>(*v);
    if (auto v = text(member(ext_, "destinationAddress")))
        r.destinationAddr = std::move(v);
    if (auto v = knownSize(member(ext_, "uploaded")))
        r.uploaded = *v;
    if (auto v = knownSize(member(ext_, "downloaded")))
        r.downloaded = *v;
    if (flag(member(ext_, "webSocket")))
        r.hasWebSocket = true;
    if (const Json* c = member(ext_, "client"); c && c->is_object()) {
        r.client.isLocal = !flag(member(c, "remote"));
        r.client.sourceAddr = text(member(c, "address")).value_or("");
        r.client.sourceIp = text(member(c, "ip")).value_or("");
        r.client.pid = static_cast<int32_t>(integer(member(c, "pid")).value_or(-1));
        r.client.processName = text(member(c, "processName"));
        r.client.processPath = text(member(c, "processPath"));
        r.client.rootPid = static_cast<int32_t>(integer(member(c, "rootPid")).value_or(-1));
        r.client.rootProcessName = text(member(c, "rootProcessName"));
        r.client.rootProcessPath = text(member(c, "rootProcessPath"));
    }
}

// Line breaks or NUL in head text become spaces, whichever field of the
// file they came from (headers, cookies, MIME types, the status text): the
// head goes back on the wire when the request is repeated, and archives
// refuse such text.
void cleanFieldText(std::string& text)
{
    for (char& ch : text) {
        if (ch == '\r' || ch == '\n' || ch == '\0')
            ch = ' ';
    }
}

void cleanHead(http::MessageParts& parts)
{
    for (auto& field : parts.headers)
        cleanFieldText(field.value);
    if (parts.reason)
        cleanFieldText(*parts.reason);
}

// A CONNECT names its server as "host:port"; tools write its URL as
// "https://host:port/" or the like.
std::string connectTarget(std::string url)
{
    const auto uri = Uri::parse(url);
    if (!uri || uri->form() != Uri::Form::absolute || !uri->host() || uri->host()->empty())
        return url;
    auto port = uri->port();
    if (!port)
        port = Uri::defaultPort(*uri->scheme()).value_or(443);
    return std::string(*uri->host()) + ":" + std::to_string(*port);
}

std::string cookieHeader(const Json* cookies)
{
    std::string out;
    if (!cookies || !cookies->is_array())
        return out;
    for (const auto& c : *cookies) {
        auto name = text(member(&c, "name"));
        if (!name)
            continue;
        if (!out.empty())
            out += "; ";
        out += *name + "=" + text(member(&c, "value")).value_or("");
    }
    return out;
}

std::shared_ptr<flow::Flow> EntryReader::read()
{
    if (!e_.is_object())
        fail("is not an object.");
    ext_ = member(&e_, "_vardun");
    if (ext_ && !ext_->is_object())
        ext_ = nullptr;
    const Json* req = member(&e_, "request");
    if (!req || !req->is_object())
        fail("has no request.");
    auto url = text(member(req, "url"));
    if (!url || url->empty())
        fail("has a request without a URL.");
    // Our own files keep the flow's target where the URL could not say it.
    const Json* reqExt = member(ext_, "request");
    auto exactTarget = text(member(reqExt, "target"));
    if (exactTarget && exactTarget->empty())
        exactTarget.reset();
    std::string target;
    for (char ch : exactTarget ? *exactTarget : *url) {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            fail("has a request URL with control characters.");
        if (ch == ' ')
            target += "%20";
        else
            target += ch;
    }

    FlowRecord r;
    r.id = flow::makeUuid();
    readExtension(r);

    if (auto exact = integer(member(ext_, "requestTime")); exact && *exact >= 0)
        r.requestWallNanos = static_cast<uint64_t>(*exact);
    else if (auto started = text(member(&e_, "startedDateTime")); started && parseIsoDateTime(*started))
        r.requestWallNanos = *parseIsoDateTime(*started);
    else
        r.requestWallNanos = fallbackStart_;

    // The request.
    http::MessageParts rq;
    rq.kind = Message::Kind::request;
    rq.method = text(member(req, "method")).value_or("GET");
    if (rq.method.empty())
        rq.method = "GET";
    if (!isHttpToken(rq.method))
        fail("has a request method that is not a word.");
    if (rq.method == "CONNECT" && !exactTarget)
        target = connectTarget(std::move(target));
    rq.url = std::move(target);
    rq.version = parseVersion(text(member(req, "httpVersion")));
    std::vector<uint32_t> requestMarks;
    rq.headers = readHeaders(member(req, "headers"), rq.version, member(reqExt, "utf8Headers"), &requestMarks);
    if (!hasHeader(rq.headers, "Cookie"))
        if (auto cookies = cookieHeader(member(req, "cookies")); !cookies.empty())
            rq.headers.push_back({"Cookie", std::move(cookies)});
    const Json* post = member(req, "postData");
    std::optional<std::string> requestType;
    if (post && post->is_object()) {
        for (const auto& f : rq.headers)
            if (equalsAsciiCaseInsensitive(f.name, "Content-Type"))
                requestType = f.value;
        if (!requestType)
            requestType = text(member(post, "mimeType"));
        if (member(post, "text")) {
            rq.body = decodeBody(post, "request", requestType);
        } else if (const Json* params = member(post, "params");
                   params && params->is_array() && mayBeUrlEncodedForm(requestType)) {
            for (const auto& p : *params) {
                if (!rq.body.empty())
                    rq.body += '&';
                rq.body += percentEncodeFormPart(text(member(&p, "name")).value_or("")) + "="
                           + percentEncodeFormPart(text(member(&p, "value")).value_or(""));
            }
        }
        if (!hasHeader(rq.headers, "Content-Type") && requestType && !requestType->empty())
            rq.headers.push_back({"Content-Type", *requestType});
    }
    // The body is the file's decoded text under the head's Content-Encoding,
    // but where our own file gives one it did not decode, coding and all.
    http::FileFacts requestFacts;
    requestFacts.bodyDecoded = !flag(member(reqExt, "contentEncoded"));
    requestFacts.headersSize = knownSize(member(req, "headersSize"));
    requestFacts.bodySize = knownSize(member(req, "bodySize"));
    int64_t unrecorded = count(member(reqExt, "unrecordedBytes"));
    if (!member(post, "text") && !member(post, "params")) {
        // A body the file left out counts as received, not recorded.
        const int64_t omitted = reqExt ? count(member(reqExt, "omittedBytes")) : count(member(req, "bodySize"));
        unrecorded = saturatingSum(unrecorded, omitted);
        requestFacts.bodyLeftOut = omitted > 0;
    } else if (member(post, "text")) {
        // So does the rest of a body the file holds only part of: our own
        // files say how much is missing; another tool's text is shorter than
        // the size it gives (which counts the coded body where the head
        // names a coding: the decoded text is not measured against it).
        int64_t missing = 0;
        if (reqExt)
            missing = count(member(reqExt, "omittedBytes"));
        else if (const auto size = requestFacts.bodySize;
                 size && !hasHeader(rq.headers, "Content-Encoding") && textCountsTheBody(post, requestType))
            missing = missingFromText(*size, rq.body, post);
        unrecorded = saturatingSum(unrecorded, missing);
        requestFacts.bodyLeftOut = missing > 0;
    }
    rq.unrecordedBodyBytes = unrecordedWithin(unrecorded, rq.body);
    rq.bodyComplete = flag(member(reqExt, "complete"), true);
    rq.userOverride = resourceType(member(reqExt, "userOverride"));
    rq.contentMapping = resourceType(member(reqExt, "contentMapping"));
    rq.receivedAt = receptionTime(member(reqExt, "receivedAt"));
    std::vector<uint32_t> requestTrailerMarks;
    rq.trailers = readHeaders(member(reqExt, "trailers"), http::HttpVersion::http11, member(reqExt, "utf8Trailers"),
                              &requestTrailerMarks);
    if (!rq.receivedAt)
        rq.receivedAt = static_cast<int64_t>(r.requestWallNanos / 1000000000);
    cleanHead(rq);
    keepHeaderText(rq.headers, requestMarks, ext_ && !member(reqExt, "utf8Headers"), &requestFacts);
    keepHeaderText(rq.trailers, requestTrailerMarks, !member(reqExt, "utf8Trailers"), nullptr);
    rq.fileFacts = std::move(requestFacts);
    r.request = http::buildMessage(std::move(rq));

    // The response: status 0 is what browsers write when none came.
    const Json* res = member(&e_, "response");
    const Json* resExt = member(ext_, "response");
    const int64_t status = integer(member(res, "status")).value_or(0);
    const bool hasResponse = res && res->is_object() && status > 0 && status <= 999 && !flag(member(resExt, "absent"));
    readTimes(r, hasResponse);
    if (hasResponse) {
        http::MessageParts rs;
        rs.kind = Message::Kind::response;
        rs.status = static_cast<uint16_t>(status);
        if (auto reason = text(member(res, "statusText")); reason && !reason->empty())
            rs.reason = std::move(reason);
        rs.version = parseVersion(text(member(res, "httpVersion")));
        std::vector<uint32_t> responseMarks, responseTrailerMarks;
        rs.headers = readHeaders(member(res, "headers"), rs.version, member(resExt, "utf8Headers"), &responseMarks);
        rs.trailers = readHeaders(member(resExt, "trailers"), http::HttpVersion::http11, member(resExt, "utf8Trailers"),
                                  &responseTrailerMarks);
        if (!hasHeader(rs.headers, "Set-Cookie")) {
            if (const Json* cookies = member(res, "cookies"); cookies && cookies->is_array()) {
                for (const auto& c : *cookies) {
                    auto name = text(member(&c, "name"));
                    if (!name)
                        continue;
                    std::string value = *name + "=" + text(member(&c, "value")).value_or("");
                    if (auto path = text(member(&c, "path")))
                        value += "; Path=" + *path;
                    if (auto domain = text(member(&c, "domain")))
                        value += "; Domain=" + *domain;
                    if (flag(member(&c, "secure")))
                        value += "; Secure";
                    if (flag(member(&c, "httpOnly")))
                        value += "; HttpOnly";
                    rs.headers.push_back({"Set-Cookie", std::move(value)});
                }
            }
        }
        const Json* content = member(res, "content");
        std::optional<std::string> contentType;
        for (const auto& f : rs.headers)
            if (equalsAsciiCaseInsensitive(f.name, "Content-Type"))
                contentType = f.value;
        // The content's type is the body's where the head names none; the
        // head stays as the file had it.
        http::FileFacts responseFacts;
        if (auto declared = text(member(content, "mimeType"))) {
            cleanFieldText(*declared);
            if (!contentType && !declared->empty() && *declared != "x-unknown")
                contentType = declared;
            responseFacts.mimeType = std::move(declared);
        }
        responseFacts.bodyDecoded = !flag(member(resExt, "contentEncoded"));
        responseFacts.headersSize = knownSize(member(res, "headersSize"));
        responseFacts.bodySize = knownSize(member(res, "bodySize"));
        responseFacts.contentSize = knownSize(member(content, "size"));
        responseFacts.compression = knownSize(member(content, "compression"));
        rs.body = decodeBody(content, "response", contentType);
        int64_t unrecorded = count(member(resExt, "unrecordedBytes"));
        if (!member(content, "text")) {
            const int64_t omitted = resExt ? count(member(resExt, "omittedBytes")) : count(member(content, "size"));
            unrecorded = saturatingSum(unrecorded, omitted);
            responseFacts.bodyLeftOut = omitted > 0;
        } else {
            // A text shorter than the content's (decoded) size holds only
            // part of the body; our own files say how much is missing.
            int64_t missing = 0;
            if (resExt)
                missing = count(member(resExt, "omittedBytes"));
            else if (const auto size = responseFacts.contentSize; size && textCountsTheBody(content, contentType))
                missing = missingFromText(*size, rs.body, content);
            unrecorded = saturatingSum(unrecorded, missing);
            responseFacts.bodyLeftOut = missing > 0;
        }
        rs.unrecordedBodyBytes = unrecordedWithin(unrecorded, rs.body);
        rs.bodyComplete = flag(member(resExt, "complete"), true);
        rs.userOverride = resourceType(member(resExt, "userOverride"));
        rs.contentMapping = resourceType(member(resExt, "contentMapping"));
        rs.receivedAt = receptionTime(member(resExt, "receivedAt"));
        if (!rs.receivedAt)
            rs.receivedAt = static_cast<int64_t>(
                (r.requestWallNanos + static_cast<uint64_t>(std::max<int64_t>(r.responseStart, 0))) / 1000000000);
        const Json* events = member(resExt, "events");
        if (events && events->is_array()) {
            rs.hasEvents = true;
            for (const auto& item : *events) {
                auto event = std::make_shared<http::ServerSentEvent>();
                event->id = text(member(&item, "id"));
                event->name = text(member(&item, "event")).value_or("message");
                event->data = text(member(&item, "data")).value_or("");
                if (auto t = integer(member(&item, "time")); t && *t >= 0)
                    event->timeMillis = static_cast<uint64_t>(*t);
                rs.events.push_back(std::move(event));
            }
        }
        cleanHead(rs);
        keepHeaderText(rs.headers, responseMarks, ext_ && !member(resExt, "utf8Headers"), &responseFacts);
        keepHeaderText(rs.trailers, responseTrailerMarks, !member(resExt, "utf8Trailers"), nullptr);
        rs.fileFacts = std::move(responseFacts);
        auto response = http::buildMessage(std::move(rs), r.request.get());
        if (!events && response->mime && response->mime->essence() == "text/event-stream") {
            // Another tool's stream: its events are read from the body.
            auto log = std::make_shared<http::EventStreamLog>();
            const uint64_t at = (r.requestWallNanos + static_cast<uint64_t>(std::max<int64_t>(r.responseEnd, 0)))
                                / 1000000;
            log->feed(response->body->raw().snapshot().bytes(), at);
            log->finish();
            response->setEvents(std::move(log));
        }
        r.response = std::move(response);
    }

    if (auto error = text(member(ext_, "error")))
        r.error = std::move(error);
    else if (auto browserError = text(member(res, "_error")); browserError && !browserError->empty())
        r.error = std::move(browserError);
    if (auto comment = text(member(&e_, "comment")); comment && !comment->empty())
        r.notes = std::move(comment);
    if (auto ip = text(member(&e_, "serverIPAddress")); ip && !ip->empty()) {
        if (ip->size() > 2 && ip->front() == '[' && ip->back() == ']')
            *ip = ip->substr(1, ip->size() - 2);
        if (!r.destinationAddr) {
            auto port = r.request->uri ? r.request->uri->port() : std::nullopt;
            if (!port && r.request->uri && r.request->uri->scheme())
                port = Uri::defaultPort(*r.request->uri->scheme());
            if (port)
                r.destinationAddr = (ip->find(':') != std::string::npos ? "[" + *ip + "]" : *ip) + ":"
                                    + std::to_string(*port);
        }
        r.destinationIp = std::move(ip);
    }
    if (!member(ext_, "upgradeRequested"))
        r.upgradeRequested = r.request->method == "CONNECT" || (r.response && r.response->status == 101);
    // Heads and bodies as the file counts them. A size it does not know
    // comes from what it holds: a head as it would be written, a body as
    // received (the content's size less what compression saved, else the
    // body's bytes), so a body the file holds never shows as none.
    auto bodyBytes = [](const Message& m) { return static_cast<int64_t>(m.body->raw().receivedLength()); };
    if (!knownSize(member(ext_, "uploaded"))) {
        r.uploaded = saturatingSum(knownSize(member(req, "headersSize")).value_or(headersSize(*r.request)),
                                   knownSize(member(req, "bodySize")).value_or(bodyBytes(*r.request)));
    }
    if (r.response && !knownSize(member(ext_, "downloaded"))) {
        std::optional<int64_t> body = knownSize(member(res, "bodySize"));
        const Json* content = member(res, "content");
        if (const auto size = knownSize(member(content, "size")); !body && size) {
            const auto saved = knownSize(member(content, "compression"));
            body = *size - (saved && *saved <= *size ? *saved : 0);
        }
        r.downloaded = saturatingSum(knownSize(member(res, "headersSize")).value_or(headersSize(*r.response)),
                                     body.value_or(bodyBytes(*r.response)));
    }
    readWebSocket(r);
    return flow::Flow::restore(std::move(r));
}

// ---- The document --------------------------------------------------------------

// Walks the document's events: "log.entries" items are built as JSON trees
// one at a time and turned into flows; everything else is skipped without
// being kept.
class HarSax {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    std::vector<std::shared_ptr<flow::Flow>> flows;

    bool null()
    {
        return scalar([](auto& dom) { return dom.null(); });
    }
    bool boolean(bool v)
    {
        return scalar([&](auto& dom) { return dom.boolean(v); });
    }
    bool number_integer(number_integer_t v)
    {
        return scalar([&](auto& dom) { return dom.number_integer(v); });
    }
    bool number_unsigned(number_unsigned_t v)
    {
        return scalar([&](auto& dom) { return dom.number_unsigned(v); });
    }
    bool number_float(number_float_t v, const string_t& s)
    {
        return scalar([&](auto& dom) { return dom.number_float(v, s); });
    }
    bool string(string_t& v)
    {
        return scalar([&](auto& dom) { return dom.string(v); });
    }
    bool binary(binary_t& v)
    {
        return scalar([&](auto& dom) { return dom.binary(v); });
    }

    bool key(string_t& k)
    {
        if (capture_)
            return dom_->key(k);
        if (skip_ == 0)
            key_ = k;
        return true;
    }

    bool start_object(std::size_t n) { return start(true, n); }
    bool start_array(std::size_t n) { return start(false, n); }
    bool end_object() { return end(true); }
    bool end_array() { return end(false); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex)
    {
        std::string message = ex.what();
        // "[json.exception.parse_error.101] parse error at line 3, column 5:
        // syntax error while parsing value - invalid literal; last read: '...'"
        std::string where;
        if (auto at = message.find("at line "); at != std::string::npos) {
            const auto colon = message.find(':', at);
            where = message.substr(at + 3, colon == std::string::npos ? std::string::npos : colon - at - 3);
            message = colon == std::string::npos ? std::string() : message.substr(colon + 1);
        }
        if (message.starts_with("[json.exception.")) {
            const auto close = message.find("] ");
            message.erase(0, close == std::string::npos ? 0 : close + 2);
        }
        // The bytes the parser last read are not repeated.
        std::string expected;
        if (auto at = message.rfind("; expected "); at != std::string::npos)
            expected = message.substr(at);
        if (auto at = message.find("; last read"); at != std::string::npos)
            message.erase(at);
        if (auto at = message.find("syntax error"); at != std::string::npos) {
            const auto dash = message.find("- ", at);
            message.erase(at, dash == std::string::npos ? 12 : dash + 2 - at);
        }
        message.erase(0, message.size() - trimLeft(message, " ").size());
        std::string out = "The file is not valid JSON";
        if (!where.empty())
            out += " (" + where + ")";
        if (!message.empty())
            out += ": " + message + (expected.empty() || message.find(expected) != std::string::npos ? "" : expected);
        throw EngineFailure(out + ".");
    }

    void finish() const
    {
        if (!sawLog_)
            throw EngineFailure("The file is not a HAR file: it has no \"log\" object.");
        if (!sawEntries_)
            throw EngineFailure("The file is not a HAR file: \"log\" has no \"entries\" list.");
    }

private:
    enum class Role { root, log, entries };

    template <class F>
    bool scalar(F&& f)
    {
        if (capture_)
            return f(*dom_);
        if (skip_ > 0)
            return true;
        if (stack_.empty())
            throw EngineFailure("The file is not a HAR file: it has no \"log\" object.");
        const Role top = stack_.back();
        if (top == Role::root && key_ == "log")
            throw EngineFailure("The file is not a HAR file: \"log\" is not an object.");
        if (top == Role::log && key_ == "entries")
            throw EngineFailure("The file is not a HAR file: \"log.entries\" is not a list.");
        if (top == Role::entries)
            throw EngineFailure("Entry " + std::to_string(entryCount_ + 1) + " is not an object.");
        return true;
    }

    void checkNesting()
    {
        if (stack_.size() + static_cast<size_t>(skip_) + static_cast<size_t>(capture_) > kMaximumNesting)
            throw EngineFailure("The file nests values more than " + std::to_string(kMaximumNesting) + " deep.");
    }

    bool start(bool object, std::size_t n)
    {
        checkNesting();
        if (capture_) {
            ++capture_;
            return object ? dom_->start_object(n) : dom_->start_array(n);
        }
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        if (stack_.empty()) {
            if (!object)
                throw EngineFailure("The file is not a HAR file: it has no \"log\" object.");
            stack_.push_back(Role::root);
            return true;
        }
        const Role top = stack_.back();
        if (top == Role::root && key_ == "log") {
            if (!object)
                throw EngineFailure("The file is not a HAR file: \"log\" is not an object.");
            sawLog_ = true;
            stack_.push_back(Role::log);
            return true;
        }
        if (top == Role::log && key_ == "entries") {
            if (object)
                throw EngineFailure("The file is not a HAR file: \"log.entries\" is not a list.");
            sawEntries_ = true;
            stack_.push_back(Role::entries);
            return true;
        }
        if (top == Role::entries) {
            if (!object)
                throw EngineFailure("Entry " + std::to_string(entryCount_ + 1) + " is not an object.");
            entry_ = Json();
            dom_.emplace(entry_, true);
            capture_ = 1;
            return dom_->start_object(n);
        }
        skip_ = 1;
        return true;
    }

    bool end(bool object)
    {
        if (capture_) {
            const bool ok = object ? dom_->end_object() : dom_->end_array();
            if (--capture_ == 0) {
                dom_.reset();
                ++entryCount_;
                const uint64_t fallback = flows.empty() ? 0 : flows.back()->requestTimeNanos();
                flows.push_back(EntryReader(entry_, entryCount_, fallback).read());
                entry_ = Json();
            }
            return ok;
        }
        return endOutside();
    }

    bool endOutside()
    {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        if (!stack_.empty()) {
            if (stack_.back() == Role::log && !sawEntries_)
                throw EngineFailure("The file is not a HAR file: \"log\" has no \"entries\" list.");
            stack_.pop_back();
        }
        key_.clear();
        return true;
    }

    std::vector<Role> stack_;
    std::string key_;
    int skip_ = 0;
    int capture_ = 0;
    Json entry_;
    std::optional<nlohmann::detail::json_sax_dom_parser<Json>> dom_;
    size_t entryCount_ = 0;
    bool sawLog_ = false;
    bool sawEntries_ = false;
};

std::vector<std::shared_ptr<flow::Flow>> importFrom(ByteSource& source)
{
    HarSax sax;
    nlohmann::detail::parser<Json, MendedInput> parser(MendedInput(source), nullptr, true, false);
    parser.sax_parse(&sax, true);
    sax.finish();
    return std::move(sax.flows);
}

} // namespace

std::vector<std::shared_ptr<flow::Flow>> importFile(const std::string& path)
{
    FileSource source(path);
    return importFrom(source);
}

std::vector<std::shared_ptr<flow::Flow>> importBytes(std::string_view document)
{
    MemorySource source(document);
    return importFrom(source);
}

} // namespace ostra::har
