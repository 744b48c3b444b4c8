#include "core/services/RulesTemplates.h"

#include "ostra.h"

#include <cstdlib>

namespace vardun {

std::string_view rulesDefaultText(RulesDefaultText which)
{
    const ostra_str_ref text = ostra_rules_default_text(static_cast<uint32_t>(which));
    if (!text.ptr)
        std::abort(); // every case has a text; a gap is a broken engine
    return {text.ptr, text.len};
}

} // namespace vardun
