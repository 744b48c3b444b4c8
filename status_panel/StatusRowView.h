#pragma once

// The shared row of the status panel: an icon, a title over a status line,
// and a status dot, on a rounded tile. Under the pointer, a row with an
// action shows the action's button in place of its icon.

#include "foundation/widgets/Appearance.h"
#include "ui_common/StatusColors.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace vardun {

// A symbol (drawn in a frame of `size`) or an image of the application (20
// by 20). Symbols are looked up as images first (symbolImage); the row's
// symbols are drawn here when none is bundled or themed.
struct StatusRowIcon {
    enum class Kind { system, asset };

    Kind kind = Kind::system;
    QString name;
    QFont::Weight fontWeight = QFont::Normal;
    QSizeF size {20, 20};

    static StatusRowIcon system(QString name, QFont::Weight weight, QSizeF size)
    {
        return {Kind::system, std::move(name), weight, size};
    }
    static StatusRowIcon asset(QString name) { return {Kind::asset, std::move(name), QFont::Normal, {20, 20}}; }

    // Draws the icon centred in `frame`, scaled to fit, in `color`.
    void paint(QPainter& painter, const QRectF& frame, const QColor& color) const;

    bool operator==(const StatusRowIcon&) const = default;
};

// What a row shows; an action needs both `actionIcon` and `onAction`.
struct StatusRowContent {
    StatusRowIcon icon;
    StatusColor iconColor = StatusColor::primary;
    QString title;
    QString statusText;
    StatusColor statusColor = StatusColor::gray;
    std::optional<StatusRowIcon> actionIcon;
    std::function<void()> onAction;
    // When false the button is still shown, but pressing it does nothing.
    bool isActionEnabled = true;
    std::optional<QString> actionButtonTooltip;
    std::optional<QString> actionButtonAccessibilityLabel;
};

// The row metrics, shared with the rules row.
namespace status_row_metrics {
inline constexpr int kIconSlot = 24;
inline constexpr int kIconGap = 12;
inline constexpr int kTextSpacing = 2;
inline constexpr int kMinimumSpacer = 20;
inline constexpr int kDot = 8;
inline constexpr int kHorizontalPadding = 12;
inline constexpr int kVerticalPadding = 10;
inline constexpr double kCornerRadius = 7;
QFont titleFont();
QFont statusFont();
// The tile under a row; `tint` is laid over it when set.
void paintTile(QPainter& painter, const QRectF& rect, const QPalette& palette, const std::optional<QColor>& tint = {});
} // namespace status_row_metrics

class StatusRowView final : public QWidget {
    Q_OBJECT

public:
    explicit StatusRowView(QWidget* parent = nullptr);

    void setContent(StatusRowContent content);
    const StatusRowContent& content() const { return content_; }

    // A new token (a new presentation of the panel) forgets the hover state.
    void setResetToken(const QUuid& token);
    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);
    // The button shown under the pointer, or null while none is shown.
    QAbstractButton* visibleActionButton() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateActionButton();

    StatusRowContent content_;
    QUuid resetToken_;
    bool hovered_ = false;
    QAbstractButton* actionButton_; // Owned (child).
};

} // namespace vardun
