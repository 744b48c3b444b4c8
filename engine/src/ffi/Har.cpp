// HAR files.

#include "ffi/Boundary.h"
#include "ffi/ImportedFlows.h"
#include "har/HarReader.h"
#include "har/HarWriter.h"

extern "C" {

bool ostra_har_export_file(const char* path, ostra_flow* const* flows, size_t count, bool limit_present, uint64_t limit,
                           ostra_error** err)
{
    return ostra::guarded(err, false, [&] {
        if (!path)
            throw ostra::EngineFailure("Could not export the HAR file: no file name was given.");
        if (count && !flows)
            throw ostra::EngineFailure("Could not export the HAR file: no flows were given.");
        std::vector<std::shared_ptr<ostra::flow::Flow>> list;
        list.reserve(count);
        for (size_t i = 0; i < count; ++i)
            list.push_back(flows[i] ? flows[i]->flow : nullptr);
        ostra::har::ExportOptions options;
        if (limit_present)
            options.maximumBodyBytes = limit;
        ostra::har::exportFile(path, list, options);
        return true;
    });
}

ostra_imported_flow_vec ostra_har_import_file(const char* path, ostra_error** err)
{
    return ostra::guarded(err, ostra_imported_flow_vec {nullptr, 0, 0}, [&] {
        if (!path)
            throw ostra::EngineFailure("Could not import the HAR file: no file name was given.");
        return ostra::ffi::makeImportedFlowVec(ostra::har::importFile(path));
    });
}

} // extern "C"
