#include "curl/CurlCommand.h"

#include "curl/ShellWords.h"
#include "ffi/Boundary.h"
#include "json/JsonDocument.h"
#include "text/Ascii.h"
#include "text/StringOrder.h"
#include "text/Trim.h"
#include "text/Utf8.h"
#include "url/PercentEncoding.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace ostra::curl {

namespace {

// A name from the command line, fit to be quoted in a message.
std::string shown(std::string_view text)
{
    constexpr size_t kMax = 60;
    std::string out = sanitizedUtf8(text.substr(0, kMax));
    if (text.size() > kMax)
        out += "...";
    return out;
}

enum class Op {
    request,
    head,
    get,
    data,
    dataAscii,
    dataBinary,
    dataRaw,
    dataUrlEncode,
    json,
    form,
    formString,
    formEscape,
    uploadFile,
    user,
    digest,
    basic,
    userAgent,
    referer,
    cookie,
    range,
    requestTarget,
    http10,
    http11,
    http2,
    ipv4,
    ipv6,
    resolve,
    location,
    follow,
    maxRedirs,
    compressed,
    insecure,
    connectTimeout,
    maxTime,
    expect100Timeout,
    proxy,
    noproxy,
    url,
    header,
    globoff,
    ignored,
};

struct OptionInfo {
    std::string_view longName;
    char shortName; // 0: none
    Op op;
    bool takesValue;
};

constexpr OptionInfo kOptions[] = {
    {"request", 'X', Op::request, true},
    {"head", 'I', Op::head, false},
    {"get", 'G', Op::get, false},
    {"data", 'd', Op::data, true},
    {"data-ascii", 0, Op::dataAscii, true},
    {"data-binary", 0, Op::dataBinary, true},
    {"data-raw", 0, Op::dataRaw, true},
    {"data-urlencode", 0, Op::dataUrlEncode, true},
    {"json", 0, Op::json, true},
    {"form", 'F', Op::form, true},
    {"form-string", 0, Op::formString, true},
    {"form-escape", 0, Op::formEscape, false},
    {"upload-file", 'T', Op::uploadFile, true},
    {"user", 'u', Op::user, true},
    {"digest", 0, Op::digest, false},
    {"basic", 0, Op::basic, false},
    {"user-agent", 'A', Op::userAgent, true},
    {"referer", 'e', Op::referer, true},
    {"cookie", 'b', Op::cookie, true},
    {"range", 'r', Op::range, true},
    {"request-target", 0, Op::requestTarget, true},
    {"http1.0", '0', Op::http10, false},
    {"http1.1", 0, Op::http11, false},
    {"http2", 0, Op::http2, false},
    {"http2-prior-knowledge", 0, Op::http2, false},
    {"ipv4", '4', Op::ipv4, false},
    {"ipv6", '6', Op::ipv6, false},
    {"resolve", 0, Op::resolve, true},
    {"location", 'L', Op::location, false},
    {"location-trusted", 0, Op::location, false},
    {"follow", 0, Op::follow, false},
    {"max-redirs", 0, Op::maxRedirs, true},
    {"compressed", 0, Op::compressed, false},
    {"insecure", 'k', Op::insecure, false},
    {"connect-timeout", 0, Op::connectTimeout, true},
    {"max-time", 'm', Op::maxTime, true},
    {"expect100-timeout", 0, Op::expect100Timeout, true},
    {"proxy", 'x', Op::proxy, true},
    {"noproxy", 0, Op::noproxy, true},
    {"url", 0, Op::url, true},
    {"header", 'H', Op::header, true},
    {"globoff", 'g', Op::globoff, false},
    // What curl prints, saves or retries changes nothing in the request.
    {"silent", 's', Op::ignored, false},
    {"show-error", 'S', Op::ignored, false},
    {"verbose", 'v', Op::ignored, false},
    {"include", 'i', Op::ignored, false},
    {"show-headers", 0, Op::ignored, false},
    {"remote-name", 'O', Op::ignored, false},
    {"remote-name-all", 0, Op::ignored, false},
    {"remote-header-name", 'J', Op::ignored, false},
    {"progress-bar", '#', Op::ignored, false},
    {"no-progress-meter", 0, Op::ignored, false},
    {"fail", 'f', Op::ignored, false},
    {"fail-with-body", 0, Op::ignored, false},
    {"fail-early", 0, Op::ignored, false},
    {"no-buffer", 'N', Op::ignored, false},
    {"create-dirs", 0, Op::ignored, false},
    {"remote-time", 'R', Op::ignored, false},
    {"disable", 'q', Op::ignored, false},
    {"styled-output", 0, Op::ignored, false},
    {"trace-time", 0, Op::ignored, false},
    {"raw", 0, Op::ignored, false},
    {"tcp-nodelay", 0, Op::ignored, false},
    {"no-keepalive", 0, Op::ignored, false},
    {"retry-connrefused", 0, Op::ignored, false},
    {"retry-all-errors", 0, Op::ignored, false},
    {"junk-session-cookies", 'j', Op::ignored, false},
    {"path-as-is", 0, Op::ignored, false},
    {"no-sessionid", 0, Op::ignored, false},
    {"xattr", 0, Op::ignored, false},
    {"output", 'o', Op::ignored, true},
    {"output-dir", 0, Op::ignored, true},
    {"write-out", 'w', Op::ignored, true},
    {"dump-header", 'D', Op::ignored, true},
    {"trace", 0, Op::ignored, true},
    {"trace-ascii", 0, Op::ignored, true},
    {"stderr", 0, Op::ignored, true},
    {"retry", 0, Op::ignored, true},
    {"retry-delay", 0, Op::ignored, true},
    {"retry-max-time", 0, Op::ignored, true},
    {"cookie-jar", 'c', Op::ignored, true},
    {"keepalive-time", 0, Op::ignored, true},
    {"limit-rate", 0, Op::ignored, true},
    {"speed-limit", 'Y', Op::ignored, true},
    {"speed-time", 'y', Op::ignored, true},
    {"max-filesize", 0, Op::ignored, true},
};

const OptionInfo* findLong(std::string_view name)
{
    for (const auto& info : kOptions) {
        if (info.longName == name)
            return &info;
    }
    return nullptr;
}

const OptionInfo* findShort(char c)
{
    for (const auto& info : kOptions) {
        if (info.shortName == c)
            return &info;
    }
    return nullptr;
}

bool isTimeText(std::string_view text)
{
    // Seconds, possibly fractional: "5", "2.5", ".5".
    size_t digits = 0;
    size_t dots = 0;
    for (char c : text) {
        if (isAsciiDigit(c))
            ++digits;
        else if (c == '.')
            ++dots;
        else
            return false;
    }
    return digits > 0 && dots <= 1;
}

// curl_easy_escape: everything but ALPHA, DIGIT and -._~ as %XX.
std::string curlEscape(std::string_view text)
{
    return percentEncode(text, kUnreservedSet);
}

std::string_view bodyOptionName(BodyKind kind)
{
    switch (kind) {
    case BodyKind::data:
        return "--data";
    case BodyKind::dataAscii:
        return "--data-ascii";
    case BodyKind::dataBinary:
        return "--data-binary";
    case BodyKind::dataRaw:
        return "--data-raw";
    case BodyKind::dataUrlEncode:
        return "--data-urlencode";
    case BodyKind::json:
        return "--json";
    case BodyKind::form:
        return "--form";
    case BodyKind::formString:
        return "--form-string";
    case BodyKind::uploadFile:
        return "--upload-file";
    }
    return "--data";
}

bool isDataKind(BodyKind kind)
{
    return kind != BodyKind::form && kind != BodyKind::formString && kind != BodyKind::uploadFile;
}

// The query text that --get makes of one data option.
std::string queryTextOf(const BodyPart& part)
{
    const std::string& value = part.value;
    if (part.kind == BodyKind::dataUrlEncode) {
        if (!value.empty() && value.front() == '@')
            throw EngineFailure("Unsupported curl option: --get with --data-urlencode read from a file");
        size_t separator = value.find('=');
        if (separator == std::string::npos) {
            if (value.find('@') != std::string::npos)
                throw EngineFailure("Unsupported curl option: --get with --data-urlencode read from a file");
            return curlEscape(value);
        }
        const std::string_view name(value.data(), separator);
        const std::string_view content = std::string_view(value).substr(separator + 1);
        if (name.empty())
            return curlEscape(content);
        return std::string(name) + "=" + curlEscape(content);
    }
    if (part.kind != BodyKind::dataRaw && !value.empty() && value.front() == '@')
        throw EngineFailure("Unsupported curl option: --get with " + std::string(bodyOptionName(part.kind))
                            + " read from a file");
    return value;
}

bool isSchemeText(std::string_view text)
{
    if (text.empty() || !isAsciiAlpha(text[0]))
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isAsciiAlphanumeric(c) || c == '+' || c == '-' || c == '.'; });
}

