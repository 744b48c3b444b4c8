#include "inspector_views/ActionBarSearchField.h"

#include "foundation/widgets/Colors.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Images.h"
#include "ui_common/CutPasteNotice.h"
#include "ui_common/FindBarSearchField.h"
#include "ui_common/SearchFieldEditor.h"

#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace vardun {

namespace {

constexpr int kTextLeading = 35;
constexpr int kCancelWidth = 24;

QIcon filterIcon(bool filled)
{
    const QString name = filled ? QStringLiteral("SidebarSearchPopupFill") : QStringLiteral("SidebarSearchPopup");
    const std::optional<Image> image = namedImage(name, QStringLiteral("Filter"));
    return image ? image->icon : QIcon();
}

} // namespace

QRect menuConfinementAbove(const QWidget& field, const QRect& screen, int clearance)
{
    if (screen.isNull() || !field.parentWidget() || !field.window() || !field.window()->isWindow())
        return {};
    const int line = field.mapToGlobal(QPoint(0, field.height())).y() - clearance;
    return QRect(screen.left(), screen.top(), screen.width(), std::max(0, line - screen.top()));
}

QPoint menuPositionAbove(const QWidget& button, const QRect& confinement, const QSize& size)
{
    QPoint origin = button.mapToGlobal(QPoint(0, button.height()));
    const int limit = confinement.top() + confinement.height();
    if (!confinement.isNull() && origin.y() + size.height() > limit)
        origin.setY(std::max(confinement.top(), limit - size.height()));
    return origin;
}

ActionBarSearchButtonImageView::ActionBarSearchButtonImageView(QWidget* parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignCenter);
}

ActionBarSearchButtonCell::ActionBarSearchButtonCell(QWidget* parent) : QToolButton(parent)
{
    setAccessibleName(QStringLiteral("Filter"));
    setCheckable(true);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The image view shows the state; a click only opens the menu.
    connect(this, &QToolButton::clicked, this, [this](bool checked) {
        setChecked(!checked);
        popUpMenu();
    });
}

void ActionBarSearchButtonCell::setState(bool on)
{
    setChecked(on);
    if (!imageView)
        return;
    const QIcon icon = filterIcon(on);
    const QIcon shown = on ? tinted(icon, detailAccentColor(palette())) : icon;
    imageView->setPixmap(shown.pixmap(QSize(16, 16)));
}

QRect ActionBarSearchButtonCell::confinementRect(const QRect& screen) const
{
    const QWidget* field = parentWidget();
    return field ? menuConfinementAbove(*field, screen, 30) : QRect();
}

void ActionBarSearchButtonCell::popUpMenu()
{
    if (!menu_)
        return;
    const QRect screen = this->screen() ? this->screen()->geometry() : QRect();
    menu_->popup(menuPositionAbove(*this, confinementRect(screen), menu_->sizeHint()));
}

ActionBarSearchField::ActionBarSearchField(QWidget* parent)
    : QLineEdit(parent)
    , imageView_(new ActionBarSearchButtonImageView(this))
    , searchButton_(new ActionBarSearchButtonCell(this))
    , cancelButton_(new QToolButton(this))
    , cutPasteNotice_(CutPasteNotice::attach(*this))
{
    setFrame(false);
    setFixedHeight(fieldHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette transparentBase = palette();
    transparentBase.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparentBase);
    // QLineEdit adds 2 pixels of its own before and after the text.
    setTextMargins(kTextLeading - 2, 1, kCancelWidth - 2, 0);
    new TextSearchFieldEditor(*this);

    searchButton_->imageView = imageView_;
    searchButton_->stackUnder(imageView_);
    // Its image is drawn in the colours of the appearance shown.
    followPalette(*imageView_, [button = searchButton_] { button->setState(button->isChecked()); });

    setUpSearchFieldCancelButton(*cancelButton_, *this);
}

QRect ActionBarSearchField::searchTextRect() const
{
    return QRect(kTextLeading, 0, width() - 32 - 3 - kCancelWidth, height());
}

QRect ActionBarSearchField::cancelButtonRect() const
{
    return QRect(width() - kCancelWidth, 0, kCancelWidth, height());
}

void ActionBarSearchField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    searchButton_->setGeometry(searchButtonRect());
    const QSize image = imageView_->sizeHint().expandedTo(QSize(16, 16));
    imageView_->setGeometry(2, (height() - image.height()) / 2, image.width(), image.height());
    cancelButton_->setGeometry(cancelButtonRect());
}

void ActionBarSearchField::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        drawFindBarFieldCapsule(painter, rect(), palette());
    }
    QLineEdit::paintEvent(event);
}

} // namespace vardun

#include "moc_ActionBarSearchField.cpp"
