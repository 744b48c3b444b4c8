#include "core/handles/StringExtensions.h"

namespace vardun {

bool containsExactly(const QString& receiver, const QString& other)
{
    const Utf8Text haystack(receiver);
    const Utf8Text needle(other);
    if (needle.size() > haystack.size())
        return false;
    return ostra_string_contains(haystack.data(), haystack.size(), needle.data(), needle.size());
}

} // namespace vardun
