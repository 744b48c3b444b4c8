#include "settings_certificates/ShareButton.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/DeclarativeButtons.h"
#include "foundation/widgets/Images.h"
#include "platform/DesktopApplications.h"

#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace vardun {

namespace {

constexpr int kGlyphSize = 16;
constexpr int kPadding = 2;

} // namespace

ShareButton::ShareButton(AlertPresenter& alerts, QWidget* parent) : QAbstractButton(parent), alerts_(alerts)
{
    setObjectName(QStringLiteral("ShareButton"));
    const QString name = QStringLiteral("Share");
    if (const auto image = symbolImage(QStringLiteral("square.and.arrow.up"), name))
        setIcon(image->icon);
    setIconSize({kGlyphSize, kGlyphSize});
    setFixedSize(kGlyphSize + 2 * kPadding, kGlyphSize + 2 * kPadding);
    setAccessibleName(name);
    setToolTip(name);
    // As the row's other controls are reached: by Tab, not taken by a click.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, &ShareButton::showPicker);
}

void ShareButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor text = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    // Pressed, the symbol darkens (lightens on dark), as a plain button's label does.
    const double shift = MacOSPlainButtonStyle {-0.25, 0.25}.brightnessShift(isDown(), appearanceOf(palette()));
    const QRect glyph(kPadding, kPadding, kGlyphSize, kGlyphSize);
    painter.drawPixmap(glyph, tinted(icon().pixmap(glyph.size(), devicePixelRatioF()), shiftedBrightness(text, shift)));
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void ShareButton::showPicker()
{
    // A click on the button while its picker shows only closes the picker.
    if (file_.isEmpty() || (picker_ && picker_->isVisible()))
        return;
    QPointer<ShareButton> self(this);
    auto* picker = new FileSharePicker(
        fileShareTargets(platform::mimeTypeOfFile(file_)),
        [self, &alerts = alerts_, file = file_](const FileShareTarget& target) {
            shareFile(target, file, alerts, self);
        },
        this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker_ = picker;
    const QRect anchor(mapToGlobal(QPoint(0, 0)), size());
    const QScreen* screen = this->screen();
    picker->popupBelow(anchor, screen ? screen->availableGeometry() : anchor);
}

} // namespace vardun

#include "moc_ShareButton.cpp"
