#include "core/handles/LiteralString.h"

#include "core/handles/Utf8Text.h"
#include "ostra.h"

#include <QStringEncoder>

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

void appendLiteralBytes(QStringView text, std::string& out)
{
    // The same conversion as Utf8Text's, straight into the caller's buffer:
    // at most three bytes per UTF-16 unit.
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(text.size()) * 3);
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    char* end = encoder.appendToBuffer(out.data() + start, text);
    out.resize(static_cast<size_t>(end - out.data()));
}

} // namespace vardun
