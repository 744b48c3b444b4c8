#include "format/ByteSize.h"

namespace ostra {

std::string formatByteSize(uint64_t count, ByteUnit unit, ByteFigure figure)
{
    static const char* const kDecimal[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const char* const kBinary[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    const uint64_t base = unit == ByteUnit::decimal ? 1000 : 1024;
    const char* const* names = unit == ByteUnit::decimal ? kDecimal : kBinary;
    if (count < base)
        return count == 1 ? std::string("1 byte") : std::to_string(count) + " bytes";

    // 128-bit so that count * 10 and base^7 cannot overflow.
    __extension__ typedef unsigned __int128 Wide;
    size_t step = 1;
    Wide divisor = base;
    while (step < 6 && divisor * base <= count) {
        divisor *= base;
        ++step;
    }
    for (;;) {
        const Wide tenths = (Wide(count) * 10 + divisor / 2) / divisor;
        if (tenths < 100 || (figure == ByteFigure::tenths && (tenths < Wide(base) * 10 || step == 6))) {
            const auto t = static_cast<uint64_t>(tenths);
            std::string text = std::to_string(t / 10);
            if (t % 10 != 0)
                text += "." + std::to_string(t % 10);
            return text + " " + names[step - 1];
        }
        const Wide whole = (Wide(count) + divisor / 2) / divisor;
        if (whole < base || step == 6)
            return std::to_string(static_cast<uint64_t>(whole)) + " " + names[step - 1];
        divisor *= base;
        ++step;
    }
}

} // namespace ostra
