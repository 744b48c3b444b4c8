#include "url/Uri.h"

#include "text/StringOrder.h"
#include "url/PercentEncoding.h"
#include "url/RegistrableDomain.h"

#include <arpa/inet.h>

#include <charconv>

namespace ostra {

namespace {

bool isAlpha(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool isDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// The length of "scheme" when `text` starts with "scheme://", else 0.
size_t schemeLength(std::string_view text)
{
    if (text.empty() || !isAlpha(text[0]))
        return 0;
    size_t i = 1;
    const auto isSchemeChar = [](char ch) { return isAlpha(ch) || isDigit(ch) || ch == '+' || ch == '-' || ch == '.'; };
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
    case '#': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

std::string_view trimWhitespace(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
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

std::optional<Uri::Authority> Uri::parseAuthority(std::string_view authority)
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
        result.host = std::string(authority.substr(0, close + 1));
        result.ipAddress = std::string(literal);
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
        result.host = std::string(host);
        in_addr parsed {};
        if (inet_pton(AF_INET, result.host.c_str(), &parsed) == 1)
            result.ipAddress = result.host;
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

void Uri::setAuthority(Authority authority)
{
    host_ = std::move(authority.host);
    port_ = authority.port;
    ipAddress_ = std::move(authority.ipAddress);
    std::string hostPort = *host_;
    if (port_ && (!scheme_ || defaultPort(*scheme_) != port_))
        hostPort += ":" + std::to_string(*port_);
    hostPort_ = std::move(hostPort);
    if (!ipAddress_)
        registrableDomain_ = ostra::registrableDomain(*host_);
}

void Uri::setPathAndQuery(std::string_view rest, size_t offset, bool hasAuthority)
{
    const size_t cut = rest.find_first_of("?#");
    if (cut != std::string_view::npos)
        suffixStart_ = offset + cut;
    std::string_view path = rest.substr(0, cut);
    if (cut != std::string_view::npos && rest[cut] == '?') {
        std::string_view query = rest.substr(cut + 1);
        query = query.substr(0, query.find('#'));
        query_ = std::string(query);
    }
    // An empty path after an authority means "/" (RFC 9110, 4.2.1).
    path_ = path.empty() && hasAuthority ? std::string("/") : std::string(path);
    pathAndQuery_ = query_ ? path_ + "?" + *query_ : path_;

    const std::string_view segment = lastSegment(path_);
    const size_t dot = segment.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < segment.size())
        extension_ = std::string(segment.substr(dot + 1));
}

std::optional<Uri> Uri::parseAbsolute(std::string_view text)
{
    const size_t schemeLen = schemeLength(text);
    if (schemeLen == 0)
        return std::nullopt;
    Uri uri;
    uri.form_ = Form::absolute;
    uri.text_ = std::string(text);
    uri.scheme_ = std::string(text.substr(0, schemeLen));
    const size_t authorityStart = schemeLen + 3;
    size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos)
        authorityEnd = text.size();
    auto authority = parseAuthority(text.substr(authorityStart, authorityEnd - authorityStart));
    if (!authority)
        return std::nullopt;
    uri.setAuthority(std::move(*authority));
    uri.setPathAndQuery(text.substr(authorityEnd), authorityEnd, true);
    return uri;
}

std::optional<Uri> Uri::parse(std::string_view rawText)
{
    const std::string escaped = escapeNonUtf8Bytes(rawText);
    const std::string_view text = escaped;
    if (text.empty())
        return std::nullopt;
    if (text == "*") {
        Uri uri;
        uri.form_ = Form::asterisk;
        uri.text_ = "*";
        uri.path_ = "*";
        uri.pathAndQuery_ = "*";
        return uri;
    }
    if (text.front() == '/') {
        Uri uri;
        uri.text_ = std::string(text);
        uri.setPathAndQuery(text, 0, false);
        return uri;
    }
    return parseAbsolute(text);
}

Uri Uri::fromRequestTarget(std::string_view rawTarget, const RequestContext& context)
{
    // Every part handed out is UTF-8 text.
    const std::string escapedTarget = escapeNonUtf8Bytes(rawTarget);
    const std::string_view target = escapedTarget;
    const std::string escapedHost = context.host ? escapeNonUtf8Bytes(*context.host) : std::string();

    if (context.method == "CONNECT" && schemeLength(target) == 0) {
        Uri uri;
        uri.form_ = Form::authority;
        uri.text_ = std::string(target);
        if (auto authority = parseAuthority(target))
            uri.setAuthority(std::move(*authority));
        return uri;
    }
    if (schemeLength(target) > 0) {
        if (auto uri = parseAbsolute(target))
            return std::move(*uri);
    }

    std::optional<Authority> host;
    std::string_view hostText;
    if (context.host) {
        hostText = trimWhitespace(escapedHost);
        if (!hostText.empty() && hostText.find('@') == std::string_view::npos)
            host = parseAuthority(hostText);
    }
    const bool known = host && !context.scheme.empty();
    const std::string prefix = known ? std::string(context.scheme) + "://" + std::string(hostText) : std::string();

    // A target that is neither origin- nor asterisk-form is kept as
    // written, without a prefix that would change what it says.
    const bool originForm = !target.empty() && target.front() == '/';
    Uri uri;
    if (known && (originForm || target == "*"))
        uri.scheme_ = std::string(context.scheme);
    if (host)
        uri.setAuthority(std::move(*host));
    if (target == "*") {
        // RFC 9112 rebuilds the target URI of "OPTIONS *" without a path;
        // the path alone keeps the form visible.
        uri.form_ = Form::asterisk;
        uri.text_ = known ? prefix : std::string("*");
        uri.path_ = "*";
        uri.pathAndQuery_ = "*";
        return uri;
    }
    uri.form_ = Form::origin;
    if (originForm && known) {
        uri.text_ = prefix + std::string(target);
        uri.setPathAndQuery(target, prefix.size(), false);
    } else {
        uri.text_ = std::string(target);
        uri.setPathAndQuery(target, 0, false);
    }
    return uri;
}

std::string Uri::stringWithoutQuery() const
{
    return suffixStart_ == std::string::npos ? text_ : text_.substr(0, suffixStart_);
}

std::optional<std::string> Uri::filename() const
{
    if (form_ == Form::authority || form_ == Form::asterisk)
        return std::nullopt;
    const std::string_view segment = lastSegment(path_);
    if (segment.empty())
        return std::nullopt;
    return percentDecodeQueryPart(segment);
}

std::vector<QueryPairView> Uri::encodedQueryPairs() const
{
    if (!query_)
        return {};
    return splitQuery(*query_);
}

std::vector<QueryPair> Uri::queryPairs() const
{
    std::vector<QueryPair> pairs;
    for (const auto& pair : encodedQueryPairs())
        pairs.push_back({percentDecodeFormPart(pair.key), percentDecodeFormPart(pair.value)});
    return pairs;
}

} // namespace ostra
