// C entry points of the curl command family.

#include "curl/CurlCommand.h"
#include "curl/CurlRender.h"
#include "ffi/Boundary.h"
#include "http/Message.h"
#include "ostra.h"

extern "C" {

ostra_boxed_str ostra_curl_command_to_json(const char* command, ostra_error** err)
{
    return ostra::guarded(err, ostra::noString(), [&] {
        if (!command)
            throw ostra::EngineFailure("Not a curl command: the text is empty");
        return ostra::boxString(ostra::curl::commandToJson(command));
    });
}

ostra_curl_command_render_options ostra_curl_command_render_options_default(void)
{
    return ostra_curl_command_render_options {0, false};
}

ostra_boxed_str ostra_request_to_curl_command(const ostra_message* request, ostra_curl_command_render_options options,
                                              ostra_error** err)
{
    return ostra::guarded(err, ostra::noString(), [&] {
        if (!request || !request->message)
            throw ostra::EngineFailure("No request to write as a curl command");
        ostra::curl::RenderOptions render;
        render.multiline = options.line_mode == 1;
        render.includeHttpVersion = options.include_http_version;
        return ostra::boxString(ostra::curl::renderCommand(*request->message, render));
    });
}

} // extern "C"
