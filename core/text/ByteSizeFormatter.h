#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace vardun {

// How byte counts are stepped: by 1024 (KiB, MiB, ...) or by 1000 (KB,
// MB, ...). The engine value is the position from 0.
enum class ByteUnitType { binary, decimal };

// A byte count as the engine writes it ("1 byte", "999 bytes", "1.5 KB").
// Every caller in the application passes decimal.
QString formattedByteSize(quint64 count, ByteUnitType unitType);

// A formatter for cells that hold byte counts: numbers become decimal
// sizes (negative ones 0 bytes), anything else has no text.
class ByteSizeFormatter {
public:
    // A number (any integer or floating-point QVariant) as a size; absent
    // for every other value, text that looks like a number included.
    std::optional<QString> string(const QVariant& value) const;
};

} // namespace vardun
