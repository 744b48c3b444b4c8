#include "core/services/CACertificateStatus.h"

#include <QStringList>

namespace vardun {

std::vector<std::pair<CACertificateStatus, QString>>& CACertificateStatus::debugDescriptions()
{
    static std::vector<std::pair<CACertificateStatus, QString>> names = {
        {installed(), QStringLiteral("Installed")},
        {trusted(), QStringLiteral("Trusted")},
        {expired(), QStringLiteral("Expired")},
    };
    return names;
}

QString CACertificateStatus::description() const
{
    QStringList names;
    for (const auto& [option, name] : debugDescriptions()) {
        if (contains(option))
            names.append(name);
    }
    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace vardun
