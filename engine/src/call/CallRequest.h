#pragma once

// What one hop of an HTTP call sends: checked and planned before anything
// goes out, then written as wire bytes. No I/O here apart from opening and
// reading a file body.

#include "call/CallSettings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostra::call {

// A file body, opened when the call is sent and read again for each hop
// that sends it. Closed when the last hop lets go.
class OpenFile {
public:
    // Throws EngineFailure "cannot read the file <path>: <why>".
    static std::shared_ptr<const OpenFile> open(const std::string& path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    const std::string& path() const { return path_; }
    // The size when the call was sent: what Content-Length announces.
    uint64_t size() const { return size_; }
    // Reads at `offset`; fewer bytes only at the file's end. Throws
    // EngineFailure when reading fails.
    size_t readAt(uint64_t offset, std::span<uint8_t> buffer) const;

private:
    OpenFile(int fd, uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
    int fd_;
    uint64_t size_;
    std::string path_;
};

// The body of a hop: bytes in memory or a file.
struct Body {
    std::shared_ptr<const void> keeper; // owns `bytes`
    std::string_view bytes;
    std::shared_ptr<const OpenFile> file;

    uint64_t size() const { return file ? file->size() : bytes.size(); }
};

// Where a hop goes, from a URL that passed the checks.
struct Target {
    std::string scheme; // "http" or "https"
    std::string host;   // to connect to: a name, or an IP literal without brackets
    uint16_t port = 0;
    std::string hostHeader;              // host, brackets kept, ":port" unless the scheme's default
    std::string originForm;              // "/path?query", escaped as needed for a request line
    std::optional<std::string> userinfo; // as written, for Basic authorization

    // scheme "://" hostHeader originForm: the absolute-form target and the
    // base for relative redirects.
    std::string absoluteForm() const { return scheme + "://" + hostHeader + originForm; }
    bool sameOrigin(const Target& other) const;
};

// Throws EngineFailure naming what is wrong with the URL.
Target parseTarget(std::string_view url);

struct HopRequest {
    std::string method;
    Target target;
    std::vector<Field> headers; // the caller's, values trimmed, framing fields left out
    std::optional<Body> body;
    std::optional<std::string> contentType; // what the payload implies
    uint8_t versionMinor = 1;
    bool defaultUserAgent = false;
};

// Checks the call and plans its first hop (the file of a file body is
// opened now). Throws EngineFailure with the reason; nothing is sent then.
HopRequest planCall(const CallSettings& settings);

// The request head (request line, fields, empty line). Origin-form target
// unless `absoluteTarget` (an HTTP proxy carries the request); the proxy's
// credentials, when given, are added last.
std::string buildHead(const HopRequest& hop, bool absoluteTarget,
                      const std::optional<std::string>& proxyAuthorization = std::nullopt);

// Throws EngineFailure unless our own parser reads the head back: the
// recorded request must be what was sent (limits: 64 KiB, 256 fields).
void checkHead(const std::string& head);

bool isRedirectStatus(uint16_t status);
// The hop a redirect leads to: 303 (and 301/302 after a POST) become a GET
// without body; 307 and 308 repeat method and body. Credentials and
// cookies stay behind when the redirect leaves the origin. Nothing when the
// Location cannot be followed (not http/https, malformed).
std::optional<HopRequest> redirectHop(const HopRequest& current, uint16_t status, std::string_view location);

// The User-Agent sent when the caller asks for the default one.
std::string defaultUserAgent();

} // namespace ostra::call
