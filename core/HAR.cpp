#include "core/HAR.h"

#include "core/EngineError.h"
#include "core/Flow.h"
#include "core/ImportedFlows.h"

#include <ostra.h>

namespace vardun {

namespace {

// The engine's error, released before the throw.
[[noreturn]] void throwEngineFailure(ostra_error* err)
{
    QString chain;
    {
        const EngineError error(err);
        chain = error.messageChain();
    }
    throw HARError::operationFailed(chain);
}

} // namespace

void HAR::exportFile(const QString& path, const std::vector<std::shared_ptr<Flow>>& flows,
                     const HARExportOptions& options)
{
    std::vector<ostra_flow*> handles;
    handles.reserve(flows.size());
    for (const auto& flow : flows)
        handles.push_back(flow ? flow->rawValue() : nullptr);
    const bool limitPresent = options.maximumBodyBytes.has_value();
    const uint64_t limit =
        limitPresent && *options.maximumBodyBytes > 0 ? static_cast<uint64_t>(*options.maximumBodyBytes) : 0;
    const QByteArray utf8Path = path.toUtf8();
    ostra_error* err = nullptr;
    const bool ok =
        ostra_har_export_file(utf8Path.constData(), handles.data(), handles.size(), limitPresent, limit, &err);
    if (err)
        throwEngineFailure(err);
    if (!ok)
        throw HARError::operationFailed(QStringLiteral("Failed to export HAR."));
}

std::vector<std::shared_ptr<Flow>> HAR::importFile(const QString& path)
{
    const QByteArray utf8Path = path.toUtf8();
    ostra_error* err = nullptr;
    ostra_imported_flow_vec vec = ostra_har_import_file(utf8Path.constData(), &err);
    if (err) {
        // The vector is not the answer on this road; an engine that filled
        // one anyway still gets it back.
        ostra_archive_imported_flow_vec_free(&vec);
        throwEngineFailure(err);
    }
    auto flows = flowsFromImport(vec);
    if (!flows)
        throw HARError::missingRequest();
    return std::move(*flows);
}

} // namespace vardun
