#include "core/flows/Archive.h"

#include "core/flows/ImportedFlows.h"

namespace vardun {

void Archive::exportFile(const QString& path, const std::vector<std::shared_ptr<Flow>>& flows,
                         const ArchiveExportOptions& options)
{
    if (auto failure = exportFlowFile(ostra_archive_export_file, path, flows, options.maximumBodyBytes,
                                      QStringLiteral("Failed to export archive.")))
        throw ArchiveError::operationFailed(*failure);
}

std::vector<std::shared_ptr<Flow>> Archive::importFile(const QString& path)
{
    FlowFileImportResult result = importFlowFile(ostra_archive_import_file, path);
    if (result.failure)
        throw ArchiveError::operationFailed(*result.failure);
    if (result.missingRequest)
        throw ArchiveError::missingRequest();
    return std::move(result.flows);
}

} // namespace vardun
