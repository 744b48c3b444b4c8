#include "core/flows/HAR.h"

#include "core/flows/ImportedFlows.h"

namespace vardun {

void HAR::exportFile(const QString& path, const std::vector<std::shared_ptr<Flow>>& flows,
                     const HARExportOptions& options)
{
    if (auto failure = exportFlowFile(ostra_har_export_file, path, flows, options.maximumBodyBytes,
                                      QStringLiteral("Failed to export HAR.")))
        throw HARError::operationFailed(*failure);
}

std::vector<std::shared_ptr<Flow>> HAR::importFile(const QString& path)
{
    FlowFileImportResult result = importFlowFile(ostra_har_import_file, path);
    if (result.failure)
        throw HARError::operationFailed(*result.failure);
    if (result.missingRequest)
        throw HARError::missingRequest();
    return std::move(result.flows);
}

} // namespace vardun