void checkGlobbing(std::string_view url)
{
    // An IPv6 literal in brackets is not a glob; curl tells them apart too.
    size_t from = 0;
    const size_t schemeEnd = url.find("://");
    if (schemeEnd != std::string_view::npos) {
        from = schemeEnd + 3;
        const size_t at = url.find_first_of("/?#", from);
        std::string_view authority = url.substr(from, at == std::string_view::npos ? url.npos : at - from);
        const size_t userEnd = authority.rfind('@');
        const size_t hostStart = userEnd == std::string_view::npos ? 0 : userEnd + 1;
        if (authority.substr(hostStart).starts_with('[')) {
            const size_t close = authority.find(']', hostStart);
            if (close != std::string_view::npos)
                from += close + 1;
        }
    }
    for (size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if ((c == '{' || c == '}' || ((c == '[' || c == ']') && i >= from)))
            throw EngineFailure("Unsupported curl URL globbing: add --globoff to read [ ] { } literally");
    }
}

// The URL as curl sends it: "http://" added when there is no scheme, the
// fragment dropped, "/" for an empty path.
std::string normalizeUrl(std::string url)
{
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos || !isSchemeText(std::string_view(url).substr(0, schemeEnd))) {
        url.insert(0, "http://");
    } else {
        for (size_t i = 0; i < schemeEnd; ++i)
            url[i] = asciiLower(url[i]);
    }
    const size_t hostStart = url.find("://") + 3;
    const std::string scheme = url.substr(0, hostStart - 3);
    if (scheme != "http" && scheme != "https")
        throw EngineFailure("Unsupported URL scheme: " + shown(scheme));
    if (const size_t hash = url.find('#', hostStart); hash != std::string::npos)
        url.erase(hash);
    const size_t authorityEnd = std::min(url.find_first_of("/?", hostStart), url.size());
    std::string_view authority = std::string_view(url).substr(hostStart, authorityEnd - hostStart);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            throw EngineFailure("Invalid URL: " + shown(url));
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                throw EngineFailure("Invalid URL: " + shown(url));
            port = rest.substr(1);
        }
    } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() || host.find_first_of(" \t\r\n") != std::string_view::npos)
        throw EngineFailure("Invalid URL: " + shown(url));
    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value > 65535)
            throw EngineFailure("Invalid URL: " + shown(url));
    }
    if (authorityEnd == url.size() || url[authorityEnd] == '?')
        url.insert(authorityEnd, "/");
    return url;
}

