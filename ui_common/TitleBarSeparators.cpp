#include "ui_common/TitleBarSeparators.h"

#include "foundation/widgets/Colors.h"
#include "foundation/widgets/Views.h"
#include "ui_common/MainWindowState.h"
#include "ui_common/NamedViewColors.h"

#include <QLinearGradient>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QToolBar>

#include <algorithm>

namespace vardun {

namespace {

// The wash where a toolbar or the central widget covers the overlay: a
// child of it, below its controls and above the background it fills.
class TitlebarWashPiece final : public QWidget {
public:
    static constexpr char kObjectName[] = "TitlebarGlassOverlayPiece";

    // The host's piece, when it has one.
    static QWidget* of(QWidget& host)
    {
        return host.findChild<QWidget*>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly);
    }

    TitlebarWashPiece(QWidget& host, TitlebarGlassOverlay& overlay) : QWidget(&host), overlay_(&overlay)
    {
        setObjectName(QLatin1String(kObjectName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(host.rect());
        lower();
        host.installEventFilter(this);
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(QRect(QPoint(0, 0), static_cast<QResizeEvent*>(event)->size()));
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!overlay_ || !overlay_->isVisible())
            return;
        QPainter painter(this);
        overlay_->paintWash(painter, *this);
    }

private:
    QPointer<TitlebarGlassOverlay> overlay_;
};

} // namespace

TitlebarGlassOverlay::TitlebarGlassOverlay(QMainWindow& window) : QWidget(&window), window_(window)
{
    setObjectName(QStringLiteral("TitlebarGlassOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(window.rect());
    lower();
    window.installEventFilter(this);
    new MainWindowStateObserver(*this, [this] { updateGlassVisibility(); });
    updateGlassVisibility();
    adoptHosts();
}

void TitlebarGlassOverlay::setFadeOffset(double offset)
{
    if (offset == fadeOffset_)
        return;
    fadeOffset_ = offset;
    updateWash();
}

void TitlebarGlassOverlay::setExtendedHeight(double height)
{
    if (height == extendedHeight_)
        return;
    extendedHeight_ = height;
    adoptHosts();
    updateWash();
}

int TitlebarGlassOverlay::titlebarTop() const
{
    // A menu bar the desktop shows elsewhere takes no room in the window.
    const QWidget* menu = window_.menuWidget();
    return menu && menu->isVisible() ? menu->geometry().bottom() + 1 : 0;
}

std::optional<double> TitlebarGlassOverlay::titlebarHeight() const
{
    const QWidget* central = window_.centralWidget();
    if (!central)
        return std::nullopt;
    return std::max(0, central->y() - titlebarTop()) + extendedHeight_;
}

std::optional<QColor> TitlebarGlassOverlay::tintColor(const QPalette& palette)
{
    std::optional<QColor> tint = highlight(palette.color(QPalette::Active, QPalette::Highlight), 0.25);
    if (tint)
        tint->setAlphaF(0.1);
    return tint;
}

void TitlebarGlassOverlay::paintWash(QPainter& painter, const QWidget& target) const
{
    const std::optional<double> height = titlebarHeight();
    const std::optional<QColor> tint = tintColor(palette());
    if (!glassVisible_ || !height || *height <= 0 || !tint)
        return;
    // Opaque at the top edge, 0.9 at the fade offset, clear at the bottom
    // of the title-bar area; in the window's coordinates.
    const double top = titlebarTop();
    QLinearGradient wash(0, top, 0, top + *height);
    QColor faded = *tint;
    faded.setAlphaF(tint->alphaF() * 0.9);
    QColor clear = *tint;
    clear.setAlpha(0);
    wash.setColorAt(0, *tint);
    wash.setColorAt(std::clamp(fadeOffset_ / *height, 0.0, 1.0), faded);
    wash.setColorAt(1, clear);
    painter.save();
    painter.translate(-target.mapTo(&window_, QPoint(0, 0)));
    painter.fillRect(QRectF(0, top, window_.width(), *height), wash);
    painter.restore();
}

bool TitlebarGlassOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &window_)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        setGeometry(QRect(QPoint(0, 0), static_cast<QResizeEvent*>(event)->size()));
        break;
    case QEvent::LayoutRequest:
    case QEvent::ChildPolished:
    case QEvent::Show:
        // Toolbars and the central widget may come after the overlay.
        adoptHosts();
        break;
    default:
        break;
    }
    return false;
}

std::vector<QWidget*> TitlebarGlassOverlay::washHosts() const
{
    std::vector<QWidget*> hosts;
    for (QToolBar* toolbar : window_.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        if (window_.toolBarArea(toolbar) == Qt::TopToolBarArea)
            hosts.push_back(toolbar);
    }
    // The wash reaches into the central widget only below an extended
    // title bar; a plain container takes a child it does not lay out (a
    // splitter or a stack would make it a page).
    QWidget* central = window_.centralWidget();
    if (central && extendedHeight_ > 0 && central->metaObject() == &QWidget::staticMetaObject)
        hosts.push_back(central);
    return hosts;
}

void TitlebarGlassOverlay::adoptHosts()
{
    for (QWidget* host : washHosts()) {
        if (!TitlebarWashPiece::of(*host))
            pieces_.emplace_back(new TitlebarWashPiece(*host, *this));
    }
}

void TitlebarGlassOverlay::updateWash()
{
    // The pieces, not the window: this also runs while the window is
    // destroyed (its children are hidden), its layout already gone.
    update();
    for (const QPointer<QWidget>& piece : pieces_) {
        if (piece)
            piece->update();
    }
}

void TitlebarGlassOverlay::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateGlassVisibility();
}

void TitlebarGlassOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateWash();
}

void TitlebarGlassOverlay::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateWash();
}

void TitlebarGlassOverlay::updateGlassVisibility()
{
    const bool visible = isLight(*this) && isInMainWindow(*this);
    if (visible == glassVisible_)
        return;
    glassVisible_ = visible;
    updateWash();
}

void TitlebarGlassOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintWash(painter, *this);
}

TitlebarSeparator::TitlebarSeparator(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor TitlebarSeparator::separatorColor(const QPalette& palette)
{
    return requiredNamedViewColor(QStringLiteral("TitlebarSeparator"), palette);
}

void TitlebarSeparator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), separatorColor(palette()));
}

VibrantTitlebarSeparator::VibrantTitlebarSeparator(QWidget* parent) : QWidget(parent) {}

void VibrantTitlebarSeparator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), thinSplitViewDivider(palette()));
}

} // namespace vardun

#include "moc_TitleBarSeparators.cpp"
