#include "core/handles/EngineBoxedMemory.h"

namespace vardun {

std::optional<QByteArray> takeEngineMemory(ostra_boxed_mem boxed)
{
    if (!boxed.ptr)
        return std::nullopt;
    // Free even if the copy throws for want of memory.
    struct Release {
        ostra_boxed_mem boxed;
        ~Release() { ostra_boxed_mem_free(boxed.ptr, boxed.len); }
    } release {boxed};
    return QByteArray(reinterpret_cast<const char*>(boxed.ptr), static_cast<qsizetype>(boxed.len));
}

} // namespace vardun
