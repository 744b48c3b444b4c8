#include "sidebar/SidebarSearchField.h"

#include "foundation/widgets/Colors.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/RoundedRectPath.h"
#include "inspector_views/ActionBarSearchField.h"
#include "ui_common/MainWindowState.h"
#include "ui_common/NamedViewColors.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>

namespace vardun {

namespace {

QIcon magnifierIcon(const QPalette& palette, bool on)
{
    // Our own drawings: the icon theme under a bare X server has none.
    const std::optional<Image> image = namedImage(
        on ? QStringLiteral("SidebarSearchPopupFill") : QStringLiteral("SidebarSearchPopup"), QStringLiteral("Filter"));
    if (!image)
        return {};
    return on ? tinted(image->icon, detailAccentColor(palette)) : image->icon;
}

} // namespace

SidebarSearchField::SidebarSearchField(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("SidebarSearchField"));
    setPlaceholderText(placeholder());
    setClearButtonEnabled(true);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.92);
    setFont(small);
    setFixedHeight(24);
    // The capsule is drawn here, in place of the style's frame and field.
    setFrame(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    magnifier_ = addAction(magnifierIcon(palette(), false), QLineEdit::LeadingPosition);
    magnifier_->setToolTip(QStringLiteral("Filter"));
    connect(this, &QLineEdit::textChanged, this, [this] { updateSearchButton(); });
    connect(magnifier_, &QAction::triggered, this, &SidebarSearchField::popUpSearchMenu);
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (const QString filter = text().trimmed(); !filter.isEmpty())
            recents_.add(filter);
    });
    new MainWindowStateObserver(*this, [this] { updateWindowStateAppearance(); });
    updateWindowStateAppearance();
}

void SidebarSearchField::setSearchMenuTemplate(QMenu* menuTemplate)
{
    if (searchMenuTemplate_ == menuTemplate)
        return;
    delete searchMenuTemplate_.data();
    searchMenuTemplate_ = menuTemplate;
    if (menuTemplate)
        menuTemplate->setParent(this, menuTemplate->windowFlags());
}

QMenu* SidebarSearchField::makeSearchMenu()
{
    if (!searchMenuTemplate_)
        return nullptr;
    return recents_.makeMenu(*searchMenuTemplate_, this, [this](const QString& recent) { setText(recent); });
}

void SidebarSearchField::popUpSearchMenu()
{
    QMenu* menu = makeSearchMenu();
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The field sits at the window's bottom: the menu opens above it.
    const QRect screen = this->screen() ? this->screen()->geometry() : QRect();
    const QRect confinement = menuConfinementAbove(*this, screen, recentSearches().isEmpty() ? 14 : 30);
    menu->popup(menuPositionAbove(*this, confinement, menu->sizeHint()));
}

void SidebarSearchField::updateSearchButton()
{
    const bool on = !text().trimmed().isEmpty();
    if (on == searchButtonOn_)
        return;
    searchButtonOn_ = on;
    magnifier_->setIcon(magnifierIcon(palette(), on));
}

void SidebarSearchField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    // The accent of the "on" magnifier is the palette's.
    if (event->type() == QEvent::PaletteChange && searchButtonOn_)
        magnifier_->setIcon(magnifierIcon(palette(), true));
}

void SidebarSearchField::updateWindowStateAppearance()
{
    // Like the sidebar's header: an inactive window's field recedes. The
    // effect is there only while it dims: a field moved under a whole one
    // (its window resized) was not drawn again where it went.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (looksAsInMainWindow(*this)) {
        if (effect)
            setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(0.5);
}

qreal SidebarSearchField::windowStateOpacity() const
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void SidebarSearchField::focusInEvent(QFocusEvent* event)
{
    setPlaceholderText(focusedPlaceholder());
    QLineEdit::focusInEvent(event);
}

void SidebarSearchField::focusOutEvent(QFocusEvent* event)
{
    setPlaceholderText(placeholder());
    QLineEdit::focusOutEvent(event);
}

void SidebarSearchField::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The window's palette: the field's own has a clear base, which
        // would read as a dark appearance.
        const QPalette& colors = window()->palette();
        const QRectF bounds = rect();
        painter.fillPath(continuousRoundedRectPath(bounds, bounds.height() / 2, bounds.height() / 2),
                         requiredNamedViewColor(QStringLiteral("SidebarSearchFieldBackground"), colors));
        const QRectF ring = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
        const bool focused = hasFocus();
        painter.setPen(QPen(focused ? colors.color(QPalette::Highlight)
                                    : requiredNamedViewColor(QStringLiteral("SidebarSearchFieldBorder"), colors),
                            1));
        painter.drawPath(continuousRoundedRectPath(ring, ring.height() / 2, ring.height() / 2));
    }
    QLineEdit::paintEvent(event);
}

void SidebarSearchField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (text().isEmpty())
            emit escapePressed();
        else
            clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

SidebarSearchFieldController::SidebarSearchFieldController(QWidget* parent)
    : QWidget(parent), field_(new SidebarSearchField(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(field_);
    field_->setRecentsAutosaveName(QString::fromLatin1(recentsAutosaveName));
    field_->setSearchMenuTemplate(makeSearchMenuTemplate());
}

QMenu* SidebarSearchFieldController::makeSearchMenuTemplate()
{
    return makeRecentsMenuTemplate(QStringLiteral("Recent Filters"));
}

} // namespace vardun

#include "moc_SidebarSearchField.cpp"
