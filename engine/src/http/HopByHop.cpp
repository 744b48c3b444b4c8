#include "http/HopByHop.h"

#include "text/StringOrder.h"
#include "text/Trim.h"

#include <algorithm>

namespace ostra::http {

namespace {

void addListed(std::vector<std::string>& listed, std::string_view name, std::string_view value)
{
    if (!equalsAsciiCaseInsensitive(name, "Connection"))
        return;
    forEachListElement(value, [&](std::string_view token) {
        if (!token.empty())
            listed.push_back(asciiLower(token));
    });
}

bool isHopByHop(std::string_view name)
{
    static constexpr std::string_view kNames[] = {"Connection", "Keep-Alive", "Proxy-Connection", "Proxy-Authorization",
                                                  "TE",         "Trailer",    "Upgrade"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](std::string_view n) { return equalsAsciiCaseInsensitive(n, name); });
}

} // namespace

HopByHopFields::HopByHopFields(const std::vector<HeaderField>& fields)
{
    for (const auto& field : fields)
        addListed(listed_, field.name, field.value);
}

HopByHopFields::HopByHopFields(const HeaderList& fields)
{
    for (const auto field : fields)
        addListed(listed_, field.name, field.value);
}

bool HopByHopFields::leavesOut(std::string_view name, bool upgrade) const
{
    if (upgrade && equalsAsciiCaseInsensitive(name, "Upgrade"))
        return false;
    if (isHopByHop(name))
        return true;
    // Without the framing fields the peer would read the body otherwise (a
    // chunked answer as bytes until a close, a request's body as the next
    // request); without Host an HTTP/1.1 server refuses the request, and
    // HTTP/2's :authority is made from it.
    if (equalsAsciiCaseInsensitive(name, "Content-Length") || equalsAsciiCaseInsensitive(name, "Transfer-Encoding")
        || equalsAsciiCaseInsensitive(name, "Host"))
        return false;
    return std::any_of(listed_.begin(), listed_.end(),
                       [&](const std::string& t) { return equalsAsciiCaseInsensitive(t, name); });
}

bool asksForUpgrade(const std::vector<HeaderField>& fields)
{
    return findHeader(fields, "Upgrade") != nullptr && headerHasToken(fields, "Connection", "upgrade");
}

bool asksForUpgrade(const HeaderList& fields)
{
    return fields.find("Upgrade").has_value() && fields.hasToken("Connection", "upgrade");
}

} // namespace ostra::http
