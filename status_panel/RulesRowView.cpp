#include "status_panel/RulesRowView.h"

#include "foundation/widgets/DeclarativeButtons.h"
#include "foundation/widgets/SystemBeep.h"
#include "status_panel/StatusRowView.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace vardun {

namespace {

constexpr int kMaximumNameWidth = 150;

const StatusRowIcon& rulesIcon()
{
    static const StatusRowIcon icon = StatusRowIcon::system(QStringLiteral("arrow.trianglehead.branch"), QFont::Normal,
                                                            {18, 18});
    return icon;
}

constexpr QSize kChevron(7, 11);

} // namespace

RulesRowView::RulesRowView(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(tr("Rules"));
}

RulesRowView::~RulesRowView() = default;

void RulesRowView::setProfiles(const RuleProfile& currentProfile, const QList<RuleProfile>& availableProfiles)
{
    currentProfile_ = currentProfile;
    availableProfiles_ = availableProfiles;
    setAccessibleDescription(currentProfile.name);
    updateGeometry();
    update();
}

void RulesRowView::setPressed(bool pressed)
{
    if (pressed == pressed_)
        return;
    pressed_ = pressed;
    update();
}

QMenu* RulesRowView::buildProfilesMenu()
{
    if (availableProfiles_.isEmpty())
        return nullptr;
    delete menu_;
    menu_ = new QMenu(this);
    menu_->addSection(tr("Profiles"));
    for (const auto& profile : availableProfiles_) {
        QAction* item = menu_->addAction(profile.name);
        item->setCheckable(true);
        item->setChecked(profile.id == currentProfile_.id);
        connect(item, &QAction::triggered, this, [this, profile] {
            if (onProfileSelected)
                onProfileSelected(profile);
        });
    }
    menu_->addSeparator();
    QAction* manage = menu_->addAction(tr("Manage Rules\u2026"));
    manage->setEnabled(bool(onManageRules));
    connect(manage, &QAction::triggered, this, [this] {
        if (onManageRules)
            onManageRules();
    });
    connect(menu_, &QMenu::aboutToShow, this, [this] { setPressed(true); });
    connect(menu_, &QMenu::aboutToHide, this, [this] { setPressed(false); });
    return menu_;
}

void RulesRowView::showProfilesMenu()
{
    QMenu* menu = buildProfilesMenu();
    if (!menu) {
        systemBeep();
        return;
    }
    menu->popup(mapToGlobal(QPoint(width(), 0)));
}

void RulesRowView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    showProfilesMenu();
}

QSize RulesRowView::sizeHint() const
{
    using namespace status_row_metrics;
    const QFontMetrics title(titleFont());
    const QFontMetrics status(statusFont());
    const int nameWidth = std::min(kMaximumNameWidth, status.horizontalAdvance(currentProfile_.name));
    const int textWidth = std::max(title.horizontalAdvance(tr("Rules")), nameWidth);
    const int textHeight = title.height() + kTextSpacing + status.height();
    return {kHorizontalPadding + kIconSlot + kIconGap + textWidth + kMinimumSpacer + kChevron.width()
                + kHorizontalPadding,
            kVerticalPadding + std::max(kIconSlot, textHeight) + kVerticalPadding};
}

void RulesRowView::paintEvent(QPaintEvent*)
{
    using namespace status_row_metrics;
    const Appearance appearance = appearanceOf(palette());
    const bool light = appearance == Appearance::light;
    std::optional<QColor> tint;
    if (pressed_)
        tint = QColor::fromRgbF(0.5f, 0.5f, 0.5f, light ? 0.2f : 0.4f);
    const double shift = pressed_ ? (light ? -0.2 : 0.2) : 0;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTile(painter, rect(), palette(), tint);
    rulesIcon().paint(painter, QRectF(kHorizontalPadding, (height() - kIconSlot) / 2.0, kIconSlot, kIconSlot),
                      shiftedBrightness(statusColor(StatusColor::teal, palette()), shift));

    const QFontMetrics title(titleFont());
    const QFontMetrics status(statusFont());
    const int textHeight = title.height() + kTextSpacing + status.height();
    const int left = kHorizontalPadding + kIconSlot + kIconGap;
    const int top = (height() - textHeight) / 2;
    const int chevronLeft = width() - kHorizontalPadding - kChevron.width();
    const int textWidth = chevronLeft - kMinimumSpacer - left;
    painter.setFont(titleFont());
    painter.setPen(shiftedBrightness(palette().color(QPalette::WindowText), shift));
    painter.drawText(QRect(left, top, textWidth, title.height()), Qt::AlignLeft | Qt::AlignVCenter, tr("Rules"));
    const QColor secondary = shiftedBrightness(palette().color(QPalette::PlaceholderText), shift);
    painter.setFont(statusFont());
    painter.setPen(secondary);
    const int nameWidth = std::min(kMaximumNameWidth, textWidth);
    painter.drawText(QRect(left, top + title.height() + kTextSpacing, nameWidth, status.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     status.elidedText(currentProfile_.name, Qt::ElideRight, nameWidth));
    StatusRowIcon::system(QStringLiteral("chevron.right"), QFont::DemiBold, QSizeF(kChevron))
        .paint(painter, QRectF(chevronLeft, (height() - kChevron.height()) / 2.0, kChevron.width(), kChevron.height()),
               secondary);
}

} // namespace vardun

#include "moc_RulesRowView.cpp"
