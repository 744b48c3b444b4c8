#include "core/services/IPOrSubnet.h"

#include "core/handles/Utf8Text.h"
#include "ostra.h"

namespace vardun {

bool isValidIPOrSubnet(const QString& text)
{
    if (text.isEmpty())
        return false;
    const Utf8Text utf8(text);
    return ostra_ip_or_subnet_is_valid(utf8.data(), utf8.size());
}

} // namespace vardun
