#pragma once

// The fields that describe one connection rather than the message: what a
// proxy takes off a message it passes on, and so what a copy of a request
// that went through the proxy leaves out too.

#include "http/HeaderList.h"
#include "http/Http1Parser.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostra::http {

class HopByHopFields {
public:
    // What the message's Connection fields list.
    explicit HopByHopFields(const std::vector<HeaderField>& fields);
    explicit HopByHopFields(const HeaderList& fields);

    // Whether the field `name` stays behind: Connection, Keep-Alive,
    // Proxy-Connection, Proxy-Authorization, TE, Trailer and Upgrade, and
    // the names the Connection fields list, never the fields that frame the
    // body (the proxy passes the body on framed as it read it) nor Host (the
    // proxy always names the server it connects to). `upgrade`:
    // the message switches protocols, and its Upgrade field goes on with a
    // "Connection: Upgrade" of the sender's own.
    bool leavesOut(std::string_view name, bool upgrade) const;

private:
    std::vector<std::string> listed_; // lower case
};

// A request that asks to switch protocols: an Upgrade field, and a
// Connection field listing "upgrade".
bool asksForUpgrade(const std::vector<HeaderField>& fields);
bool asksForUpgrade(const HeaderList& fields);

} // namespace ostra::http
