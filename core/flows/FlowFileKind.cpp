#include "core/flows/FlowFileKind.h"

#include "core/flows/Archive.h"
#include "core/handles/EngineError.h"

#include <ostra.h>

namespace vardun {

FlowFileKind flowFileKind(const QString& path)
{
    const QByteArray utf8Path = path.toUtf8();
    ostra_error* err = nullptr;
    const uint8_t kind = ostra_flow_file_kind(utf8Path.constData(), &err);
    if (err)
        throw ArchiveError::operationFailed(EngineError(err).messageChain());
    switch (kind) {
    case OSTRA_FLOW_FILE_ARCHIVE:
        return FlowFileKind::sessionArchive;
    case OSTRA_FLOW_FILE_HAR:
        return FlowFileKind::har;
    default:
        return FlowFileKind::other;
    }
}

} // namespace vardun
