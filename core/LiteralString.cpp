#include "core/LiteralString.h"

#include "core/Utf8Text.h"
#include "ostra.h"

namespace vardun {

bool operator==(const LiteralString& a, const LiteralString& b)
{
    const Utf8Text x(a.string), y(b.string);
    if (x.size() != y.size())
        return false;
    return ostra_string_eq(x.data(), x.size(), y.data(), y.size());
}

bool operator<(const LiteralString& a, const LiteralString& b)
{
    const Utf8Text x(a.string), y(b.string);
    return ostra_string_cmp(x.data(), x.size(), y.data(), y.size()) == -1;
}

} // namespace vardun
