// C entry points of network address checks.

#include "ffi/Boundary.h"
#include "net/IpAddress.h"
#include "ostra.h"

extern "C" {

bool ostra_ip_or_subnet_is_valid(const uint8_t* text, size_t len)
{
    if (!text)
        return false;
    return ostra::guarded(nullptr, false, [&] {
        return ostra::isIpAddressOrSubnet(std::string_view(reinterpret_cast<const char*>(text), len));
    });
}

} // extern "C"
