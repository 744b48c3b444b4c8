#include "url/Uri.h"

#include "text/Ascii.h"
#include "text/StringOrder.h"
#include "text/Trim.h"
#include "url/PercentEncoding.h"
#include "url/RegistrableDomain.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <charconv>
#include <functional>
#include <new>
#include <stdexcept>

namespace ostra {

namespace {

// The length of "scheme" when `text` starts with "scheme://", else 0.
size_t schemeLength(std::string_view text)
{
    if (text.empty() || !isAsciiAlpha(text[0]))
        return 0;
    size_t i = 1;
    const auto isSchemeChar = [](char ch) { return isAsciiAlphanumeric(ch) || ch == '+' || ch == '-' || ch == '.'; };
    while (i < text.size() && isSchemeChar(text[i]))
        ++i;
    return text.substr(i, 3) == "://" ? i : 0;
}

// The host code points a URL host cannot hold (WHATWG's forbidden host code
// points, C0 controls and DEL).
bool isForbiddenHostByte(char ch)
{
    const auto b = static_cast<unsigned char>(ch);
    if (b <= 0x20 || b == 0x7F)
        return true;
    switch (ch) {
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

std::vector<QueryPairView> splitQuery(std::string_view query)
{
    std::vector<QueryPairView> pairs;
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t end = query.find('&', pos);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view piece = query.substr(pos, end - pos);
        if (!piece.empty()) {
            const size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                pairs.push_back({piece, std::string_view()});
            else
                pairs.push_back({piece.substr(0, eq), piece.substr(eq + 1)});
        }
        pos = end + 1;
    }
    return pairs;
}

// The last path segment without its ";parameters".
std::string_view lastSegment(std::string_view path)
{
    const size_t slash = path.rfind('/');
    std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t semicolon = segment.find(';');
    if (semicolon != std::string_view::npos)
        segment = segment.substr(0, semicolon);
    return segment;
}

} // namespace

std::optional<uint16_t> Uri::defaultPort(std::string_view scheme)
{
    if (equalsAsciiCaseInsensitive(scheme, "http") || equalsAsciiCaseInsensitive(scheme, "ws"))
        return 80;
    if (equalsAsciiCaseInsensitive(scheme, "https") || equalsAsciiCaseInsensitive(scheme, "wss"))
        return 443;
    return std::nullopt;
}

namespace {

// Views into the text it was parsed from.
struct Authority {
    std::string_view host;
    std::optional<uint16_t> port;
    bool isIP = false;
};

std::optional<Authority> parseAuthority(std::string_view authority)
{
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    Authority result;
    std::string_view portText;
    bool hasPortSeparator = false;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view literal = authority.substr(1, close - 1);
        // A zone ("%25eth0") is not part of the address.
        const std::string address(literal.substr(0, literal.find('%')));
        in6_addr parsed {};
        if (address.empty() || inet_pton(AF_INET6, address.c_str(), &parsed) != 1)
            return std::nullopt;
        result.host = authority.substr(0, close + 1);
        result.isIP = true;
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            hasPortSeparator = true;
            portText = rest.substr(1);
        }
    } else {
        const size_t colon = authority.find(':');
        const std::string_view host = authority.substr(0, colon);
        if (host.empty())
            return std::nullopt;
        for (char ch : host) {
            if (isForbiddenHostByte(ch))
                return std::nullopt;
        }
        if (colon != std::string_view::npos) {
            hasPortSeparator = true;
            portText = authority.substr(colon + 1);
        }
        result.host = host;
        in_addr parsed {};
        result.isIP = inet_pton(AF_INET, std::string(host).c_str(), &parsed) == 1;
    }
    // "host:" names no port, as RFC 3986 allows.
    if (hasPortSeparator && !portText.empty()) {
        if (portText.size() > 5)
            return std::nullopt;
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
        if (ec != std::errc() || end != portText.data() + portText.size() || value > 65535)
            return std::nullopt;
        result.port = static_cast<uint16_t>(value);
    }
    return result;
}

constexpr uint32_t kNone = UINT32_MAX;

// `length` bytes at `offset` in the text; absent when offset is kNone.
struct Slice {
    uint32_t offset = kNone;
    uint32_t length = 0;
};

} // namespace

struct Uri::Builder {
    std::string data_;
    uint32_t textLength_ = 0;
    uint32_t suffixStart_ = kNone; // the "?" or "#" that ends the path
    Slice scheme_;
    Slice host_;
    Slice hostPort_;
    Slice path_ {0, 0};
    Slice query_;
    Slice pathAndQuery_ {0, 0};
    Slice extension_;
    Slice ipAddress_;
    Slice registrableDomain_;
    std::optional<uint16_t> port_;
    Form form_ = Form::origin;

