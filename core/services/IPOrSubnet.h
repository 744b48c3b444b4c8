#pragma once

#include <QString>

namespace vardun {

// Whether the text is an IP address or a subnet ("192.168.1.0/24",
// "2001:db8::/32") as the engine's access control understands them. The
// empty text is not, and the engine is not asked.
bool isValidIPOrSubnet(const QString& text);

} // namespace vardun
