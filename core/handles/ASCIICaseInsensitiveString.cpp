#include "core/handles/ASCIICaseInsensitiveString.h"

#include "core/handles/Utf8Text.h"
#include "ostra.h"

namespace vardun {

bool asciiCaseInsensitiveEquals(const QString& a, const QString& b)
{
    const Utf8Text x(a), y(b);
    // ASCII folding keeps byte counts, so texts of other lengths differ.
    if (x.size() != y.size())
        return false;
    return ostra_string_eq_case_insensitive(x.data(), x.size(), y.data(), y.size());
}

bool operator==(const ASCIICaseInsensitiveString& a, const ASCIICaseInsensitiveString& b)
{
    return asciiCaseInsensitiveEquals(a.string, b.string);
}

bool operator<(const ASCIICaseInsensitiveString& a, const ASCIICaseInsensitiveString& b)
{
    const Utf8Text x(a.string), y(b.string);
    return ostra_string_cmp_case_insensitive(x.data(), x.size(), y.data(), y.size()) == -1;
}

} // namespace vardun