std::vector<NameValue> queryPairs(std::string_view query)
{
    std::vector<NameValue> pairs;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view piece = query.substr(start, end - start);
        if (!piece.empty()) {
            const size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                pairs.push_back({percentDecodeFormPart(piece), std::string()});
            else
                pairs.push_back(
                    {percentDecodeFormPart(piece.substr(0, eq)), percentDecodeFormPart(piece.substr(eq + 1))});
        }
        start = end + 1;
    }
    return pairs;
}

class CommandReader {
public:
    Command read(std::string_view commandLine)
    {
        auto words = splitShellWords(commandLine);
        if (words.empty())
            throw EngineFailure("Not a curl command: the text is empty");
        const std::string& program = words.front();
        const std::string_view base = std::string_view(program).substr(program.rfind('/') + 1);
        if (base != "curl" && base != "curl.exe")
            throw EngineFailure("Not a curl command: it starts with \"" + shown(program) + "\"");
        bool optionsEnded = false;
        for (size_t i = 1; i < words.size(); ++i) {
            const std::string& word = words[i];
            if (optionsEnded || word.size() < 2 || word[0] != '-') {
                urls_.push_back(word);
                continue;
            }
            if (word == "--") {
                optionsEnded = true;
                continue;
            }
            if (word[1] == '-') {
                std::string_view name = std::string_view(word).substr(2);
                const OptionInfo* info = findLong(name);
                bool on = true;
                if (!info && name.starts_with("no-")) {
                    info = findLong(name.substr(3));
                    if (info && info->takesValue)
                        info = nullptr;
                    on = false;
                }
                if (!info)
                    throw EngineFailure("Unsupported curl option: " + shown(word));
                std::string value;
                if (info->takesValue) {
                    if (i + 1 >= words.size())
                        throw EngineFailure("The curl option " + shown(word) + " needs a value");
                    value = words[++i];
                }
                apply(*info, on, std::move(value), word);
                continue;
            }
            // One or more short options; a value is the rest of the word or
            // the next word.
            for (size_t k = 1; k < word.size(); ++k) {
                const OptionInfo* info = findShort(word[k]);
                const std::string name = "-" + shown(std::string_view(word).substr(k, 1));
                if (!info)
                    throw EngineFailure("Unsupported curl option: " + name);
                if (!info->takesValue) {
                    apply(*info, true, {}, name);
                    continue;
                }
                std::string value;
                if (k + 1 < word.size()) {
                    value = word.substr(k + 1);
                } else {
                    if (i + 1 >= words.size())
                        throw EngineFailure("The curl option " + name + " needs a value");
                    value = words[++i];
                }
                apply(*info, true, std::move(value), name);
                break;
            }
        }
        return finish();
    }

private:
    void apply(const OptionInfo& info, bool on, std::string value, std::string_view written)
    {
        switch (info.op) {
        case Op::request:
            method_ = value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
            break;
        case Op::head:
            head_ = on;
            break;
        case Op::get:
            get_ = on;
            break;
        case Op::data:
            body(BodyKind::data, std::move(value));
            break;
        case Op::dataAscii:
            body(BodyKind::dataAscii, std::move(value));
            break;
        case Op::dataBinary:
            body(BodyKind::dataBinary, std::move(value));
            break;
        case Op::dataRaw:
            body(BodyKind::dataRaw, std::move(value));
            break;
        case Op::dataUrlEncode:
            body(BodyKind::dataUrlEncode, std::move(value));
            break;
        case Op::json:
            body(BodyKind::json, std::move(value));
            break;
        case Op::form:
            body(BodyKind::form, std::move(value));
            break;
        case Op::formString:
            body(BodyKind::formString, std::move(value));
            break;
        case Op::uploadFile:
            body(BodyKind::uploadFile, std::move(value));
            break;
        case Op::formEscape:
            command_.formEscape = on;
            break;
        case Op::user:
            auth().userinfo = std::move(value);
            break;
        case Op::digest:
            if (on || command_.authorization)
                auth().digest = on;
            break;
        case Op::basic:
            if (on)
                auth().digest = false;
            break;
        case Op::userAgent:
            command_.userAgent = std::move(value);
            break;
        case Op::referer:
            command_.referer = std::move(value);
            break;
        case Op::cookie:
            // Several cookie texts are all sent; a file name stands alone.
            if (command_.cookie && command_.cookie->find('=') != std::string::npos
                && value.find('=') != std::string::npos)
                command_.cookie = *command_.cookie + "; " + value;
            else
                command_.cookie = std::move(value);
            break;
        case Op::range:
            command_.range = std::move(value);
            break;
        case Op::requestTarget:
            command_.requestTarget = std::move(value);
            break;
        case Op::http10:
            version(on, HttpVersion::http10);
            break;
        case Op::http11:
            version(on, HttpVersion::http11);
            break;
        case Op::http2:
            version(on, HttpVersion::http2);
            break;
        case Op::ipv4:
            family(on, AddressFamily::ipv4);
            break;
        case Op::ipv6:
            family(on, AddressFamily::ipv6);
            break;
        case Op::resolve:
            resolve(value);
            break;
        case Op::location:
        case Op::follow:
            command_.redirectEnabled = on;
            command_.redirectSource = on ? std::optional<RedirectSource>(info.op == Op::follow
                                                                             ? RedirectSource::followOption
                                                                             : RedirectSource::locationOption)
                                         : std::nullopt;
            break;
        case Op::maxRedirs:
            maxRedirects(value);
            break;
        case Op::compressed:
            command_.compressed = on;
            break;
        case Op::insecure:
            command_.insecure = on;
            break;
        case Op::connectTimeout:
            command_.connectTimeout = timeText(std::move(value), written);
            break;
        case Op::maxTime:
            command_.maxTime = timeText(std::move(value), written);
            break;
        case Op::expect100Timeout:
            command_.expect100Timeout = timeText(std::move(value), written);
            break;
        case Op::proxy:
            command_.proxyUrl = std::move(value);
            break;
        case Op::noproxy:
            command_.noProxy = std::move(value);
            break;
        case Op::url:
            urls_.push_back(std::move(value));
            break;
        case Op::header:
            header(value);
            break;
        case Op::globoff:
            globoff_ = on;
            break;
        case Op::ignored:
            break;
        }
    }

