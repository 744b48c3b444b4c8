#include "core/handles/EngineBoxedString.h"

#include "core/handles/Utf8Text.h"

namespace vardun {

ostra_boxed_str makeEngineBoxedString(const QString& text)
{
    const Utf8Text utf8(text);
    return ostra_boxed_str_from_str(utf8.data(), utf8.size());
}

} // namespace vardun
