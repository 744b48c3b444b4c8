#pragma once

// What the inspector that owns a hex view chooses about it: made by the
// inspector, kept by the view and shared (not copied) with its divider.

#include "foundation/settings_keys/SettingsKey.h"
#include "hex_view/HexLineNumberFormat.h"

#include <QColor>
#include <QPalette>
#include <QString>

#include <optional>
#include <variant>

namespace vardun {

// A colour as the owner names it: fixed, a named colour of the
// application's catalogue, or a palette role. Named colours and roles are
// looked up in the palette the view draws with, so they follow the
// appearance.
class HexViewColor {
public:
    static HexViewColor fixed(const QColor& color) { return HexViewColor(color); }
    static HexViewColor named(const QString& name) { return HexViewColor(name); }
    static HexViewColor role(QPalette::ColorRole role) { return HexViewColor(role); }

    QColor resolved(const QPalette& palette) const;
    bool operator==(const HexViewColor&) const = default;

private:
    explicit HexViewColor(std::variant<QColor, QString, QPalette::ColorRole> value) : value_(std::move(value)) {}
    std::variant<QColor, QString, QPalette::ColorRole> value_;
};

struct HexViewConfiguration {
    // The line-number column starts in the stored format; every format the
    // user switches to is written back. Not owned: a process-wide key.
    const SettingsKey<HexLineNumberFormat>* lineNumberFormatKey = nullptr;
    qint64 lineNumberMinimumDigitCount = 0;
    std::optional<HexViewColor> lineNumberGutterBackgroundColor;
    std::optional<HexViewColor> lineNumberGutterBorderColor;
    double dividerMinimumWidth = 0;
    std::optional<HexViewColor> dividerBackgroundColor;
    // 1-pixel lines at both edges of the divider.
    std::optional<HexViewColor> dividerBorderColor;
    // Left and right of the bytes in the hex and text columns.
    double horizontalContainerInset = 0;
};

} // namespace vardun
