#include "settings/model/SettingsChoices.h"

#include "core/text/BodySizeLimit.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vardun {

const std::vector<SettingsPaneInfo>& settingsPanes()
{
    static const std::vector<SettingsPaneInfo> panes {
        {SettingsPane::general, QStringLiteral("General")},
        {SettingsPane::displayAndEditing, QStringLiteral("Display & Editing")},
        {SettingsPane::proxies, QStringLiteral("Proxies")},
        {SettingsPane::certificates, QStringLiteral("Certificates")},
        {SettingsPane::accessControl, QStringLiteral("Access Control")},
        {SettingsPane::advanced, QStringLiteral("Advanced")},
    };
    return panes;
}

const std::vector<LimitChoice>& requestCountChoices()
{
    static const std::vector<LimitChoice> choices {
        {QStringLiteral("Unlimited"), 0},    {QStringLiteral("100"), 100},      {QStringLiteral("500"), 500},
        {QStringLiteral("1,000"), 1000},     {QStringLiteral("2,500"), 2500},   {QStringLiteral("5,000"), 5000},
        {QStringLiteral("10,000"), 10000},   {QStringLiteral("25,000"), 25000}, {QStringLiteral("50,000"), 50000},
        {QStringLiteral("100,000"), 100000},
    };
    return choices;
}

const std::vector<LimitChoice>& bodySizeChoices()
{
    static const std::vector<LimitChoice> choices = [] {
        std::vector<LimitChoice> all {{QStringLiteral("Unlimited"), 0}};
        for (const BodySizeLimit& limit : bodySizeLimits())
            all.push_back({limit.title, limit.bytes});
        return all;
    }();
    return choices;
}

QString geoIPFileLabel(const std::optional<QString>& path)
{
    if (!path || path->isEmpty())
        return QStringLiteral("Not selected");
    QString trimmed = *path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return QFileInfo(trimmed).fileName();
}

} // namespace vardun

namespace vardun {

qint64 storedFontSize(double pointSize)
{
    return std::clamp<qint64>(std::lround(pointSize), 11, 30);
}

} // namespace vardun
