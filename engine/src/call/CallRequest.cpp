#include "call/CallRequest.h"

#include "call/ReferenceResolution.h"
#include "ffi/Boundary.h"
#include "http/Http1Parser.h"
#include "mime/ResourceType.h"
#include "net/Idna.h"
#include "text/Ascii.h"
#include "text/Hex.h"
#include "text/StringOrder.h"
#include "text/Trim.h"
#include "url/PercentEncoding.h"
#include "url/Uri.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VARDUN_VERSION
#define VARDUN_VERSION "0.1"
#endif

namespace ostra::call {

namespace {

// The caller's text in an error message: bytes that would not print as
// themselves are shown as \xHH.
std::string printable(std::string_view text)
{
    std::string out;
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            appendHexByte(out, b, HexCase::upper);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

bool hasField(const std::vector<Field>& fields, std::string_view name)
{
    for (const auto& field : fields) {
        if (equalsAsciiCaseInsensitive(field.first, name))
            return true;
    }
    return false;
}

void removeFields(std::vector<Field>& fields, std::initializer_list<std::string_view> names)
{
    std::erase_if(fields, [&](const Field& field) {
        for (auto name : names) {
            if (equalsAsciiCaseInsensitive(field.first, name))
                return true;
        }
        return false;
    });
}

std::string base64(std::string_view bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string contentTypeForText(uint32_t resourceType)
{
    auto mime = mimeForResourceType(resourceTypeFromEngineValue(resourceType));
    if (!mime)
        return "text/plain; charset=utf-8";
    // The text is UTF-8; text/* would be read as ASCII without a charset.
    if (mime->type() == "text")
        return std::string(mime->string()) + "; charset=utf-8";
    return std::string(mime->string());
}

Body memoryBody(std::shared_ptr<const std::string> text)
{
    Body body;
    body.bytes = *text;
    body.keeper = std::move(text);
    return body;
}

// The body and the Content-Type it implies.
void planBody(const Payload& payload, HopRequest& hop)
{
    if (const auto* text = std::get_if<TextPayload>(&payload)) {
        hop.body = memoryBody(std::make_shared<const std::string>(text->text));
        hop.contentType = contentTypeForText(text->resourceType);
    } else if (const auto* form = std::get_if<FormPayload>(&payload)) {
        std::string encoded;
        for (const auto& [name, value] : form->fields) {
            if (!encoded.empty())
                encoded.push_back('&');
            encoded += percentEncodeFormPart(name);
            encoded.push_back('=');
            encoded += percentEncodeFormPart(value);
        }
        hop.body = memoryBody(std::make_shared<const std::string>(std::move(encoded)));
        hop.contentType = "application/x-www-form-urlencoded";
    } else if (const auto* binary = std::get_if<BinaryPayload>(&payload)) {
        Body body;
        body.bytes = std::string_view(reinterpret_cast<const char*>(binary->bytes->data()), binary->bytes->size());
        body.keeper = binary->bytes;
        hop.body = std::move(body);
    } else if (const auto* file = std::get_if<FilePayload>(&payload)) {
        if (file->path.find('\0') != std::string::npos)
            throw EngineFailure("cannot read the file " + printable(file->path) + ": the path contains a NUL byte");
        Body body;
        body.file = OpenFile::open(file->path);
        hop.body = std::move(body);
    }
}

} // namespace

void checkHead(const std::string& head)
{
    struct Sink : http::Http1Parser::Sink {
        std::optional<std::string> error;
        void onError(const http::ParseError& e) override { error = e.message; }
    } sink;
    http::Http1Parser parser(http::Http1Parser::Kind::Request);
    parser.feed(std::span(reinterpret_cast<const uint8_t*>(head.data()), head.size()), sink);
    if (sink.error)
        throw EngineFailure("the request head cannot be sent: " + *sink.error);
}

// ---- OpenFile --------------------------------------------------------------

std::shared_ptr<const OpenFile> OpenFile::open(const std::string& path)
{
    const auto fail = [&](const std::string& why) {
        return EngineFailure("cannot read the file " + printable(path) + ": " + why);
    };
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw fail(std::strerror(error));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw fail("it is a folder");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw fail("it is not a regular file");
    }
    return std::shared_ptr<const OpenFile>(new OpenFile(fd, static_cast<uint64_t>(st.st_size), path));
}

OpenFile::~OpenFile()
{
    ::close(fd_);
}

size_t OpenFile::readAt(uint64_t offset, std::span<uint8_t> buffer) const
{
    size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t n = ::pread(fd_, buffer.data() + total, buffer.size() - total,
                                  static_cast<off_t>(offset + total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EngineFailure("cannot read the file " + printable(path_) + ": " + std::strerror(errno));
        }
        if (n == 0)
            break;
        total += static_cast<size_t>(n);
    }
    return total;
}

// ---- Targets ---------------------------------------------------------------

bool Target::sameOrigin(const Target& other) const
{
    return scheme == other.scheme && port == other.port && equalsAsciiCaseInsensitive(host, other.host);
}

Target parseTarget(std::string_view url)
{
    // Leading and trailing spaces are typing, not part of the URL.
    url = trimC0ControlOrSpace(url);
    if (url.empty())
        throw EngineFailure("the URL is empty");
    for (char ch : url) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F)
            throw EngineFailure("the URL contains a control character");
    }
    const size_t separator = url.find("://");
    size_t schemeEnd = 0;
    while (schemeEnd < url.size() && url[schemeEnd] != ':' && url[schemeEnd] != '/' && url[schemeEnd] != '?'
           && url[schemeEnd] != '#')
        ++schemeEnd;
    if (separator == std::string_view::npos || separator != schemeEnd || separator == 0)
        throw EngineFailure("the URL must start with http:// or https://");
    const std::string scheme = asciiLower(url.substr(0, separator));
    if (scheme != "http" && scheme != "https")
        throw EngineFailure("only http and https URLs can be called, not " + printable(scheme));

