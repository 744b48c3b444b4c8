#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace vardun {

// One pane of the settings window, in toolbar order.
struct SettingsPaneInfo {
    QString identifier;
    QString title;
};

namespace SettingsPane {
inline const QString general = QStringLiteral("general");
inline const QString displayAndEditing = QStringLiteral("display-and-editing");
inline const QString proxies = QStringLiteral("proxies");
inline const QString certificates = QStringLiteral("certificates");
inline const QString accessControl = QStringLiteral("access-control");
inline const QString advanced = QStringLiteral("advanced");
} // namespace SettingsPane

const std::vector<SettingsPaneInfo>& settingsPanes();

// One item of a menu of limits; value 0 is "Unlimited".
struct LimitChoice {
    QString title;
    qint64 value = 0;
};

// "Unlimited" first, then the table's entries.
const std::vector<LimitChoice>& requestCountChoices();
const std::vector<LimitChoice>& bodySizeChoices();

// The GeoIP row's file label: the file's name, or "Not selected".
QString geoIPFileLabel(const std::optional<QString>& path);

} // namespace vardun

namespace vardun {

// A font size picked in the font dialog as stored: rounded to whole points
// (halves away from zero), then kept within 11...30.
qint64 storedFontSize(double pointSize);

} // namespace vardun
