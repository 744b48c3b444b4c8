#include "ImportedFlows.h"

#include "core/handles/EngineError.h"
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
        // The flow moves the handle into itself: read through the flow.
        auto flow = std::make_shared<Flow>(handle);
        ostra_message* request = ostra_flow_get_request_message(flow->rawValue());
        if (!request) {
            missingRequest = true;
            break;
        }
        // Attaching reads whether the flow is a tunnel.
        flow->setRequest(std::make_shared<Request>(request));
        flow->request()->setCompleted(true);
        if (ostra_message* response = ostra_flow_get_response_message(flow->rawValue())) {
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

std::optional<QString> exportFlowFile(FlowFileExport write, const QString& path,
                                      const std::vector<std::shared_ptr<Flow>>& flows,
                                      std::optional<qint64> maximumBodyBytes, const QString& fallback)
{
    std::vector<ostra_flow*> handles;
    handles.reserve(flows.size());
    for (const auto& flow : flows)
        handles.push_back(flow ? flow->rawValue() : nullptr);
    // A negative limit goes as 0 with the flag set; none as no flag.
    const bool limitPresent = maximumBodyBytes.has_value();
    const uint64_t limit = limitPresent && *maximumBodyBytes > 0 ? static_cast<uint64_t>(*maximumBodyBytes) : 0;
    const QByteArray utf8Path = path.toUtf8();
    ostra_error* err = nullptr;
    const bool ok = write(utf8Path.constData(), handles.data(), handles.size(), limitPresent, limit, &err);
    if (err)
        return EngineError(err).messageChain();
    if (!ok)
        return fallback;
    return std::nullopt;
}

FlowFileImportResult importFlowFile(FlowFileImport read, const QString& path)
{
    const QByteArray utf8Path = path.toUtf8();
    ostra_error* err = nullptr;
    ostra_imported_flow_vec vec = read(utf8Path.constData(), &err);
    FlowFileImportResult result;
    if (err) {
        // The vector is not the answer on this road; an engine that filled
        // one anyway still gets it back.
        ostra_archive_imported_flow_vec_free(&vec);
        result.failure = EngineError(err).messageChain();
        return result;
    }
    auto flows = flowsFromImport(vec);
    if (!flows)
        result.missingRequest = true;
    else
        result.flows = std::move(*flows);
    return result;
}

} // namespace vardun
