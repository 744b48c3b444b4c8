#pragma once

// A captured request written as a curl command line that every POSIX shell
// (dash, bash, zsh) runs alike and that makes curl send the same request
// again.

#include "http/Message.h"

#include <string>

namespace ostra::curl {

struct RenderOptions {
    bool multiline = false;          // one option per line, joined by " \" line breaks
    bool includeHttpVersion = false; // --http1.0, --http1.1, --http2, --http3
};

// Throws EngineFailure when the request cannot be reproduced: no full http
// or https URL, or a body that was not recorded whole.
std::string renderCommand(const http::Message& request, const RenderOptions& options);

} // namespace ostra::curl