    std::string_view string() const { return std::string_view(data_.data(), textLength_); }
    void setText(std::string text);
    // `authority` views data_ or text outside it (a Host header the text
    // does not hold); scheme_ is set before.
    void setAuthority(const Authority& authority);
    // Splits path, query and fragment of the text from `offset` on.
    void setPathAndQuery(size_t offset, bool hasAuthority);
    Slice sliceOf(std::string_view part) const;
    Slice append(std::string_view part);
    std::string_view view(Slice slice) const { return std::string_view(data_.data() + slice.offset, slice.length); }
};

void Uri::Builder::setText(std::string text)
{
    // Request lines and URLs stay far below 4 GiB; the room left is for
    // the parts appended after the text.
    if (text.size() > kNone / 2)
        throw std::length_error("a URL of 2 GiB or more");
    data_ = std::move(text);
    textLength_ = static_cast<uint32_t>(data_.size());
}

Slice Uri::Builder::sliceOf(std::string_view part) const
{
    return Slice {static_cast<uint32_t>(part.data() - data_.data()), static_cast<uint32_t>(part.size())};
}

Slice Uri::Builder::append(std::string_view part)
{
    if (data_.size() + part.size() >= kNone)
        throw std::length_error("a URL of 4 GiB or more");
    const Slice slice {static_cast<uint32_t>(data_.size()), static_cast<uint32_t>(part.size())};
    data_.append(part);
    return slice;
}

void Uri::Builder::setAuthority(const Authority& authority)
{
    const std::less<const char*> before;
    const bool inText = !before(authority.host.data(), data_.data())
                        && !before(data_.data() + textLength_, authority.host.data() + authority.host.size());
    host_ = inText ? sliceOf(authority.host) : append(authority.host);
    port_ = authority.port;
    if (authority.isIP) {
        const bool bracketed = authority.host.front() == '[';
        ipAddress_ = bracketed ? Slice {host_.offset + 1, host_.length - 2} : host_;
    }

    hostPort_ = host_;
    if (port_ && (scheme_.offset == kNone || defaultPort(view(scheme_)) != port_)) {
        const std::string portText = ":" + std::to_string(*port_);
        const size_t hostEnd = host_.offset + host_.length;
        if (data_.compare(hostEnd, portText.size(), portText) == 0) {
            hostPort_.length += static_cast<uint32_t>(portText.size());
        } else if (hostEnd == data_.size()) {
            hostPort_.length += append(portText).length;
        } else {
            // The port as written differs ("h:0080").
            const std::string hostPort = std::string(view(host_)) + portText;
            hostPort_ = append(hostPort);
        }
    }

    if (!authority.isIP) {
        if (auto domain = ostra::registrableDomain(view(host_))) {
            const size_t at = view(host_).rfind(*domain);
            registrableDomain_ = at == std::string_view::npos ? append(*domain)
                                                              : Slice {host_.offset + static_cast<uint32_t>(at),
                                                                       static_cast<uint32_t>(domain->size())};
        }
    }
}

void Uri::Builder::setPathAndQuery(size_t offset, bool hasAuthority)
{
    const std::string_view rest = string().substr(offset);
    const size_t cut = rest.find_first_of("?#");
    const size_t pathLength = cut == std::string_view::npos ? rest.size() : cut;
    if (cut != std::string_view::npos) {
        suffixStart_ = static_cast<uint32_t>(offset + cut);
        if (rest[cut] == '?') {
            const size_t queryEnd = std::min(rest.find('#', cut + 1), rest.size());
            query_ = sliceOf(rest.substr(cut + 1, queryEnd - cut - 1));
        }
    }

    if (pathLength == 0 && hasAuthority) {
        // An empty path after an authority means "/" (RFC 9110, 4.2.1);
        // any "/" of the text ("://") serves.
        if (query_.offset != kNone) {
            const std::string pathAndQuery = "/?" + std::string(view(query_));
            pathAndQuery_ = append(pathAndQuery);
            path_ = Slice {pathAndQuery_.offset, 1};
        } else {
            const size_t slash = string().find('/');
            path_ = slash == std::string_view::npos ? append("/") : Slice {static_cast<uint32_t>(slash), 1};
            pathAndQuery_ = path_;
        }
        return;
    }

    path_ = sliceOf(rest.substr(0, pathLength));
    pathAndQuery_ = path_;
    if (query_.offset != kNone)
        pathAndQuery_.length += 1 + query_.length;

    const std::string_view segment = lastSegment(view(path_));
    const size_t dot = segment.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < segment.size())
        extension_ = sliceOf(segment.substr(dot + 1));
}

