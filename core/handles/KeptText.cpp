#include "core/handles/KeptText.h"

#include "core/handles/Utf8Text.h"

namespace vardun {

std::optional<QString> copyKeptText(ostra_str_ref text)
{
    return decodeUtf8(text.ptr, static_cast<qsizetype>(text.len));
}

QString copyRequiredKeptText(ostra_str_ref text)
{
    return copyKeptText(text).value_or(QString());
}

} // namespace vardun
