// Session archives, what a file of flows is, and the CSV text of flows.

#include "archive/Archive.h"
#include "archive/FileKind.h"
#include "ffi/Boundary.h"
#include "ffi/ImportedFlows.h"

namespace {

std::vector<const ostra::flow::Flow*> flowList(ostra_flow* const* flows, size_t count)
{
    if (count && !flows)
        throw ostra::EngineFailure("no flows were given");
    std::vector<const ostra::flow::Flow*> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        out.push_back(flows[i] ? flows[i]->flow.get() : nullptr);
    return out;
}

} // namespace

extern "C" {

bool ostra_archive_export_file(const char* path, ostra_flow* const* flows, size_t count, bool limit_present,
                               uint64_t limit, ostra_error** err)
{
    return ostra::guarded(err, false, [&] {
        if (!path)
            throw ostra::EngineFailure("Could not save the archive", {"no file name"});
        const auto list = flowList(flows, count);
        ostra::archive::exportArchive(path, list, limit_present ? std::optional<uint64_t>(limit) : std::nullopt);
        return true;
    });
}

ostra_imported_flow_vec ostra_archive_import_file(const char* path, ostra_error** err)
{
    return ostra::guarded(err, ostra_imported_flow_vec {nullptr, 0, 0}, [&] {
        if (!path)
            throw ostra::EngineFailure("Could not open the archive", {"no file name"});
        return ostra::ffi::makeImportedFlowVec(ostra::archive::importArchive(path));
    });
}

uint8_t ostra_flow_file_kind(const char* path, ostra_error** err)
{
    return ostra::guarded(err, uint8_t(OSTRA_FLOW_FILE_OTHER), [&] {
        if (!path)
            throw ostra::EngineFailure("Could not read the file", {"no file name"});
        switch (ostra::archive::fileKindOfFile(path)) {
        case ostra::archive::FileKind::archive:
            return uint8_t(OSTRA_FLOW_FILE_ARCHIVE);
        case ostra::archive::FileKind::har:
            return uint8_t(OSTRA_FLOW_FILE_HAR);
        case ostra::archive::FileKind::other:
            break;
        }
        return uint8_t(OSTRA_FLOW_FILE_OTHER);
    });
}

ostra_boxed_str ostra_flows_export_csv(ostra_flow* const* flows, size_t count, ostra_error** err)
{
    return ostra::guarded(err, ostra::noString(),
                          [&] { return ostra::boxString(ostra::archive::exportCsv(flowList(flows, count))); });
}

} // extern "C"
