#include "format/OutputLimit.h"

#include "ffi/Boundary.h"

#include <algorithm>
#include <limits>

namespace ostra {

OutputLimit::OutputLimit(size_t inputBytes)
{
    constexpr size_t kMax = std::numeric_limits<size_t>::max();
    const size_t scaled = inputBytes > kMax / kBytesPerInputByte ? kMax : inputBytes * kBytesPerInputByte;
    bytes_ = std::max(kFloorBytes, scaled);
}

void OutputLimit::check(size_t size, size_t more) const
{
    if (size > bytes_ || more > bytes_ - size)
        throw EngineFailure("formatted text would exceed " + std::to_string(bytes_) + " bytes");
}

} // namespace ostra