    Authorization& auth()
    {
        if (!command_.authorization)
            command_.authorization.emplace();
        return *command_.authorization;
    }

    void body(BodyKind kind, std::string value) { command_.body.push_back({kind, std::move(value)}); }

    void version(bool on, HttpVersion v)
    {
        if (on)
            command_.httpVersion = v;
        else if (command_.httpVersion == v)
            command_.httpVersion.reset();
    }

    void family(bool on, AddressFamily f)
    {
        if (on)
            command_.addressFamily = f;
        else if (command_.addressFamily == f)
            command_.addressFamily.reset();
    }

    static std::string timeText(std::string value, std::string_view option)
    {
        if (!isTimeText(value))
            throw EngineFailure("Invalid value for the curl option " + std::string(option) + ": " + shown(value));
        return value;
    }

    void maxRedirects(const std::string& value)
    {
        if (value == "-1") { // no limit
            command_.maxRedirects.reset();
            return;
        }
        uint32_t n = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (value.empty() || ec != std::errc() || end != value.data() + value.size())
            throw EngineFailure("Invalid value for the curl option --max-redirs: " + shown(value));
        command_.maxRedirects = n;
    }

    // [+]host:port:address[,address]...
    void resolve(std::string_view value)
    {
        if (value.starts_with('-'))
            throw EngineFailure("Unsupported curl option: --resolve removing an entry");
        if (value.starts_with('+'))
            value.remove_prefix(1);
        const size_t c1 = value.find(':');
        const size_t c2 = c1 == std::string_view::npos ? c1 : value.find(':', c1 + 1);
        if (c2 == std::string_view::npos || c1 == 0 || c2 == c1 + 1 || c2 + 1 >= value.size())
            throw EngineFailure("Invalid value for the curl option --resolve: " + shown(value));
        ResolveEntry entry;
        entry.host = std::string(value.substr(0, c1));
        entry.port = std::string(value.substr(c1 + 1, c2 - c1 - 1));
        std::string_view rest = value.substr(c2 + 1);
        size_t start = 0;
        while (start <= rest.size()) {
            size_t end = rest.find(',', start);
            if (end == std::string_view::npos)
                end = rest.size();
            std::string_view address = rest.substr(start, end - start);
            if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
                address = address.substr(1, address.size() - 2);
            if (address.empty())
                throw EngineFailure("Invalid value for the curl option --resolve: " + shown(value));
            entry.addresses.emplace_back(address);
            start = end + 1;
        }
        command_.resolve.push_back(std::move(entry));
    }

