#include "ui_common/SidebarRowView.h"

#include "foundation/widgets/Colors.h"
#include "foundation/widgets/RoundedRectPath.h"
#include "foundation/widgets/Views.h"
#include "ui_common/MainWindowState.h"
#include "ui_common/NamedViewColors.h"
#include "ui_common/SidebarCellView.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>

#include <algorithm>

namespace vardun {

namespace {

constexpr int kSelectionInset = 10;
constexpr double kSelectionCornerRadius = 8;

// Opacity of a widget and its children, as a graphics effect while below 1.
void setAlpha(QWidget& widget, double alpha)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    if (alpha >= 1) {
        if (effect)
            widget.setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(&widget);
        widget.setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

double alphaOf(const QWidget& widget)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget.graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// The grey of a selection outside the focused view, light and dark.
QColor unemphasizedSelectedContentBackgroundColor(const QPalette& palette)
{
    return appearanceOf(palette) == Appearance::dark ? QColor(0x46, 0x46, 0x46) : QColor(0xDC, 0xDC, 0xDC);
}

class RowBackgroundView final : public QWidget {
public:
    explicit RowBackgroundView(LegacySidebarDataRow& row) : QWidget(&row), row_(row)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const std::optional<QColor> color = row_.selectionBackgroundColor();
        if (!color)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const RectCorners corners = LegacySidebarDataRow::roundedCorners(
            row_.isTargetForDropOperation(), row_.isPreviousRowSelected(), row_.isNextRowSelected());
        painter.fillPath(roundedRectPath(rect(), corners, kSelectionCornerRadius), *color);
    }

private:
    LegacySidebarDataRow& row_;
};

} // namespace

LegacySidebarDataRow::LegacySidebarDataRow(bool desaturatesEmphasizedBackground, QWidget* parent)
    : QWidget(parent), desaturatesEmphasizedBackground_(desaturatesEmphasizedBackground)
{
    new MainWindowStateObserver(*this, [this] {
        redrawBackground();
        updateViewOpacity();
    });
    updateViewOpacity();
}

void LegacySidebarDataRow::setDisclosureButtonOpacity(double opacity)
{
    disclosureButtonOpacity_ = opacity;
    applyDisclosureButtonRule();
}

void LegacySidebarDataRow::applyDisclosureButtonRule()
{
    auto* button = qobject_cast<QAbstractButton*>(
        subviewWithIdentifier(*this, QLatin1String(kOutlineViewDisclosureButtonIdentifier)));
    if (!button)
        return;
    const bool toned = !isSelected_ && isBright(*this);
    setAlpha(*button, toned ? std::clamp(disclosureButtonOpacity_, 0.0, 1.0) : 1.0);
}

void LegacySidebarDataRow::updateViewOpacity()
{
    setAlpha(*this, looksAsInMainWindow(*this) ? 1.0 : 0.5);
}

double LegacySidebarDataRow::alphaValue() const
{
    return alphaOf(*this);
}

void LegacySidebarDataRow::setSelected(bool selected)
{
    isSelected_ = selected;
    updateSelectionBackground();
    updateCellBackgroundStyles();
    applyDisclosureButtonRule();
}

void LegacySidebarDataRow::setEmphasized(bool emphasized)
{
    isEmphasized_ = emphasized;
    updateCellBackgroundStyles();
    redrawBackground();
}

void LegacySidebarDataRow::setPreviousRowSelected(bool selected)
{
    isPreviousRowSelected_ = selected;
    redrawBackground();
}

void LegacySidebarDataRow::setNextRowSelected(bool selected)
{
    isNextRowSelected_ = selected;
    redrawBackground();
}

void LegacySidebarDataRow::setTargetForDropOperation(bool target)
{
    isTargetForDropOperation_ = target;
    redrawBackground();
}

void LegacySidebarDataRow::redrawBackground()
{
    if (rowBackgroundView_)
        rowBackgroundView_->update();
}

void LegacySidebarDataRow::updateSelectionBackground()
{
    if (!desaturatesEmphasizedBackground_)
        return;
    if (isSelected_ && !rowBackgroundView_) {
        rowBackgroundView_ = new RowBackgroundView(*this);
        rowBackgroundView_->setGeometry(rect().adjusted(kSelectionInset, 0, -kSelectionInset, 0));
        rowBackgroundView_->lower();
        rowBackgroundView_->show();
    } else if (!isSelected_ && rowBackgroundView_) {
        delete rowBackgroundView_;
        rowBackgroundView_ = nullptr;
    }
}

void LegacySidebarDataRow::updateCellBackgroundStyles()
{
    const BackgroundStyle style = isSelected_ && isEmphasized_ ? BackgroundStyle::emphasized : BackgroundStyle::normal;
    for (QWidget* view : subviews(*this))
        if (auto* cell = qobject_cast<LegacySidebarDataCell*>(view))
            cell->setBackgroundStyle(style);
}

RectCorners LegacySidebarDataRow::roundedCorners(bool isTargetForDropOperation, bool isPreviousRowSelected,
                                                 bool isNextRowSelected)
{
    RectCorners corners = RectCorner::none;
    if (isTargetForDropOperation || !isPreviousRowSelected)
        corners |= RectCorner::topLeft | RectCorner::topRight;
    if (isTargetForDropOperation || !isNextRowSelected)
        corners |= RectCorner::bottomLeft | RectCorner::bottomRight;
    return corners;
}

std::optional<QColor> LegacySidebarDataRow::selectionBackgroundColor() const
{
    if (isTargetForDropOperation_)
        return palette().color(QPalette::Active, QPalette::Highlight);
    if (!isSelected_)
        return std::nullopt;
    if (isEmphasized_)
        return desaturatedAccentColor(appearanceOf(palette()), false, palette());
    QColor color = unemphasizedSelectedContentBackgroundColor(palette());
    color.setAlphaF(0.5f);
    return color;
}

void LegacySidebarDataRow::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    if (event->added() && event->child()->objectName() == QLatin1String(kOutlineViewDisclosureButtonIdentifier))
        applyDisclosureButtonRule();
}

void LegacySidebarDataRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyDisclosureButtonRule();
}

void LegacySidebarDataRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (rowBackgroundView_)
        rowBackgroundView_->setGeometry(rect().adjusted(kSelectionInset, 0, -kSelectionInset, 0));
}

LegacySidebarGlassEffectView::LegacySidebarGlassEffectView(QWidget* parent) : QWidget(parent) {}

void LegacySidebarGlassEffectView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), requiredNamedViewColor(QStringLiteral("SidebarBackgroundTint"), palette()));
}

} // namespace vardun

#include "moc_SidebarRowView.cpp"