namespace {

// The frozen block (see rep_): bytes 0-3 the count of URIs sharing it,
// then the width (1 for 32-bit words), the form, whether there is a port
// and what the IP address is (kNoIp, the host, or the host without its
// brackets), bytes 8-9 the port, from byte 10 a table of words: the text's
// length, the suffix start, the scheme's length (a scheme starts the text),
// then each stored part's offset and length; then the bytes. The path with
// its query is the path's start up to the query's end, which holds for each
// way the builder makes them.
constexpr size_t kWidthAt = 4;
constexpr size_t kFormAt = 5;
constexpr size_t kHasPortAt = 6;
constexpr size_t kIpAt = 7;
constexpr size_t kPortAt = 8;
constexpr size_t kWordsAt = 10;
constexpr size_t kTextLengthWord = 0;
constexpr size_t kSuffixStartWord = 1;
constexpr size_t kSchemeLengthWord = 2;
constexpr size_t kPartsWord = 3;
constexpr size_t kStoredPartCount = 6;
constexpr size_t kWordCount = kPartsWord + 2 * kStoredPartCount;
constexpr uint32_t kNarrowNone = UINT16_MAX;
enum IpAddress : unsigned char { kNoIp, kIpIsHost, kIpInBrackets };

bool isWide(const unsigned char* rep)
{
    return rep[kWidthAt] != 0;
}

std::atomic<uint32_t>& sharers(unsigned char* rep)
{
    return *std::launder(reinterpret_cast<std::atomic<uint32_t>*>(rep));
}

size_t headSize(bool wide)
{
    return kWordsAt + kWordCount * (wide ? 4 : 2);
}

uint32_t readWord(const unsigned char* rep, size_t index)
{
    if (isWide(rep)) {
        uint32_t word;
        std::memcpy(&word, rep + kWordsAt + index * 4, 4);
        return word;
    }
    uint16_t word;
    std::memcpy(&word, rep + kWordsAt + index * 2, 2);
    return word == kNarrowNone ? kNone : word;
}

void writeWord(unsigned char* rep, size_t index, uint32_t value, bool wide)
{
    if (wide) {
        std::memcpy(rep + kWordsAt + index * 4, &value, 4);
        return;
    }
    const auto word = static_cast<uint16_t>(value == kNone ? kNarrowNone : value);
    std::memcpy(rep + kWordsAt + index * 2, &word, 2);
}

const char* repText(const unsigned char* rep)
{
    return reinterpret_cast<const char*>(rep + headSize(isWide(rep)));
}

enum StoredPart : size_t {
    kStoredHost,
    kStoredHostPort,
    kStoredPath,
    kStoredQuery,
    kStoredExtension,
    kStoredRegistrableDomain
};

std::optional<std::string_view> storedPart(const unsigned char* rep, StoredPart part)
{
    const uint32_t offset = readWord(rep, kPartsWord + 2 * part);
    if (offset == kNone)
        return std::nullopt;
    return std::string_view(repText(rep) + offset, readWord(rep, kPartsWord + 2 * part + 1));
}

} // namespace

Uri::Uri(const Builder& built)
{
    // Offsets, lengths and "none" all below 0xFFFF in the narrow table.
    const bool wide = built.data_.size() >= kNarrowNone;
    const size_t head = headSize(wide);
    rep_ = static_cast<unsigned char*>(::operator new(head + built.data_.size()));
    std::memset(rep_, 0, head);
    new (rep_) std::atomic<uint32_t>(1);
    rep_[kWidthAt] = wide ? 1 : 0;
    rep_[kFormAt] = static_cast<unsigned char>(built.form_);
    rep_[kHasPortAt] = built.port_ ? 1 : 0;
    const uint16_t port = built.port_.value_or(0);
    std::memcpy(rep_ + kPortAt, &port, 2);
    writeWord(rep_, kTextLengthWord, built.textLength_, wide);
    writeWord(rep_, kSuffixStartWord, built.suffixStart_, wide);
    writeWord(rep_, kSchemeLengthWord, built.scheme_.offset == kNone ? kNone : built.scheme_.length, wide);
    if (built.ipAddress_.offset != kNone)
        rep_[kIpAt] = built.ipAddress_.offset == built.host_.offset ? kIpIsHost : kIpInBrackets;
    const Slice parts[kStoredPartCount] = {
        built.host_, built.hostPort_, built.path_, built.query_, built.extension_, built.registrableDomain_,
    };
    for (size_t i = 0; i < kStoredPartCount; ++i) {
        writeWord(rep_, kPartsWord + 2 * i, parts[i].offset, wide);
        writeWord(rep_, kPartsWord + 2 * i + 1, parts[i].length, wide);
    }
    std::memcpy(rep_ + head, built.data_.data(), built.data_.size());
}

