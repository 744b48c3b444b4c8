#include "curl/CurlRender.h"

#include "curl/ShellWords.h"
#include "ffi/Boundary.h"
#include "http/HopByHop.h"
#include "net/Idna.h"
#include "proxy/HostField.h"
#include "text/StringOrder.h"

#include <charconv>

namespace ostra::curl {

namespace {

bool hasHeader(const http::Message& request, std::string_view name)
{
    return request.headers.find(name).has_value();
}

// A printf format that writes `bytes` exactly, NUL included (a shell
// argument cannot hold a NUL). A leading "-" is escaped too: bash's and
// dash's printf would take the format for an option ("--boundary" of every
// multipart body) and write nothing.
std::string printfFormat(std::string_view bytes)
{
    std::string out = "'";
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '%') {
            out += "%%";
        } else if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'' && !(c == '-' && out.size() == 1)) {
            out += ch;
        } else {
            out += printfOctal(std::string_view(&ch, 1));
        }
    }
    out += '\'';
    return out;
}

bool hasDotSegment(std::string_view path)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..")
            return true;
        start = end + 1;
    }
    return false;
}

std::string_view versionOption(http::HttpVersion version)
{
    switch (version) {
    case http::HttpVersion::http10:
        return "--http1.0";
    case http::HttpVersion::http11:
        return "--http1.1";
    case http::HttpVersion::http2:
        return "--http2";
    case http::HttpVersion::http3:
        return "--http3";
    }
    return "--http1.1";
}

// curl asks for 100-continue before bodies above this size (older versions
// already above 1 KiB).
constexpr size_t kExpectThreshold = 1024;
// Linux refuses a single program argument over 128 KiB; a larger body is
// written by printf, a shell builtin without that limit.
constexpr size_t kLargestBodyArgument = 64 * 1024;

} // namespace

