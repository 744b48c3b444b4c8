#include "ImportedFlows.h"

#include "Message.h"

#include <ostra.h>

namespace vardun {

std::optional<std::vector<std::shared_ptr<Flow>>> flowsFromImport(ostra_imported_flow_vec& vec)
{
    std::vector<std::shared_ptr<Flow>> flows;
    flows.reserve(vec.len);
    bool missingRequest = false;
    for (size_t i = 0; i < vec.len && vec.ptr; ++i) {
        ostra_flow* handle = ostra_flow_clone(vec.ptr[i]);
        if (!handle) {
            missingRequest = true;
            break;
        }
        auto flow = std::make_shared<Flow>(handle);
        ostra_message* request = ostra_flow_get_request_message(handle);
        if (!request) {
            missingRequest = true;
            break;
        }
        // Attaching reads whether the flow is a tunnel.
        flow->setRequest(std::make_shared<Request>(request));
        flow->request()->setCompleted(true);
        if (ostra_message* response = ostra_flow_get_response_message(handle)) {
            flow->setResponse(std::make_shared<Response>(response));
            flow->response()->setCompleted(true);
        }
        flow->setTunnelCompleted(true);
        flows.push_back(std::move(flow));
    }
    ostra_archive_imported_flow_vec_free(&vec);
    if (missingRequest)
        return std::nullopt;
    return flows;
}

} // namespace vardun