    const size_t authorityStart = separator + 3;
    const size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    const std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    const size_t at = authority.rfind('@');
    const std::string_view hostAndPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (hostAndPort.empty() || hostAndPort.front() == ':')
        throw EngineFailure("the URL has no host");

    const auto uri = Uri::parse(url);
    if (!uri || !uri->host() || uri->host()->empty())
        throw EngineFailure("the URL's host or port is not valid");

    Target target;
    target.scheme = scheme;
    target.port = uri->port().value_or(scheme == "https" ? 443 : 80);
    if (target.port == 0)
        throw EngineFailure("the URL's port is not valid");
    if (uri->ipAddress()) {
        // An IPv6 zone is written "%25zone" in a URL.
        std::string address(*uri->ipAddress());
        if (const size_t zone = address.find("%25"); zone != std::string::npos)
            address.erase(zone + 1, 2);
        target.host = std::move(address);
        target.hostHeader = *uri->host();
    } else {
        // International and percent-encoded names are called (and named in
        // Host) by their ASCII form.
        net::AsciiHost ascii = net::toAsciiHost(*uri->host());
        if (!ascii.ok())
            throw EngineFailure("the URL's host " + printable(*uri->host())
                                + " is not a valid host name: " + ascii.error);
        target.host = ascii.host;
        target.hostHeader = std::move(ascii.host);
    }
    if (uri->port() && *uri->port() != (scheme == "https" ? 443 : 80))
        target.hostHeader += ":" + std::to_string(*uri->port());
    target.originForm = percentEncode(uri->path(), kRequestTargetSet);
    if (uri->query())
        target.originForm += "?" + percentEncode(*uri->query(), kRequestTargetSet);
    if (at != std::string_view::npos)
        target.userinfo = std::string(authority.substr(0, at));
    return target;
}

// ---- Planning --------------------------------------------------------------