std::string renderCommand(const http::Message& request, const RenderOptions& options)
{
    if (request.kind != http::Message::Kind::request)
        throw EngineFailure("Only a request can be written as a curl command");
    const Uri* uri = request.uri ? &*request.uri : nullptr;
    if (!uri || !uri->scheme() || !uri->host() || uri->host()->empty() || uri->form() == Uri::Form::authority)
        throw EngineFailure("The request has no full URL to write as a curl command");
    if (*uri->scheme() != "http" && *uri->scheme() != "https")
        throw EngineFailure("A curl command cannot send a request to a " + std::string(*uri->scheme()) + " URL");

    // The body as recorded: still content-encoded, sent as it is.
    const auto& raw = request.body->raw();
    const auto snapshot = raw.snapshot();
    const std::string_view body(reinterpret_cast<const char*>(snapshot.storage.get()), snapshot.length);
    if (raw.isTruncated() && request.bodyLeftOutByFile())
        throw EngineFailure("The request body is not in the file this request came from");
    if (raw.isTruncated() && request.bodyPartlyInFile())
        throw EngineFailure("Only part of the request body is in the file this request came from");
    if (raw.isTruncated())
        throw EngineFailure("The request body was not recorded whole (it is larger than the body record limit)");
    if (!request.body->isComplete())
        throw EngineFailure("The request body is still being received");
    // A body an imported file gave decoded goes as it is, without the
    // coding its head names (whose length that head's Content-Length is).
    const bool decodedUnderCoding = request.bodyHeldDecoded();
    const auto declared = request.headers.find("Content-Length");
    if (declared && !hasHeader(request, "Transfer-Encoding") && !decodedUnderCoding) {
        uint64_t length = 0;
        const std::string_view text = declared->value;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
        if (ec == std::errc() && end == text.data() + text.size() && length != body.size())
            throw EngineFailure("The request body was not received whole");
    }
    const bool hasBody = !body.empty() || declared || hasHeader(request, "Transfer-Encoding");
    // Bytes that are not text in quotes (a NUL, which no argument holds, other
    // controls, binary data) are written by printf into a pipe.
    const bool bodyThroughPipe = body.size() > kLargestBodyArgument || !isShellText(body);

    // Each group is one option with its value: a line of its own when
    // multiline.
    std::vector<std::string> groups;
    groups.push_back("curl " + quoteShellWord(uri->string()));
    auto add = [&](std::string_view option, std::optional<std::string_view> value = std::nullopt) {
        std::string group(option);
        if (value) {
            group += ' ';
            group += quoteShellWord(*value);
        }
        groups.push_back(std::move(group));
    };

    const std::string& method = request.method;
    if (method == "HEAD" && !hasBody)
        add("--head");
    else if (method != (hasBody ? "POST" : "GET"))
        add("-X", method);
    if (options.includeHttpVersion)
        add(versionOption(request.version));
    // Taken literally: no globbing, no squashing of dot segments.
    if (uri->string().find_first_of("[]{}") != std::string::npos)
        add("--globoff");
    if (hasDotSegment(uri->path()))
        add("--path-as-is");

    // The fields as the proxy sent them on: what was meant for the proxy
    // (Proxy-Connection, Proxy-Authorization, ...) never reached the origin.
    // HTTP/2's one TE value stays: the proxy sends it on to a server of
    // that version, and gRPC servers ask for it.
    // An HTTP/2 server was sent "te: trailers" whatever the client's TE said.
    const http::HopByHopFields hopByHop(request.headers);
    const bool upgrade = http::asksForUpgrade(request.headers);
    const bool toHttp2Server = request.wasSentToHttp2Server();
    auto leftOut = [&](std::string_view name, std::string_view value) {
        if (toHttp2Server && equalsAsciiCaseInsensitive(name, "TE"))
            return true;
        return hopByHop.leavesOut(name, upgrade)
               && !(request.version >= http::HttpVersion::http2 && equalsAsciiCaseInsensitive(name, "TE")
                    && equalsAsciiCaseInsensitive(value, "trailers"));
    };
    auto sent = [&](std::string_view name) {
        const auto field = request.headers.find(name);
        return field && !leftOut(field->name, field->value);
    };
    for (const auto& field : request.headers) {
        const std::string name(field.name);
        if (name.empty() || name.front() == ':' || equalsAsciiCaseInsensitive(name, "Content-Length")
            || equalsAsciiCaseInsensitive(name, "Transfer-Encoding") || leftOut(name, field.value)
            || (decodedUnderCoding && equalsAsciiCaseInsensitive(name, "Content-Encoding")))
            continue;
        std::string value(field.value);
        if (equalsAsciiCaseInsensitive(name, "Host")) {
            // The Host the proxy sent, which curl writes itself when it is
            // the URL's. A request in absolute form went to the URL's
            // server; one in origin form came through a tunnel (or named
            // its server by this field).
            const std::string_view authority = uri->hostPort().value_or("");
            const uint16_t defaultPort = Uri::defaultPort(*uri->scheme()).value_or(80);
            const auto host = net::toAsciiHost(*uri->host());
            if (auto sent = proxy::forwardedHostField(field.value, host.ok() ? host.host : *uri->host(),
                                                      uri->port().value_or(defaultPort), defaultPort, authority,
                                                      uri->form() != Uri::Form::absolute, false))
                value = std::move(*sent);
            if (equalsAsciiCaseInsensitive(value, authority))
                continue;
        }
        // "Name;" is curl's way to send an empty value ("Name:" removes).
        add("-H", value.empty() ? name + ";" : name + ": " + value);
    }
    if (toHttp2Server)
        add("-H", "te: trailers");
    if (upgrade)
        add("-H", "Connection: Upgrade");
    // Headers curl adds by itself, removed when the request had none.
    if (!sent("User-Agent"))
        add("-H", "User-Agent:");
    if (!sent("Accept"))
        add("-H", "Accept:");
    if (hasBody && !sent("Content-Type"))
        add("-H", "Content-Type:");
    if (hasBody && body.size() > kExpectThreshold && !sent("Expect"))
        add("-H", "Expect:");

    std::string prefix;
    if (hasBody) {
        if (bodyThroughPipe) {
            prefix = "printf " + printfFormat(body) + " | ";
            add("--data-binary", "@-");
        } else if (!body.empty() && body.front() == '@') {
            add("--data-raw", body); // --data-binary would read a file
        } else {
            add("--data-binary", body);
        }
    }

    std::string out = prefix;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i > 0)
            out += options.multiline ? " \\\n  " : " ";
        out += groups[i];
    }
    return out;
}

} // namespace ostra::curl
