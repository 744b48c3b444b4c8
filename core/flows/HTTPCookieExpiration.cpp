#include "core/flows/HTTPCookieExpiration.h"

namespace vardun {

QString HTTPCookieExpiration::description() const
{
    if (kind_ == Kind::session)
        return QStringLiteral("Session");
    return date_.toUTC().toString(Qt::ISODate);
}

} // namespace vardun
