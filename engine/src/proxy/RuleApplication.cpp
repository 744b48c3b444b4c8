#include "proxy/RuleApplication.h"

#include "ffi/Boundary.h"
#include "mime/ResourceType.h"
#include "net/Idna.h"
#include "net/Upstream.h"
#include "text/Ascii.h"
#include "text/StringOrder.h"
#include "url/PercentEncoding.h"
#include "url/Uri.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <type_traits>

namespace ostra::proxy {

namespace {

template <class... Ts>
struct Visitor : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Visitor(Ts...) -> Visitor<Ts...>;

bool isFieldValue(std::string_view value)
{
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The proxy frames every body itself: rules never set these.
bool isFramingField(std::string_view name)
{
    return equalsAsciiCaseInsensitive(name, "Content-Length") || equalsAsciiCaseInsensitive(name, "Transfer-Encoding");
}

// A path or query a rule wrote, made fit for a request line: what cannot
// stand in a target (spaces, controls, bytes past ASCII, "#") is
// percent-encoded; everything else stays as written.
std::string fitForTarget(std::string_view text)
{
    return percentEncode(text, kRequestTargetWithoutFragmentSet);
}

// A host as rules give it: brackets around an IPv6 literal, an
// international name as its A-label (kept as written when IDNA refuses it:
// connecting then fails with the reason).
std::string ruleHost(std::string_view host)
{
    if (host.find(':') != std::string_view::npos && !host.starts_with('['))
        return "[" + std::string(host) + "]";
    if (net::needsAsciiConversion(host)) {
        net::AsciiHost ascii = net::toAsciiHost(host);
        if (ascii.ok())
            return ascii.host;
    }
    return std::string(host);
}

void setPathAndQuery(RuleRequest& request, std::string_view value)
{
    const size_t question = value.find('?');
    std::string_view path = value.substr(0, question);
    request.path = path.starts_with('/') ? fitForTarget(path) : "/" + fitForTarget(path);
    if (question == std::string_view::npos)
        request.query.reset();
    else
        request.query = fitForTarget(value.substr(question + 1));
}

// Host and port of "host", "host:port", "[v6]" or "[v6]:port"; nothing
// when the text names no usable authority.
std::optional<std::pair<std::string, std::optional<uint16_t>>> splitAuthority(std::string_view text)
{
    const auto uri = Uri::parse("http://" + std::string(text) + "/");
    if (!uri || !uri->host() || uri->host()->empty() || uri->port() == uint16_t {0})
        return std::nullopt;
    if (text.find_first_of("/?#@") != std::string_view::npos)
        return std::nullopt;
    return std::make_pair(ruleHost(*uri->host()), uri->port());
}

std::string replaceLiteral(std::string_view text, std::string_view search, std::string_view replacement,
                           size_t maxResult, bool* tooLong = nullptr)
{
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(search, from);
        if (at == std::string_view::npos)
            break;
        out.append(text.substr(from, at - from));
        out.append(replacement);
        from = at + search.size();
        if (out.size() > maxResult) {
            if (tooLong)
                *tooLong = true;
            return std::string(text);
        }
    }
    if (from == 0)
        return std::string(text);
    out.append(text.substr(from));
    if (out.size() > maxResult) {
        if (tooLong)
            *tooLong = true;
        return std::string(text);
    }
    return out;
}

std::string encodedQueryKey(std::string_view pair)
{
    return percentDecodeQueryPart(pair.substr(0, pair.find('=')));
}

// The query pairs as written, without empty pieces.
std::vector<std::string> queryPieces(const std::optional<std::string>& query)
{
    std::vector<std::string> pieces;
    if (!query)
        return pieces;
    std::string_view rest = *query;
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        if (!piece.empty())
            pieces.emplace_back(piece);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
    return pieces;
}

std::optional<std::string> joinQuery(const std::vector<std::string>& pieces)
{
    if (pieces.empty())
        return std::nullopt;
    std::string out;
    for (const auto& piece : pieces) {
        if (!out.empty())
            out += '&';
        out += piece;
    }
    return out;
}

LocalAnswer textAnswer(uint16_t status, std::string text)
{
    LocalAnswer answer;
    answer.status = status;
    answer.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
    answer.headers.push_back({"Cache-Control", "no-store"});
    answer.body = std::move(text);
    return answer;
}

// A book made by hand may hold any delay: the sum stays within a day.
std::chrono::milliseconds addedDelay(std::chrono::milliseconds total, std::chrono::milliseconds more)
{
    const auto longest = rules::action::kLongestDelay;
    return std::min(total + std::clamp(more, std::chrono::milliseconds(0), longest), longest);
}

void addRuleFields(std::vector<http::HeaderField>& fields, const std::vector<rules::HeaderValue>& values)
{
    for (const auto& value : values)
        if (!isFramingField(value.name))
            setField(fields, value.name, value.value);
}

bool isPseudoFileSystem(int fd)
{
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return true;
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
        return true;
    default:
        return false;
    }
}

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

// What a path names is first only looked at: an O_PATH descriptor opens
// nothing, and opening a device can act on it (a tape rewinds, a watchdog
// starts). Only a regular file is then opened for reading.
constexpr int kLookFlags = O_PATH | O_CLOEXEC;

// openat2 answers EAGAIN when anything on the system was renamed while it
// resolved a ".." beneath the folder: it is asked again, so many times that
// only a storm of renames could still turn a file away.
constexpr int kBeneathAttempts = 64;

// `relative` under `folder`, never leaving it: the kernel refuses ".." and
// links that lead out (RESOLVE_BENEATH). Where openat2 is missing, each part
// is looked at without following links at all.
Descriptor openBeneath(int folder, const std::string& relative)
{
    open_how how {};
    how.flags = static_cast<uint64_t>(kLookFlags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < kBeneathAttempts; ++attempt) {
        const long fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return Descriptor(static_cast<int>(fd));
        if (errno != EAGAIN)
            break;
    }
    if (errno != ENOSYS && errno != EPERM)
        return Descriptor();
    Descriptor at(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    std::string_view rest = relative;
    while (at && !rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string part(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        const int folderOnly = rest.empty() ? 0 : O_DIRECTORY;
        at = Descriptor(::openat(at.get(), part.c_str(), kLookFlags | O_NOFOLLOW | folderOnly));
    }
    return at;
}

// The decoded request path as a path under the folder: segments joined by
// "/", "." left out; nothing when a segment is ".." or holds a NUL.
std::optional<std::string> relativeRequestPath(std::string_view requestPath)
{
    const std::string decoded = percentDecodeBytes(requestPath, false);
    if (decoded.find('\0') != std::string::npos)
        return std::nullopt;
    std::string out;
    std::string_view rest = decoded;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}

OpenedFile servedFile(const Descriptor& looked, std::string name)
{
    struct stat info {};
    // A link is one the fallback did not follow (O_PATH | O_NOFOLLOW gives the link itself).
    if (::fstat(looked.get(), &info) != 0 || S_ISLNK(info.st_mode))
        return {LocalOpen::missing, nullptr, {}};
    if (!S_ISREG(info.st_mode) || isPseudoFileSystem(looked.get()))
        return {LocalOpen::notRegular, nullptr, {}};
    // The very file looked at is opened, not its name again, which could
    // name something else by now. A lease another program holds is not
    // waited for (O_NONBLOCK); unreadable, the file is as good as missing.
    const std::string self = "/proc/self/fd/" + std::to_string(looked.get());
    Descriptor fd(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {LocalOpen::missing, nullptr, {}};
    // Reading may block now: a regular file has nothing to wait for.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_shared<LocalFile>(fd.release(), static_cast<uint64_t>(info.st_size));
    return {LocalOpen::found, std::move(file), std::move(name)};
}

struct ContentTypeEntry {
    std::string_view extension;
    std::string_view type;
};

constexpr ContentTypeEntry kContentTypes[] = {
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"xml", "application/xml"},
    {"txt", "text/plain; charset=utf-8"},
    {"md", "text/markdown; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"pdf", "application/pdf"},
    {"wasm", "application/wasm"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
};

struct ContentKindEntry {
    std::string_view name;
    ResourceType type;
};

constexpr ContentKindEntry kContentKinds[] = {
    {"audio", ResourceType::audio},
    {"binary", ResourceType::binary},
    {"css", ResourceType::css},
    {"event-stream", ResourceType::eventStream},
    {"eventstream", ResourceType::eventStream},
    {"font", ResourceType::font},
    {"form", ResourceType::form},
    {"html", ResourceType::html},
    {"image", ResourceType::image},
    {"javascript", ResourceType::javaScript},
    {"js", ResourceType::javaScript},
    {"json", ResourceType::json},
    {"jsonl", ResourceType::jsonl},
    {"markdown", ResourceType::markdown},
    {"msgpack", ResourceType::msgPack},
    {"multipart", ResourceType::multipart},
    {"pdf", ResourceType::pdf},
    {"plaintext", ResourceType::plaintext},
    {"text", ResourceType::plaintext},
    {"protobuf", ResourceType::protobuf},
    {"grpc", ResourceType::grpc},
    {"shellscript", ResourceType::shellScript},
    {"video", ResourceType::video},
    {"xml", ResourceType::xml},
};

struct ReasonEntry {
    uint16_t status;
    std::string_view reason;
};

constexpr ReasonEntry kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {508, "Loop Detected"},
    {511, "Network Authentication Required"},
};

} // namespace

std::string RuleRequest::authority() const
{
    if (port == defaultPort())
        return host;
    return host + ":" + std::to_string(port);
}

std::string RuleRequest::origin() const
{
    return scheme + "://" + authority();
}

std::string RuleRequest::pathAndQuery() const
{
    if (!query)
        return path;
    return path + "?" + *query;
}

std::string RuleRequest::url() const
{
    if (path == "*")
        return origin() + (query ? "?" + *query : std::string());
    return origin() + pathAndQuery();
}

RuleRequest makeRuleRequest(std::string method, std::string scheme, std::string host, uint16_t port,
                            std::string_view originTarget, std::vector<http::HeaderField> headers)
{
    RuleRequest request;
    request.method = std::move(method);
    request.scheme = asciiLower(scheme);
    request.host = ruleHost(host);
    request.port = port;
    const size_t question = originTarget.find('?');
    request.path = std::string(originTarget.substr(0, question));
    if (request.path.empty())
        request.path = "/";
    if (question != std::string_view::npos)
        request.query = std::string(originTarget.substr(question + 1));
    request.headers = std::move(headers);
    return request;
}

std::string expandPlaceholders(std::string_view text, const RuleRequest& request)
{
    std::string out;
    out.reserve(text.size() + 64);
    size_t from = 0;
    for (;;) {
        const size_t open = text.find("${", from);
        if (open == std::string_view::npos)
            break;
        const size_t close = text.find('}', open + 2);
        if (close == std::string_view::npos)
            break;
        out.append(text.substr(from, open - from));
        const std::string_view name = text.substr(open + 2, close - open - 2);
        if (name == "url")
            out += request.url();
        else if (name == "origin")
            out += request.origin();
        else if (name == "scheme")
            out += request.scheme;
        else if (name == "host")
            out += request.host;
        else if (name == "port")
            out += std::to_string(request.port);
        else if (name == "path")
            out += request.path;
        else if (name == "query")
            out += request.query.value_or("");
        else if (name == "path_and_query")
            out += request.pathAndQuery();
        else
            out.append(text.substr(open, close + 1 - open));
        from = close + 1;
    }
    out.append(text.substr(from));
    return out;
}

LocalFile::~LocalFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string LocalFile::read(size_t max)
{
    std::string out(max, '\0');
    for (;;) {
        const ssize_t n = ::read(fd_, out.data(), max);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EngineFailure(std::string("cannot read the rule's file: ") + std::strerror(errno));
        out.resize(static_cast<size_t>(n));
        return out;
    }
}

LocalAnswer blockAnswer(const rules::Rule& rule)
{
    LocalAnswer answer = textAnswer(403, "Blocked by the Vardun rule \"" + rule.ruleSet + "/" + rule.name + "\".\n");
    answer.final = true;
    return answer;
}

LocalAnswer loopAnswer(std::string_view authority)
{
    LocalAnswer answer = textAnswer(508, "Vardun: the rules send this request to Vardun itself ("
                                             + std::string(authority) + "), which would loop; it was not sent.\n");
    answer.final = true;
    return answer;
}

LocalAnswer respondAnswer(const rules::action::Respond& respond)
{
    LocalAnswer answer;
    answer.status = static_cast<uint16_t>(respond.status);
    addRuleFields(answer.headers, respond.headers);
    answer.body = respond.body.value_or("");
    return answer;
}

OpenedFile openMappedFile(const std::filesystem::path& path, std::string_view requestPath)
{
    // The rule's own path is the user's: links in it are followed.
    Descriptor root(::open(path.c_str(), kLookFlags));
    if (!root)
        return {LocalOpen::missing, nullptr, {}};
    struct stat info {};
    if (::fstat(root.get(), &info) != 0)
        return {LocalOpen::missing, nullptr, {}};
    if (!S_ISDIR(info.st_mode))
        return servedFile(root, path.filename().string());

    const std::optional<std::string> relative = relativeRequestPath(requestPath);
    if (!relative)
        return {LocalOpen::missing, nullptr, {}};
    std::string name = *relative;
    Descriptor found = name.empty() ? Descriptor(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0))
                                    : openBeneath(root.get(), name);
    if (!found)
        return {LocalOpen::missing, nullptr, {}};
    if (::fstat(found.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        found = openBeneath(found.get(), "index.html");
        if (!found)
            return {LocalOpen::missing, nullptr, {}};
        name = "index.html";
    }
    const size_t slash = name.rfind('/');
    return servedFile(found, slash == std::string::npos ? name : name.substr(slash + 1));
}

LocalAnswer mapLocalAnswer(const rules::action::MapLocal& map, std::string_view requestPath)
{
    OpenedFile opened = openMappedFile(map.path, requestPath);
    if (opened.result == LocalOpen::missing)
        return textAnswer(404, "Vardun: the map_local rule has no file for this request.\n");
    if (opened.result == LocalOpen::notRegular)
        return textAnswer(403, "Vardun: the map_local rule names something that is not a regular file.\n");
    LocalAnswer answer;
    answer.status = static_cast<uint16_t>(map.status.value_or(200));
    const std::string type = map.contentType ? *map.contentType : std::string(contentTypeForFileName(opened.name));
    answer.headers.push_back({"Content-Type", type});
    addRuleFields(answer.headers, map.headers);
    answer.file = std::move(opened.file);
    return answer;
}

std::string_view contentTypeForFileName(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return "application/octet-stream";
    const std::string extension = asciiLower(name.substr(dot + 1));
    for (const auto& entry : kContentTypes)
        if (entry.extension == extension)
            return entry.type;
    return "application/octet-stream";
}

uint32_t contentKindValue(std::string_view kind)
{
    const std::string lower = asciiLower(kind);
    for (const auto& entry : kContentKinds)
        if (entry.name == lower)
            return static_cast<uint32_t>(entry.type);
    return 0;
}

RequestRules applyRequestRules(std::span<const rules::Rule* const> matched, RuleRequest& request)
{
    RequestRules out;
    out.matched.assign(matched.begin(), matched.end());
    const std::string scheme = request.scheme;
    const std::string host = request.host;
    const uint16_t port = request.port;
    for (const rules::Rule* rule : matched) {
        for (const rules::Action& action : rule->actions) {
            // Request actions after an answer have no request left to change.
            const bool open = !out.answer;
            bool ran = true;
            std::visit(
                Visitor {
                    [&](const rules::action::Hide&) {
                        out.hide = true;
                        ran = false;
                    },
                    [&](const rules::action::Stop&) { ran = false; },
                    [&](const rules::action::Block&) {
                        if (open)
                            out.answer = blockAnswer(*rule);
                        ran = open;
                    },
                    [&](const rules::action::Delay& delay) {
                        ran = open && delay.phase == rules::Phase::request;
                        if (delay.phase == rules::Phase::response)
                            out.responseActions.push_back(&action);
                        else if (ran)
                            out.requestDelay = addedDelay(out.requestDelay, delay.duration);
                    },
                    [&](const rules::action::MapRemote& map) {
                        ran = false;
                        if (!open)
                            return;
                        const auto uri = Uri::parse(expandPlaceholders(map.url, request));
                        if (!uri || uri->form() != Uri::Form::absolute || !uri->scheme() || !uri->host()
                            || uri->host()->empty())
                            return;
                        const std::string newScheme = asciiLower(*uri->scheme());
                        if (newScheme != "http" && newScheme != "https")
                            return;
                        request.scheme = newScheme;
                        request.host = ruleHost(*uri->host());
                        request.port = uri->port().value_or(request.defaultPort());
                        request.path = uri->path().empty() ? "/" : fitForTarget(uri->path());
                        if (uri->query())
                            request.query = fitForTarget(*uri->query());
                        else
                            request.query.reset();
                        ran = true;
                    },
                    [&](const rules::action::MapLocal& map) {
                        if (open)
                            out.answer = mapLocalAnswer(map, request.path);
                        ran = open;
                    },
                    [&](const rules::action::Respond& respond) {
                        if (open)
                            out.answer = respondAnswer(respond);
                        ran = open;
                    },
                    [&](const rules::action::SetScheme& set) {
                        ran = open && (set.value == "http" || set.value == "https");
                        if (!ran)
                            return;
                        // A port that was the old scheme's own becomes the new one's.
                        const bool defaultPort = request.port == request.defaultPort();
                        request.scheme = set.value;
                        if (defaultPort)
                            request.port = request.defaultPort();
                    },
                    [&](const rules::action::SetHost& set) {
                        ran = open && !set.value.empty();
                        if (ran)
                            request.host = ruleHost(set.value);
                    },
                    [&](const rules::action::SetPort& set) {
                        ran = open && set.value != 0;
                        if (ran)
                            request.port = set.value;
                    },
                    [&](const rules::action::SetAuthority& set) {
                        const auto authority = open ? splitAuthority(set.value) : std::nullopt;
                        ran = authority.has_value();
                        if (!ran)
                            return;
                        request.host = authority->first;
                        request.port = authority->second.value_or(request.defaultPort());
                    },
                    [&](const rules::action::SetPath& set) {
                        ran = open;
                        if (ran)
                            request.path = set.value.starts_with('/') ? fitForTarget(set.value)
                                                                      : "/" + fitForTarget(set.value);
                    },
                    [&](const rules::action::SetPathAndQuery& set) {
                        ran = open;
                        if (ran)
                            setPathAndQuery(request, set.value);
                    },
                    [&](const rules::action::ReplaceInPath& replace) {
                        ran = open && !replace.search.empty();
                        if (ran)
                            request.path = fitForTarget(
                                replaceLiteral(request.path, replace.search, replace.replacement, 64 * 1024));
                    },
                    [&](const rules::action::ReplaceInPathRegex& replace) {
                        ran = open && replace.pattern;
                        if (!ran)
                            return;
                        if (auto replaced = replace.pattern->replaceAll(request.path, replace.replacement, 64 * 1024))
                            request.path = replaced->starts_with('/') ? fitForTarget(*replaced)
                                                                      : "/" + fitForTarget(*replaced);
                    },
                    [&](const rules::action::SetQuery& set) {
                        ran = open && !set.name.empty();
                        if (!ran)
                            return;
                        std::vector<std::string> pieces = queryPieces(request.query);
                        const std::string pair = percentEncodeQueryPart(set.name) + "="
                                                 + percentEncodeQueryPart(set.value);
                        bool placed = false;
                        std::vector<std::string> kept;
                        for (auto& piece : pieces) {
                            if (encodedQueryKey(piece) != set.name) {
                                kept.push_back(std::move(piece));
                            } else if (!placed) {
                                kept.push_back(pair);
                                placed = true;
                            }
                        }
                        if (!placed)
                            kept.push_back(pair);
                        request.query = joinQuery(kept);
                    },
                    [&](const rules::action::RemoveQuery& remove) {
                        ran = open;
                        if (!ran || !request.query)
                            return;
                        std::vector<std::string> pieces = queryPieces(request.query);
                        std::erase_if(pieces,
                                      [&](const std::string& piece) { return encodedQueryKey(piece) == remove.name; });
                        request.query = joinQuery(pieces);
                    },
                    [&](const rules::action::SetRequestHeader& set) {
                        ran = open && !isFramingField(set.name);
                        if (ran && setField(request.headers, set.name, set.value))
                            out.hostFieldSet |= equalsAsciiCaseInsensitive(set.name, "Host");
                    },
                    [&](const rules::action::RemoveRequestHeader& remove) {
                        ran = open && !isFramingField(remove.name);
                        if (ran && removeField(request.headers, remove.name))
                            out.hostFieldSet |= equalsAsciiCaseInsensitive(remove.name, "Host");
                    },
                    [&](const auto&) {
                        // The response's actions: they count when they run.
                        out.responseActions.push_back(&action);
                        ran = false;
                    },
                },
                action);
            out.modified |= ran;
        }
    }
    out.destinationChanged = request.scheme != scheme || net::normalizeHost(request.host) != net::normalizeHost(host)
                             || request.port != port;
    // The server is told whom it is asked as (RFC 9112, 3.2), unless a rule
    // chose the field itself.
    if (out.destinationChanged && !out.hostFieldSet && !out.answer) {
        const bool had = std::any_of(request.headers.begin(), request.headers.end(), [](const http::HeaderField& f) {
            return equalsAsciiCaseInsensitive(f.name, "Host");
        });
        if (had)
            setField(request.headers, "Host", request.authority());
    }
    return out;
}

bool applyResponseHeadActions(std::span<const rules::Action* const> actions, http::ResponseHead& head)
{
    bool ran = false;
    for (const rules::Action* action : actions) {
        if (const auto* set = std::get_if<rules::action::SetStatus>(action)) {
            // A final answer stays final.
            if (set->code >= 200 && set->code <= 999) {
                head.status = static_cast<uint16_t>(set->code);
                head.reason = std::string(reasonPhrase(head.status));
                ran = true;
            }
        } else if (const auto* field = std::get_if<rules::action::SetResponseHeader>(action)) {
            if (!isFramingField(field->name)) {
                setField(head.headers, field->name, field->value);
                ran = true;
            }
        } else if (const auto* remove = std::get_if<rules::action::RemoveResponseHeader>(action)) {
            if (!isFramingField(remove->name)) {
                removeField(head.headers, remove->name);
                ran = true;
            }
        }
    }
    return ran;
}

bool hasBodyActions(std::span<const rules::Action* const> actions)
{
    return std::any_of(actions.begin(), actions.end(), [](const rules::Action* action) {
        return std::holds_alternative<rules::action::SetBody>(*action)
               || std::holds_alternative<rules::action::ReplaceInBody>(*action)
               || std::holds_alternative<rules::action::ReplaceInBodyRegex>(*action);
    });
}

std::chrono::milliseconds responseDelay(std::span<const rules::Action* const> actions)
{
    std::chrono::milliseconds total {0};
    for (const rules::Action* action : actions)
        if (const auto* delay = std::get_if<rules::action::Delay>(action))
            total = addedDelay(total, delay->duration);
    return total;
}

bool applyBodyActions(std::span<const rules::Action* const> actions, std::string& body)
{
    bool ran = false;
    for (const rules::Action* action : actions) {
        if (const auto* set = std::get_if<rules::action::SetBody>(action)) {
            body = set->value;
            ran = true;
        } else if (const auto* replace = std::get_if<rules::action::ReplaceInBody>(action)) {
            if (replace->search.empty())
                continue;
            body = replaceLiteral(body, replace->search, replace->replacement, kEditedBodyLimit);
            ran = true;
        } else if (const auto* regex = std::get_if<rules::action::ReplaceInBodyRegex>(action)) {
            if (!regex->pattern)
                continue;
            if (auto replaced = regex->pattern->replaceAll(body, regex->replacement, kEditedBodyLimit))
                body = std::move(*replaced);
            ran = true;
        }
    }
    return ran;
}

void setBodyFraming(std::vector<http::HeaderField>& headers, size_t length, bool keepCoding)
{
    std::erase_if(headers, [&](const http::HeaderField& field) {
        return isFramingField(field.name)
               || (!keepCoding && equalsAsciiCaseInsensitive(field.name, "Content-Encoding"));
    });
    headers.push_back({"Content-Length", std::to_string(length)});
}

std::string_view reasonPhrase(uint16_t status)
{
    for (const auto& entry : kReasons)
        if (entry.status == status)
            return entry.reason;
    return "Unknown";
}

bool setField(std::vector<http::HeaderField>& fields, std::string_view name, std::string_view value)
{
    if (!isHttpToken(name) || !isFieldValue(value))
        return false;
    auto first = std::find_if(fields.begin(), fields.end(),
                              [&](const http::HeaderField& f) { return equalsAsciiCaseInsensitive(f.name, name); });
    if (first == fields.end()) {
        fields.push_back({std::string(name), std::string(value)});
        return true;
    }
    first->value = std::string(value);
    const size_t at = static_cast<size_t>(first - fields.begin());
    std::vector<http::HeaderField> kept;
    kept.reserve(fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
        if (i == at || !equalsAsciiCaseInsensitive(fields[i].name, name))
            kept.push_back(std::move(fields[i]));
    fields = std::move(kept);
    return true;
}

bool removeField(std::vector<http::HeaderField>& fields, std::string_view name)
{
    return std::erase_if(fields, [&](const http::HeaderField& f) { return equalsAsciiCaseInsensitive(f.name, name); })
           > 0;
}

std::string ruleNames(std::span<const rules::Rule* const> rules)
{
    std::string out;
    for (const rules::Rule* rule : rules) {
        if (!out.empty())
            out += ", ";
        out += rule->ruleSet + "/" + rule->name;
    }
    return out;
}

} // namespace ostra::proxy
