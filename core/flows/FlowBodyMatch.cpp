#include "core/flows/FlowBodyMatch.h"

#include "core/flows/Flow.h"
#include "core/handles/RawString.h"

#include <algorithm>

namespace vardun {

FlowBodyMatch matchFlowBody(const Flow& flow, bool response, const EngineTextMatcher& matcher, qint64 maxBytes)
{
    ostra_message* message = response ? ostra_flow_get_response_message(flow.rawValue())
                                      : ostra_flow_get_request_message(flow.rawValue());
    if (!message)
        return {};
    FlowBodyMatch result;
    result.hasMessage = true;
    ostra_msg_body* body = ostra_message_get_body(message);
    result.length = static_cast<qint64>(ostra_msg_body_len(body));
    const auto text = ostra_msg_body_get_utf8_string_limited(body, static_cast<size_t>(std::max<qint64>(maxBytes, 0)));
    if (text.present) {
        const RawString raw(text.bytes);
        result.matches = matcher.isMatch(raw);
    }
    ostra_msg_body_free(body);
    ostra_message_free(message);
    return result;
}

} // namespace vardun
