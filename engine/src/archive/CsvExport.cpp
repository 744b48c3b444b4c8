#include "archive/Archive.h"
#include "ffi/Boundary.h"
#include "text/Hex.h"
#include "text/Utf8.h"

#include <ctime>

namespace ostra::archive {

namespace {

// Quoted when it holds a comma, a quote or a line break; quotes doubled.
// Values are written as they are (no guard against spreadsheet formulas):
// the text is data, and a consumer that evaluates it escapes it.
void appendField(std::string& out, std::string_view raw)
{
    const std::string value = sanitizedUtf8(raw);
    if (value.find_first_of(",\"\r\n") == std::string::npos) {
        out += value;
        return;
    }
    out += '"';
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::string uuidText(const flow::Uuid& id)
{
    std::string out;
    for (size_t i = 0; i < id.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        appendHexByte(out, id[i], HexCase::lower);
    }
    return out;
}

std::string isoTime(uint64_t nanos)
{
    const auto seconds = static_cast<time_t>(nanos / 1'000'000'000ULL);
    const auto millis = static_cast<unsigned>((nanos / 1'000'000ULL) % 1000);
    std::tm tm {};
    if (!gmtime_r(&seconds, &tm))
        return {};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03uZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return text;
}

// Milliseconds with three decimals.
std::string millisText(int64_t nanos)
{
    if (nanos < 0)
        nanos = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(nanos / 1'000'000),
                  static_cast<long long>((nanos / 1'000) % 1'000));
    return text;
}

// Who made the request: a remote client's IP, else the local process (its
// root process when known), else "Unknown".
std::string clientText(const flow::ClientInfo& c)
{
    if (!c.isLocal)
        return c.sourceIp;
    if (c.rootProcessName)
        return *c.rootProcessName;
    if (c.processName)
        return *c.processName;
    return "Unknown";
}

constexpr const char* kColumns[] = {"Number",        "ID",           "Method",         "URL",
                                    "Status",        "Request Time", "Duration (ms)",  "Request Size",
                                    "Response Size", "Client",       "Client Address", "Remote Address",
                                    "Content Type",  "Error",        "Starred",        "Notes"};

} // namespace

std::string exportCsv(const std::vector<const flow::Flow*>& flows)
{
    std::string out;
    for (size_t i = 0; i < std::size(kColumns); ++i) {
        if (i)
            out += ',';
        out += kColumns[i];
    }
    out += "\r\n";
    size_t index = 0;
    for (const flow::Flow* flow : flows) {
        ++index;
        if (!flow)
            throw EngineFailure("flow " + std::to_string(index) + " is missing");
        const auto request = flow->request();
        const auto response = flow->response();
        const auto number = flow->number();
        const auto contentType = response ? response->header("Content-Type") : std::nullopt;
        const std::string fields[] = {
            number ? std::to_string(*number) : std::string(),
            uuidText(flow->id()),
            request ? request->method.str() : std::string(),
            request && request->uri ? std::string(request->uri->string()) : std::string(),
            response ? std::to_string(response->status) : std::string(),
            isoTime(flow->requestTimeNanos()),
            millisText(flow->durationNanos()),
            std::to_string(flow->uploaded()),
            std::to_string(flow->downloaded()),
            clientText(flow->client()),
            flow->client().sourceAddr,
            flow->destinationAddr().value_or(std::string()),
            std::string(contentType.value_or(std::string_view())),
            flow->error().value_or(std::string()),
            flow->isStarred() ? "true" : "false",
            flow->notes().value_or(std::string()),
        };
        static_assert(std::size(fields) == std::size(kColumns));
        for (size_t i = 0; i < std::size(fields); ++i) {
            if (i)
                out += ',';
            appendField(out, fields[i]);
        }
        out += "\r\n";
    }
    return out;
}

} // namespace ostra::archive