HopRequest planCall(const CallSettings& settings)
{
    if (!settings.method || settings.method->empty())
        throw EngineFailure("the call has no method");
    if (!isHttpToken(*settings.method))
        throw EngineFailure("the method " + printable(*settings.method) + " is not a valid HTTP method");
    if (settings.version > 2)
        throw EngineFailure("unknown HTTP version " + std::to_string(settings.version));
    if (!settings.url)
        throw EngineFailure("the call has no URL");

    HopRequest hop;
    hop.method = *settings.method;
    hop.target = parseTarget(*settings.url);
    hop.versionMinor = settings.version == 0 ? 0 : 1;
    hop.defaultUserAgent = settings.defaultUserAgent;

    if (!settings.urlParams.empty()) {
        std::string extra;
        for (const auto& [name, value] : settings.urlParams) {
            if (!extra.empty())
                extra.push_back('&');
            extra += percentEncodeQueryPart(name);
            extra.push_back('=');
            extra += percentEncodeQueryPart(value);
        }
        std::string& target = hop.target.originForm;
        if (target.find('?') == std::string::npos)
            target.push_back('?');
        else if (target.back() != '?' && target.back() != '&')
            target.push_back('&');
        target += extra;
    }

    for (const auto& [name, rawValue] : settings.headers) {
        // HTTP/2's pseudo-fields (those of a repeated HTTP/2 request) say
        // what the method and URL say already.
        if (name.size() > 1 && name[0] == ':' && isHttpToken(std::string_view(name).substr(1)))
            continue;
        if (!isHttpToken(name))
            throw EngineFailure("the header name " + printable(name) + " is not a valid HTTP token");
        if (rawValue.find_first_of("\r\n") != std::string::npos)
            throw EngineFailure("the value of the header " + name + " contains a line break");
        if (rawValue.find('\0') != std::string::npos)
            throw EngineFailure("the value of the header " + name + " contains a NUL byte");
        // The engine frames the body itself.
        if (equalsAsciiCaseInsensitive(name, "Content-Length") || equalsAsciiCaseInsensitive(name, "Transfer-Encoding"))
            continue;
        hop.headers.emplace_back(name, std::string(trimOws(rawValue)));
    }

    planBody(settings.payload, hop);
    // The absolute form (through an HTTP proxy) is the longer one.
    checkHead(buildHead(hop, true));
    return hop;
}

std::string buildHead(const HopRequest& hop, bool absoluteTarget, const std::optional<std::string>& proxyAuthorization)
{
    std::string head;
    head.reserve(256);
    const auto field = [&](std::string_view name, std::string_view value) {
        head.append(name);
        head.append(": ");
        head.append(value);
        head.append("\r\n");
    };
    head.append(hop.method);
    head.push_back(' ');
    head.append(absoluteTarget ? hop.target.absoluteForm() : hop.target.originForm);
    head.append(hop.versionMinor == 0 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    if (!hasField(hop.headers, "Host"))
        field("Host", hop.target.hostHeader);
    for (const auto& [name, value] : hop.headers)
        field(name, value);
    if (hop.target.userinfo && !hasField(hop.headers, "Authorization")) {
        const std::string& userinfo = *hop.target.userinfo;
        const size_t colon = userinfo.find(':');
        std::string credentials = percentDecodeBytes(userinfo.substr(0, colon), false) + ":";
        if (colon != std::string::npos)
            credentials += percentDecodeBytes(userinfo.substr(colon + 1), false);
        field("Authorization", "Basic " + base64(credentials));
    }
    if (hop.defaultUserAgent && !hasField(hop.headers, "User-Agent"))
        field("User-Agent", defaultUserAgent());
    if (hop.contentType && !hasField(hop.headers, "Content-Type"))
        field("Content-Type", *hop.contentType);
    if (hop.body)
        field("Content-Length", std::to_string(hop.body->size()));
    else if (hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH")
        field("Content-Length", "0"); // servers may insist on a length (411)
    if (proxyAuthorization && !hasField(hop.headers, "Proxy-Authorization"))
        field("Proxy-Authorization", *proxyAuthorization);
    head.append("\r\n");
    return head;
}

// ---- Redirects -------------------------------------------------------------

bool isRedirectStatus(uint16_t status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<HopRequest> redirectHop(const HopRequest& current, uint16_t status, std::string_view location)
{
    if (!isRedirectStatus(status))
        return std::nullopt;
    location = trimOws(location);
    if (location.empty())
        return std::nullopt;
    HopRequest next = current;
    try {
        next.target = parseTarget(resolveReference(current.target.absoluteForm(), location));
    } catch (const EngineFailure&) {
        return std::nullopt;
    }
    const bool toGet = (status == 303 && current.method != "HEAD")
                       || ((status == 301 || status == 302) && current.method == "POST");
    if (toGet) {
        next.method = "GET";
        next.body.reset();
        next.contentType.reset();
        removeFields(next.headers, {"Content-Type", "Content-Encoding", "Content-Language", "Content-Location"});
    }
    if (!next.target.sameOrigin(current.target)) {
        // What the caller meant for one server is not handed to another.
        removeFields(next.headers, {"Host", "Authorization", "Proxy-Authorization", "Cookie"});
    }
    try {
        checkHead(buildHead(next, true));
    } catch (const EngineFailure&) {
        return std::nullopt;
    }
    return next;
}

std::string defaultUserAgent()
{
    return std::string("Vardun/") + VARDUN_VERSION;
}

} // namespace ostra::call
