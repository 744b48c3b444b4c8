#include "core/text/CurlCommandRenderOptions.h"

#include <cstdint>
#include <cstring>

namespace vardun {

CurlCommandRenderOptions::CurlCommandRenderOptions()
    : CurlCommandRenderOptions(fromEngine(ostra_curl_command_render_options_default()))
{
}

CurlCommandRenderOptions CurlCommandRenderOptions::fromEngine(const ostra_curl_command_render_options& options)
{
    // The flag is one byte from C; read the byte rather than trust it to be
    // 0 or 1.
    uint8_t flag = 0;
    static_assert(sizeof(options.include_http_version) == 1);
    std::memcpy(&flag, &options.include_http_version, 1);
    return CurlCommandRenderOptions(options.line_mode == 1 ? LineMode::multiline : LineMode::singleLine,
                                    (flag & 1) != 0);
}

ostra_curl_command_render_options CurlCommandRenderOptions::toEngine() const
{
    return ostra_curl_command_render_options {lineMode == LineMode::multiline ? 1u : 0u, includesHTTPVersion};
}

} // namespace vardun
