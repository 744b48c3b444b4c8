#pragma once

// What the overview's sections share: their fonts, named colours, the time
// texts, and the figure that shows its long form on a click.

#include "core/desktop/SystemColor.h"
#include "ui_common/StatusColors.h"

#include <QDateTime>
#include <QFont>
#include <QLabel>
#include <QPalette>

#include <optional>

namespace vardun {

enum class SystemColorName { upload, download, timingWaiting, timingBase, keyLabel, tlsBadgeText, tlsBadge };

QColor overviewColor(SystemColorName name, const QPalette& palette);
QFont overviewFont(double pointSize, QFont::Weight weight = QFont::Normal);
// A font whose digits all have one width.
QFont monospacedDigitFont(double pointSize, QFont::Weight weight = QFont::Normal);

// "HH:mm:ss.SSS" on the current day, else "yyyy-MM-dd HH:mm:ss.SSS", in
// local time; `now` stands for the current time in tests.
QString formattedTimestamp(const QDateTime& time, const QDateTime& now = QDateTime::currentDateTime());

// A dashed line of 2-point dashes across its width (the shared
// DashedDivider).
QWidget* makeDashedDivider(QWidget* parent);

// A figure that shows its long form when clicked, where it has one; the
// pointing hand says so. Without one a click does nothing.
class TooltipLabel final : public QLabel {
public:
    using QLabel::QLabel;
    void setTooltipText(const std::optional<QString>& text);
    const QString& tooltipText() const { return tooltip_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString tooltip_;
};

} // namespace vardun
