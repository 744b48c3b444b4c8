#include "hex_view/HexBytesPerColumn.h"

namespace vardun {

QString title(HexBytesPerColumn value)
{
    const qint64 count = intRawValue(value);
    if (count == 0)
        return QStringLiteral("None");
    return count == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(count);
}

} // namespace vardun
