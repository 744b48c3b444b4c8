#pragma once

#include "ostra.h"

namespace vardun {

// How a request is written as a curl command; the text itself is the
// engine's.
struct CurlCommandRenderOptions {
    enum class LineMode { singleLine = 0, multiline = 1 };

    // The engine's defaults.
    CurlCommandRenderOptions();
    CurlCommandRenderOptions(LineMode lineMode, bool includesHTTPVersion)
        : lineMode(lineMode), includesHTTPVersion(includesHTTPVersion)
    {
    }

    // line_mode 1 is multiline, any other value one line; the low bit of
    // include_http_version counts.
    static CurlCommandRenderOptions fromEngine(const ostra_curl_command_render_options& options);
    ostra_curl_command_render_options toEngine() const;

    LineMode lineMode = LineMode::singleLine;
    bool includesHTTPVersion = false;

    friend bool operator==(const CurlCommandRenderOptions&, const CurlCommandRenderOptions&) = default;
};

} // namespace vardun