    void header(std::string_view value)
    {
        if (value.starts_with('@'))
            throw EngineFailure("Unsupported curl option: --header read from a file");
        const size_t colon = value.find(':');
        if (colon == std::string_view::npos) {
            // "Name;" sends the header with an empty value; anything else
            // without a colon is not a header and curl skips it.
            if (value.size() > 1 && value.back() == ';' && value.find(';') == value.size() - 1)
                command_.headers.push_back({std::string(value.substr(0, value.size() - 1)), std::string()});
            return;
        }
        std::string_view name = value.substr(0, colon);
        std::string_view content = value.substr(colon + 1);
        content = trimRightIf(trimLeftIf(content, isOws), isHttpWhitespace);
        // "Name:" removes a header curl would add; it sends nothing.
        if (name.empty() || content.empty())
            return;
        command_.headers.push_back({std::string(name), std::string(content)});
    }

    Command finish()
    {
        if (urls_.empty())
            throw EngineFailure("The curl command has no URL");
        if (urls_.size() > 1)
            throw EngineFailure("Unsupported curl command: more than one URL");
        std::string url = urls_.front();
        if (url.empty())
            throw EngineFailure("The curl command has an empty URL");
        if (!globoff_)
            checkGlobbing(url);
        url = normalizeUrl(std::move(url));

        if (get_) {
            // --get sends the data options as the query.
            std::string query;
            std::vector<BodyPart> kept;
            for (auto& part : command_.body) {
                if (!isDataKind(part.kind)) {
                    kept.push_back(std::move(part));
                    continue;
                }
                if (!query.empty())
                    query += '&';
                query += queryTextOf(part);
            }
            command_.body = std::move(kept);
            if (!query.empty())
                url += (url.find('?') == std::string::npos ? "?" : "&") + query;
        }
        command_.url = url;
        const size_t question = url.find('?');
        command_.baseUrl = url.substr(0, question);
        if (question != std::string::npos)
            command_.urlQuery = queryPairs(std::string_view(url).substr(question + 1));

        if (method_) {
            command_.method = *method_;
            command_.methodSource = MethodSource::requestOption;
        } else if (head_) {
            command_.method = "HEAD";
            command_.methodSource = MethodSource::headOption;
        } else if (get_) {
            command_.method = "GET";
            command_.methodSource = MethodSource::getOption;
        } else if (!command_.body.empty()) {
            switch (command_.body.front().kind) {
            case BodyKind::json:
                command_.method = "POST";
                command_.methodSource = MethodSource::jsonOption;
                break;
            case BodyKind::form:
            case BodyKind::formString:
                command_.method = "POST";
                command_.methodSource = MethodSource::formOption;
                break;
            case BodyKind::uploadFile:
                command_.method = "PUT";
                command_.methodSource = MethodSource::uploadFileOption;
                break;
            default:
                command_.method = "POST";
                command_.methodSource = MethodSource::dataOption;
            }
        } else {
            command_.method = "GET";
            command_.methodSource = MethodSource::implicit;
        }
        return std::move(command_);
    }