// Copies share the block: it never changes once made.
Uri::Uri(const Uri& other) : rep_(other.rep_)
{
    if (rep_ != emptyRep())
        sharers(rep_).fetch_add(1, std::memory_order_relaxed);
}

Uri::Uri(Uri&& other) noexcept : rep_(other.rep_)
{
    other.rep_ = const_cast<unsigned char*>(emptyRep());
}

Uri& Uri::operator=(const Uri& other)
{
    if (this != &other) {
        Uri copy(other);
        std::swap(rep_, copy.rep_);
    }
    return *this;
}

Uri& Uri::operator=(Uri&& other) noexcept
{
    Uri taken(std::move(other));
    std::swap(rep_, taken.rep_);
    return *this;
}

Uri::~Uri()
{
    if (rep_ != emptyRep() && sharers(rep_).fetch_sub(1, std::memory_order_acq_rel) == 1) {
        sharers(rep_).~atomic();
        ::operator delete(rep_);
    }
}

const unsigned char* Uri::emptyRep()
{
    static const auto rep = [] {
        std::array<unsigned char, kWordsAt + kWordCount * 2> bytes {};
        for (size_t i = 0; i < kWordCount; ++i)
            writeWord(bytes.data(), i, kNone, false);
        writeWord(bytes.data(), kTextLengthWord, 0, false);
        for (size_t i = 0; i < kStoredPartCount; ++i)
            writeWord(bytes.data(), kPartsWord + 2 * i + 1, 0, false);
        writeWord(bytes.data(), kPartsWord + 2 * kStoredPath, 0, false);
        return bytes;
    }();
    return rep.data();
}

Uri::Form Uri::form() const
{
    return static_cast<Form>(rep_[kFormAt]);
}

std::string_view Uri::string() const
{
    return std::string_view(repText(rep_), readWord(rep_, kTextLengthWord));
}

std::optional<uint16_t> Uri::port() const
{
    if (!rep_[kHasPortAt])
        return std::nullopt;
    uint16_t port;
    std::memcpy(&port, rep_ + kPortAt, 2);
    return port;
}

std::optional<std::string_view> Uri::optionalPart(Part part) const
{
    const char* text = repText(rep_);
    switch (part) {
    case kScheme: {
        const uint32_t length = readWord(rep_, kSchemeLengthWord);
        if (length == kNone)
            return std::nullopt;
        return std::string_view(text, length);
    }
    case kPathAndQuery: {
        const auto path = storedPart(rep_, kStoredPath);
        const auto query = storedPart(rep_, kStoredQuery);
        if (!path)
            return std::nullopt;
        return std::string_view(path->data(), path->size() + (query ? 1 + query->size() : 0));
    }
    case kIpAddress: {
        const auto host = storedPart(rep_, kStoredHost);
        switch (rep_[kIpAt]) {
        case kIpIsHost:
            return host;
        case kIpInBrackets:
            return host->substr(1, host->size() - 2);
        default:
            return std::nullopt;
        }
    }
    case kHost:
        return storedPart(rep_, kStoredHost);
    case kHostPort:
        return storedPart(rep_, kStoredHostPort);
    case kPath:
        return storedPart(rep_, kStoredPath);
    case kQuery:
        return storedPart(rep_, kStoredQuery);
    case kExtension:
        return storedPart(rep_, kStoredExtension);
    case kRegistrableDomain:
        return storedPart(rep_, kStoredRegistrableDomain);
    case kPartCount:
        break;
    }
    return std::nullopt;
}

std::optional<Uri::Builder> Uri::parseAbsolute(std::string& text)
{
    const size_t schemeLen = schemeLength(text);
    if (schemeLen == 0)
        return std::nullopt;
    Builder uri;
    uri.form_ = Form::absolute;
    uri.setText(std::move(text));
    uri.scheme_ = Slice {0, static_cast<uint32_t>(schemeLen)};
    const std::string_view own = uri.string();
    const size_t authorityStart = schemeLen + 3;
    size_t authorityEnd = own.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos)
        authorityEnd = own.size();
    const auto authority = parseAuthority(own.substr(authorityStart, authorityEnd - authorityStart));
    if (!authority) {
        text = std::move(uri.data_); // the caller's again
        return std::nullopt;
    }
    uri.setAuthority(*authority);
    uri.setPathAndQuery(authorityEnd, true);
    return uri;
}

