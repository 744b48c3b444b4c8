#include "sidebar/SidebarItemDelegate.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/DeclarativeViews.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/Windows.h"
#include "sidebar/model/SidebarOutlineModel.h"
#include "ui_common/FilterIconColors.h"
#include "ui_common/NamedViewColors.h"
#include "ui_common/SidebarIconRenderers.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace vardun {

namespace {

constexpr int kRowHeight = 24;
constexpr int kGroupRowHeight = 28;
constexpr int kIconSize = 16;
constexpr int kIconTextGap = 6;
constexpr int kBadgeSize = 6;
constexpr double kInactiveBadgeOpacity = 0.5;

QColor resolvedColor(const SidebarIconColor& color, const QPalette& palette)
{
    switch (color.kind) {
    case SidebarIconColor::Kind::accent:
        return palette.color(QPalette::Highlight);
    case SidebarIconColor::Kind::filter:
        return filterIconColor(color.filterColor, palette);
    case SidebarIconColor::Kind::named:
        return namedViewColor(color.name, palette).value_or(palette.color(QPalette::Mid));
    }
    return palette.color(QPalette::Mid);
}

// Relative luminance and contrast ratio as WCAG 2 defines them.
double luminance(const QColor& color)
{
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor mixed(const QColor& over, const QColor& under, double amount)
{
    const auto mix = [amount](double a, double b) { return a * amount + b * (1 - amount); };
    return QColor::fromRgbF(static_cast<float>(mix(over.redF(), under.redF())),
                            static_cast<float>(mix(over.greenF(), under.greenF())),
                            static_cast<float>(mix(over.blueF(), under.blueF())));
}

constexpr double kMinimumContrast = 4.5;

} // namespace

SidebarItemDelegate::SelectionColors SidebarItemDelegate::selectionColors(const QPalette& palette, bool activeWindow)
{
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    SelectionColors colors;
    if (activeWindow) {
        colors.background = accent;
        colors.text = palette.color(QPalette::Active, QPalette::HighlightedText);
    } else {
        colors.background = mixed(accent, requiredNamedViewColor(QStringLiteral("SidebarBackgroundTint"), palette),
                                  0.25);
        colors.text = requiredNamedViewColor(QStringLiteral("SidebarItemLabel"), palette);
    }
    colors.background.setAlpha(255);
    // Darker under a light title, lighter under a dark one, a step at a time.
    const bool darken = luminance(colors.text) > luminance(colors.background);
    for (int step = 0; step < 50 && contrast(colors.text, colors.background) < kMinimumContrast; ++step) {
        float hue = 0;
        float saturation = 0;
        float lightness = 0;
        colors.background.getHslF(&hue, &saturation, &lightness);
        lightness = std::clamp(lightness + (darken ? -0.02F : 0.02F), 0.0F, 1.0F);
        colors.background = QColor::fromHslF(hue, saturation, lightness);
    }
    return colors;
}

QIcon SidebarItemDelegate::imageIcon(const ApplicationIcon& icon) const
{
    const QString key = QString::number(static_cast<int>(icon.kind)) + QLatin1Char(':') + icon.name;
    if (auto found = images_.constFind(key); found != images_.constEnd())
        return *found;
    QIcon made;
    switch (icon.kind) {
    case ApplicationIcon::Kind::named:
        if (auto image = namedImage(icon.name, {}))
            made = image->icon;
        break;
    case ApplicationIcon::Kind::themeIcon:
        made = QIcon::fromTheme(icon.name);
        break;
    case ApplicationIcon::Kind::file:
        made = QIcon(icon.name);
        break;
    }
    if (made.isNull())
        made = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (made.isNull())
        made = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    images_.insert(key, made);
    return made;
}

QSize SidebarItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool group = index.data(SidebarOutlineModel::kGroupRole).toBool();
    return QSize(option.rect.width(), group ? kGroupRowHeight : kRowHeight);
}

void SidebarItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const SidebarOutlineModel*>(index.model());
    if (!model)
        return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The window's palette: the outline's own has a transparent base,
    // which would read as a dark appearance.
    const QPalette palette = opt.widget ? opt.widget->window()->palette() : opt.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (const SidebarCategory* category = model->category(index)) {
        QFont font = opt.font;
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        const QRect text = opt.rect.adjusted(2, 6, -4, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, category->title());
        painter->restore();
        return;
    }
    const SidebarItem* item = model->item(index);
    if (!item) {
        painter->restore();
        return;
    }

    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    const SelectionColors selection = selectionColors(palette, opt.state.testFlag(QStyle::State_Active));
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(selection.background);
        painter->drawRoundedRect(QRectF(opt.rect).adjusted(1, 1, -4, -1), 5, 5);
    }

    const QPointF iconOrigin(opt.rect.left() + 2, opt.rect.top() + (opt.rect.height() - kIconSize) / 2.0);
    const SidebarIcon& icon = item->icon();
    switch (icon.kind) {
    case SidebarIcon::Kind::symbol:
        SidebarSymbolIconRenderer(icon.text, resolvedColor(icon.color, palette))
            .paint(*painter, iconOrigin, appearanceOf(palette));
        break;
    case SidebarIcon::Kind::letter:
        SidebarLetterIconRenderer(icon.text, resolvedColor(icon.color, palette)).paint(*painter, iconOrigin);
        break;
    case SidebarIcon::Kind::image:
        imageIcon(icon.image).paint(painter, QRect(iconOrigin.toPoint(), QSize(kIconSize, kIconSize)));
        break;
    }

    const bool badge = index.data(SidebarOutlineModel::kBadgeRole).toBool();
    QRect textRect = opt.rect.adjusted(2 + kIconSize + kIconTextGap, 0, badge ? -(kBadgeSize + 12) : -6, 0);
    painter->setFont(opt.font);
    painter->setPen(selected ? selection.text : requiredNamedViewColor(QStringLiteral("SidebarItemLabel"), palette));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      opt.fontMetrics.elidedText(item->title(), Qt::ElideMiddle, textRect.width()));
    if (badge) {
        const QRectF dot(opt.rect.right() - kBadgeSize - 8, opt.rect.center().y() - kBadgeSize / 2.0, kBadgeSize,
                         kBadgeSize);
        QColor color = selected ? selection.text : palette.color(QPalette::PlaceholderText);
        // The badge's disabled look outside the main window, on top of the
        // row's own receding: a window whose own dialog has the keys is
        // still the main one.
        if (opt.widget && !hasActiveAppearanceIgnoringKeyFocus(*opt.widget->window()))
            color = withOpacity(color, kInactiveBadgeOpacity);
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawEllipse(dot);
    }
    painter->restore();
}

} // namespace vardun

#include "moc_SidebarItemDelegate.cpp"
