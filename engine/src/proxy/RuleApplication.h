#pragma once

// What the user's rules do to one exchange, apart from its sockets: the
// request as rules see and change it, its actions run in order, the answers
// the proxy makes in the server's place, and the edits of the response's head
// and body. The exchange calls these at the right moments (Exchange.cpp).

#include "http/Http1Parser.h"
#include "rules/RuleBook.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostra::proxy {

// A body edit works on the whole decoded body, held in memory: a body larger
// than this (as received or decoded) passes unchanged.
inline constexpr size_t kBodyEditLimit = 16 * 1024 * 1024;
// No edit may make a body larger than this; such an edit is not made.
inline constexpr size_t kEditedBodyLimit = 64 * 1024 * 1024;

// The request as the rules see it, changed by each action in turn.
struct RuleRequest {
    std::string method;
    std::string scheme; // "http" or "https"
    std::string host;   // as in a URL: an IPv6 literal in brackets, ASCII
    uint16_t port = 0;
    std::string path;                 // from "/" ("*" for OPTIONS *), as written
    std::optional<std::string> query; // without "?"
    std::vector<http::HeaderField> headers;

    uint16_t defaultPort() const { return scheme == "https" ? 443 : 80; }
    std::string authority() const; // the port only when not the scheme's
    std::string origin() const;    // scheme "://" authority
    std::string pathAndQuery() const;
    std::string url() const;
};

// Splits an origin-form target ("/p?q", "*") into path and query.
RuleRequest makeRuleRequest(std::string method, std::string scheme, std::string host, uint16_t port,
                            std::string_view originTarget, std::vector<http::HeaderField> headers);

// ${url}, ${origin}, ${scheme}, ${host}, ${port}, ${path}, ${query} and
// ${path_and_query} of the request as it stands; other text as written.
std::string expandPlaceholders(std::string_view text, const RuleRequest& request);

// An open regular file a rule serves.
class LocalFile {
public:
    LocalFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~LocalFile();
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    uint64_t size() const { return size_; }
    // The next bytes, at most `max`; empty at the end. Throws EngineFailure
    // when the file cannot be read.
    std::string read(size_t max);

private:
    int fd_;
    uint64_t size_;
};

// An answer the proxy gives in the server's place.
struct LocalAnswer {
    uint16_t status = 200;
    std::vector<http::HeaderField> headers; // no framing fields: the proxy adds Content-Length
    std::string body;
    std::shared_ptr<LocalFile> file; // streamed instead of `body`
    bool final = false;              // block and loop answers: response actions leave them alone
};

// block: "403 Forbidden", a short text naming the rule.
LocalAnswer blockAnswer(const rules::Rule& rule);
// A request the rules sent back to the proxy itself.
LocalAnswer loopAnswer(std::string_view authority);
LocalAnswer respondAnswer(const rules::action::Respond& respond);
// map_local with the request's path (as written, percent-encoded).
LocalAnswer mapLocalAnswer(const rules::action::MapLocal& map, std::string_view requestPath);

// How a file is opened for map_local: the rule's path itself when it is a
// file; under it when it is a folder (the decoded request path, never
// leaving the folder: no ".." segment, no link out of it; a folder gives
// its index.html). Only regular files outside /proc and /sys are served,
// found so without opening anything else (devices, FIFOs).
enum class LocalOpen { found, missing, notRegular };
struct OpenedFile {
    LocalOpen result = LocalOpen::missing;
    std::shared_ptr<LocalFile> file;
    std::string name; // the file's name, for its content type
};
OpenedFile openMappedFile(const std::filesystem::path& path, std::string_view requestPath);

// The content type of a file served without one, by its extension.
std::string_view contentTypeForFileName(std::string_view name);

// The engine value of a content mapping's kind ("json", "form", ...): a
// ResourceType; 0 for a kind it does not know.
uint32_t contentKindValue(std::string_view kind);

// What the request phase of the rules made of an exchange.
struct RequestRules {
    std::vector<const rules::Rule*> matched;
    bool hide = false;
    bool modified = false;           // an action other than hide and stop ran
    bool destinationChanged = false; // scheme, host or port
    bool hostFieldSet = false;       // a rule set or removed Host itself
    std::chrono::milliseconds requestDelay {0};
    std::optional<LocalAnswer> answer;
    // In the order they came, for the response: response delays, status,
    // response fields and body edits.
    std::vector<const rules::Action*> responseActions;
};

// Runs the actions of `matched` on `request`, rule after rule, top to
// bottom. The first block, respond or map_local answers the request: the
// request actions after it do nothing.
RequestRules applyRequestRules(std::span<const rules::Rule* const> matched, RuleRequest& request);

// Status and field edits of the response phase; answers whether one ran.
bool applyResponseHeadActions(std::span<const rules::Action* const> actions, http::ResponseHead& head);
bool hasBodyActions(std::span<const rules::Action* const> actions);
std::chrono::milliseconds responseDelay(std::span<const rules::Action* const> actions);
// The body edits in order, on the decoded body; answers whether one ran.
bool applyBodyActions(std::span<const rules::Action* const> actions, std::string& body);

// The fields of a body the rules made or changed: framing and coding fields
// out (the coding kept when the bytes still carry it), the length in.
void setBodyFraming(std::vector<http::HeaderField>& headers, size_t length, bool keepCoding = false);

// The reason phrase of a status ("Not Found"); "Unknown" when none.
std::string_view reasonPhrase(uint16_t status);

// Header edits as rules make them: set replaces every field of the name (at
// the first one's place, else at the end), remove takes them all. A name
// that is no token or a value with CR, LF or NUL is never written.
bool setField(std::vector<http::HeaderField>& fields, std::string_view name, std::string_view value);
bool removeField(std::vector<http::HeaderField>& fields, std::string_view name);

// "Rule set/Rule" for the evaluation log, joined with ", ".
std::string ruleNames(std::span<const rules::Rule* const> rules);

} // namespace ostra::proxy
