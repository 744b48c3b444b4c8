#pragma once

// A curl command line read into what it asks for, and written out as the
// JSON document that the application decodes (keys and enumeration strings
// are that document's).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostra::curl {

struct NameValue {
    std::string name;
    std::string value;
};

enum class BodyKind { data, dataAscii, dataBinary, dataRaw, dataUrlEncode, json, form, formString, uploadFile };

struct BodyPart {
    BodyKind kind = BodyKind::data;
    std::string value; // the path for uploadFile
};

enum class MethodSource {
    implicit,
    requestOption,
    headOption,
    getOption,
    dataOption,
    jsonOption,
    formOption,
    uploadFileOption
};
enum class HttpVersion { http10, http11, http2 };
enum class AddressFamily { ipv4, ipv6 };
enum class RedirectSource { locationOption, followOption };

struct Authorization {
    bool digest = false;
    std::optional<std::string> userinfo;
};

struct ResolveEntry {
    std::string host;
    std::string port;
    std::vector<std::string> addresses;
};

struct Command {
    // The request.
    std::string url;
    std::string baseUrl;
    std::vector<NameValue> urlQuery;
    std::optional<std::string> requestTarget;
    std::optional<HttpVersion> httpVersion;
    std::string method;
    MethodSource methodSource = MethodSource::implicit;
    std::vector<NameValue> headers;
    std::optional<std::string> range;
    std::optional<Authorization> authorization;
    std::optional<std::string> userAgent;
    std::optional<std::string> referer;
    std::optional<std::string> cookie;
    bool formEscape = false;
    std::vector<BodyPart> body; // no body when empty

    // The transfer.
    std::optional<AddressFamily> addressFamily;
    std::vector<ResolveEntry> resolve;
    bool redirectEnabled = false;
    std::optional<RedirectSource> redirectSource;
    std::optional<uint32_t> maxRedirects;
    bool compressed = false;
    bool insecure = false;
    std::optional<std::string> connectTimeout;
    std::optional<std::string> maxTime;
    std::optional<std::string> expect100Timeout;
    std::optional<std::string> proxyUrl;
    std::optional<std::string> noProxy;
};

// Throws EngineFailure naming what it cannot take: a word other than curl
// first, an option it does not know or cannot represent, a missing value,
// several URLs, URL globbing, shell syntax it cannot follow.
Command parseCommand(std::string_view commandLine);

// The document; throws EngineFailure when a text is not UTF-8.
std::string toJson(const Command& command);

inline std::string commandToJson(std::string_view commandLine)
{
    return toJson(parseCommand(commandLine));
}

} // namespace ostra::curl