    Command command_;
    std::vector<std::string> urls_;
    std::optional<std::string> method_;
    bool head_ = false;
    bool get_ = false;
    bool globoff_ = false;
};

// ---- The document --------------------------------------------------------

class JsonOut {
public:
    explicit JsonOut(std::string& out) : out_(out) {}

    void string(std::string_view text, std::string_view where)
    {
        if (!isValidUtf8(text))
            throw EngineFailure("Unsupported curl command: " + std::string(where) + " is not UTF-8 text");
        json::appendQuoted(out_, text);
    }

    void key(std::string_view name)
    {
        comma();
        out_ += '"';
        out_ += name;
        out_ += "\":";
        fresh_ = true;
    }

    void field(std::string_view name, std::string_view text, std::string_view where)
    {
        key(name);
        string(text, where);
        fresh_ = false;
    }
    void optionalField(std::string_view name, const std::optional<std::string>& text, std::string_view where)
    {
        if (text)
            field(name, *text, where);
    }
    void flag(std::string_view name, bool value)
    {
        key(name);
        out_ += value ? "true" : "false";
        fresh_ = false;
    }
    void word(std::string_view name, std::string_view value) // an enumeration string
    {
        key(name);
        out_ += '"';
        out_ += value;
        out_ += '"';
        fresh_ = false;
    }
    void number(std::string_view name, uint32_t value)
    {
        key(name);
        out_ += std::to_string(value);
        fresh_ = false;
    }

    void open(char bracket)
    {
        comma();
        out_ += bracket;
        fresh_ = true;
    }
    void close(char bracket)
    {
        out_ += bracket;
        fresh_ = false;
    }
    // Strings as array elements.
    void element(std::string_view text, std::string_view where)
    {
        comma();
        string(text, where);
        fresh_ = false;
    }

private:
    void comma()
    {
        if (!fresh_)
            out_ += ',';
        fresh_ = false;
    }

    std::string& out_;
    bool fresh_ = true;
};

std::string_view nameOf(MethodSource source)
{
    switch (source) {
    case MethodSource::implicit:
        return "implicit";
    case MethodSource::requestOption:
        return "requestOption";
    case MethodSource::headOption:
        return "headOption";
    case MethodSource::getOption:
        return "getOption";
    case MethodSource::dataOption:
        return "dataOption";
    case MethodSource::jsonOption:
        return "jsonOption";
    case MethodSource::formOption:
        return "formOption";
    case MethodSource::uploadFileOption:
        return "uploadFileOption";
    }
    return "implicit";
}

