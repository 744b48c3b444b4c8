#include "core/text/ByteSizeFormatter.h"

#include "ostra.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vardun {

namespace {

QString takeSizeText(ostra_boxed_str text)
{
    if (!text.ptr)
        return {};
    // The engine writes ASCII; anything else would be a fault, shown as is.
    const QString result = QString::fromLatin1(text.ptr, static_cast<qsizetype>(text.len));
    ostra_boxed_str_free(text.ptr, text.len);
    return result;
}

} // namespace

QString formattedByteSize(quint64 count, ByteUnitType unitType)
{
    return takeSizeText(ostra_byte_size_format(count, unitType == ByteUnitType::binary ? 0 : 1));
}

std::optional<QString> ByteSizeFormatter::string(const QVariant& value) const
{
    qint64 count = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        count = value.toLongLong();
        break;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        // Counts past the signed range stop at its top rather than wrap.
        const qulonglong unsignedCount = value.toULongLong();
        count = unsignedCount > qulonglong(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                               : qint64(unsignedCount);
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // As a number object would convert: towards zero, NaN as 0, and
        // saturated at the ends of the range.
        const double d = value.toDouble();
        if (std::isnan(d))
            count = 0;
        else if (d >= 9.2233720368547758e18)
            count = std::numeric_limits<qint64>::max();
        else
            count = static_cast<qint64>(std::max(d, 0.0));
        break;
    }
    default:
        return std::nullopt;
    }
    return formattedByteSize(static_cast<quint64>(std::max<qint64>(count, 0)), ByteUnitType::decimal);
}

} // namespace vardun