std::optional<Uri> Uri::parse(std::string_view rawText)
{
    std::string text = escapeNonUtf8Bytes(rawText);
    if (text.empty())
        return std::nullopt;
    if (text == "*") {
        Builder uri;
        uri.form_ = Form::asterisk;
        uri.setText(std::move(text));
        uri.path_ = Slice {0, 1};
        uri.pathAndQuery_ = uri.path_;
        return Uri(uri);
    }
    if (text.front() == '/') {
        Builder uri;
        uri.setText(std::move(text));
        uri.setPathAndQuery(0, false);
        return Uri(uri);
    }
    if (auto uri = parseAbsolute(text))
        return Uri(*uri);
    return std::nullopt;
}

Uri Uri::fromRequestTarget(std::string_view rawTarget, const RequestContext& context)
{
    // Every part handed out is UTF-8 text.
    std::string escapedTarget = escapeNonUtf8Bytes(rawTarget);
    const std::string escapedHost = context.host ? escapeNonUtf8Bytes(*context.host) : std::string();

    if (context.method == "CONNECT" && schemeLength(escapedTarget) == 0) {
        Builder uri;
        uri.form_ = Form::authority;
        uri.setText(std::move(escapedTarget));
        if (const auto authority = parseAuthority(uri.string()))
            uri.setAuthority(*authority);
        return Uri(uri);
    }
    if (schemeLength(escapedTarget) > 0) {
        if (auto uri = parseAbsolute(escapedTarget))
            return Uri(*uri);
    }

    std::optional<Authority> host;
    std::string_view hostText;
    if (context.host) {
        hostText = trimOws(escapedHost);
        if (!hostText.empty() && hostText.find('@') == std::string_view::npos)
            host = parseAuthority(hostText);
    }
    const bool known = host && !context.scheme.empty();

    // A target that is neither origin- nor asterisk-form is kept as
    // written, without a prefix that would change what it says.
    const bool asterisk = escapedTarget == "*";
    const bool originForm = !escapedTarget.empty() && escapedTarget.front() == '/';
    Builder uri;
    uri.form_ = asterisk ? Form::asterisk : Form::origin;
    size_t pathStart = 0;
    if (known && (originForm || asterisk)) {
        // RFC 9112 rebuilds the target URI of "OPTIONS *" without a path.
        pathStart = context.scheme.size() + 3 + hostText.size();
        std::string text;
        text.reserve(pathStart + (asterisk ? 0 : escapedTarget.size()));
        text.append(context.scheme).append("://").append(hostText);
        if (!asterisk)
            text += escapedTarget;
        uri.setText(std::move(text));
        uri.scheme_ = Slice {0, static_cast<uint32_t>(context.scheme.size())};
        // The same host, in the text's own copy of the Host header.
        const size_t hostStart = context.scheme.size() + 3 + static_cast<size_t>(host->host.data() - hostText.data());
        host->host = uri.string().substr(hostStart, host->host.size());
    } else {
        uri.setText(std::move(escapedTarget));
    }
    if (host)
        uri.setAuthority(*host);
    if (asterisk) {
        // The path alone keeps the form visible.
        uri.path_ = uri.string() == "*" ? Slice {0, 1} : uri.append("*");
        uri.pathAndQuery_ = uri.path_;
        return Uri(uri);
    }
    uri.setPathAndQuery(pathStart, false);
    return Uri(uri);
}

std::string_view Uri::stringWithoutQuery() const
{
    const uint32_t suffixStart = readWord(rep_, kSuffixStartWord);
    return suffixStart == kNone ? string() : string().substr(0, suffixStart);
}

std::optional<std::string> Uri::filename() const
{
    if (form() == Form::authority || form() == Form::asterisk)
        return std::nullopt;
    const std::string_view segment = lastSegment(path());
    if (segment.empty())
        return std::nullopt;
    return percentDecodeQueryPart(segment);
}

std::vector<QueryPairView> Uri::encodedQueryPairs() const
{
    const auto query = this->query();
    if (!query)
        return {};
    return splitQuery(*query);
}

std::vector<QueryPair> Uri::queryPairs() const
{
    std::vector<QueryPair> pairs;
    for (const auto& pair : encodedQueryPairs())
        pairs.push_back({percentDecodeFormPart(pair.key), percentDecodeFormPart(pair.value)});
    return pairs;
}

} // namespace ostra
