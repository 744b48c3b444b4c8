#pragma once

#include <QString>

namespace vardun::testing {

// An identifier constant as the text the windows compare.
inline QString id(const char* identifier)
{
    return QString::fromLatin1(identifier);
}

} // namespace vardun::testing