std::string_view nameOf(BodyKind kind)
{
    switch (kind) {
    case BodyKind::data:
        return "data";
    case BodyKind::dataAscii:
        return "dataAscii";
    case BodyKind::dataBinary:
        return "dataBinary";
    case BodyKind::dataRaw:
        return "dataRaw";
    case BodyKind::dataUrlEncode:
        return "dataUrlEncode";
    case BodyKind::json:
        return "json";
    case BodyKind::form:
        return "form";
    case BodyKind::formString:
        return "formString";
    case BodyKind::uploadFile:
        return "uploadFile";
    }
    return "data";
}

void pairs(JsonOut& json, std::string_view key, const std::vector<NameValue>& list, std::string_view where)
{
    json.key(key);
    json.open('[');
    for (const auto& pair : list) {
        json.open('{');
        json.field("name", pair.name, where);
        json.field("value", pair.value, where);
        json.close('}');
    }
    json.close(']');
}

} // namespace

Command parseCommand(std::string_view commandLine)
{
    return CommandReader().read(commandLine);
}

std::string toJson(const Command& c)
{
    std::string out;
    JsonOut json(out);
    json.open('{');
    json.key("request");
    json.open('{');
    json.field("url", c.url, "the URL");
    json.field("baseUrl", c.baseUrl, "the URL");
    pairs(json, "urlQuery", c.urlQuery, "the URL");
    json.optionalField("requestTarget", c.requestTarget, "the value of --request-target");
    if (c.httpVersion) {
        constexpr std::array<std::string_view, 3> names {"http10", "http11", "http2"};
        json.word("httpVersion", names[static_cast<size_t>(*c.httpVersion)]);
    }
    json.field("method", c.method, "the value of --request");
    json.word("methodSource", nameOf(c.methodSource));
    pairs(json, "headers", c.headers, "a --header value");
    json.optionalField("range", c.range, "the value of --range");
    if (c.authorization) {
        json.key("authorization");
        json.open('{');
        json.word("type", c.authorization->digest ? "digest" : "basic");
        json.optionalField("userinfo", c.authorization->userinfo, "the value of --user");
        json.close('}');
    }
    json.optionalField("userAgent", c.userAgent, "the value of --user-agent");
    json.optionalField("referer", c.referer, "the value of --referer");
    json.optionalField("cookie", c.cookie, "the value of --cookie");
    if (!c.body.empty()) {
        json.key("body");
        json.open('{');
        json.flag("formEscape", c.formEscape);
        json.key("parts");
        json.open('[');
        for (const auto& part : c.body) {
            json.open('{');
            json.word("type", nameOf(part.kind));
            const std::string where = "the value of " + std::string(bodyOptionName(part.kind));
            json.field(part.kind == BodyKind::uploadFile ? "path" : "value", part.value, where);
            json.close('}');
        }
        json.close(']');
        json.close('}');
    }
    json.close('}');

    json.key("options");
    json.open('{');
    if (c.addressFamily)
        json.word("addressFamily", *c.addressFamily == AddressFamily::ipv4 ? "ipv4" : "ipv6");
    json.key("resolve");
    json.open('[');
    for (const auto& entry : c.resolve) {
        json.open('{');
        json.field("host", entry.host, "a --resolve value");
        json.field("port", entry.port, "a --resolve value");
        json.key("addresses");
        json.open('[');
        for (const auto& address : entry.addresses)
            json.element(address, "a --resolve value");
        json.close(']');
        json.close('}');
    }
    json.close(']');
    json.key("redirect");
    json.open('{');
    json.flag("enabled", c.redirectEnabled);
    if (c.redirectSource)
        json.word("source", *c.redirectSource == RedirectSource::locationOption ? "locationOption" : "followOption");
    if (c.maxRedirects)
        json.number("maxRedirects", *c.maxRedirects);
    json.close('}');
    json.flag("compressed", c.compressed);
    json.flag("insecure", c.insecure);
    json.key("timeouts");
    json.open('{');
    json.optionalField("connectTimeout", c.connectTimeout, "the value of --connect-timeout");
    json.optionalField("maxTime", c.maxTime, "the value of --max-time");
    json.optionalField("expect100Timeout", c.expect100Timeout, "the value of --expect100-timeout");
    json.close('}');
    json.key("proxy");
    json.open('{');
    json.optionalField("url", c.proxyUrl, "the value of --proxy");
    json.optionalField("noProxy", c.noProxy, "the value of --noproxy");
    json.close('}');
    json.close('}');
    json.close('}');
    return out;
}

} // namespace ostra::curl
