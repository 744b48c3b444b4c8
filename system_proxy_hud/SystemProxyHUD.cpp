#include "system_proxy_hud/SystemProxyHUD.h"

#include "foundation/widgets/Images.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>

#include <algorithm>

namespace vardun {

namespace {

constexpr int kHUDSide = 180;
constexpr int kHUDCornerRadius = 16;
constexpr int kHUDImageSide = 72;
constexpr int kHUDTitleBottomInset = 20;
constexpr int kHUDTitlePixelSize = 16;
constexpr int kHUDShownMilliseconds = 1000;
constexpr int kHUDFadeInMilliseconds = 120;
constexpr int kHUDFadeOutMilliseconds = 180;

std::optional<QRect> availableArea(const QScreen* screen)
{
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

} // namespace

SystemProxyHUDScreens SystemProxyHUDScreens::current()
{
    SystemProxyHUDScreens screens;
    if (QWidget* active = QApplication::activeWindow())
        screens.keyWindowScreen = availableArea(active->screen());
    // The window the user works in, when the application is not active.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isWindow() && window->windowType() == Qt::Window) {
            screens.mainWindowScreen = availableArea(window->screen());
            break;
        }
    }
    screens.primaryScreen = availableArea(QGuiApplication::primaryScreen());
    screens.mouseScreen = availableArea(QGuiApplication::screenAt(QCursor::pos()));
    const QList<QScreen*> all = QGuiApplication::screens();
    if (!all.isEmpty())
        screens.firstScreen = availableArea(all.first());
    return screens;
}

QPoint systemProxyHUDOrigin(const QSize& size, const SystemProxyHUDScreens& screens)
{
    std::optional<QRect> area;
    for (const auto& candidate : {screens.keyWindowScreen, screens.mainWindowScreen, screens.primaryScreen,
                                  screens.mouseScreen, screens.firstScreen}) {
        if (candidate) {
            area = candidate;
            break;
        }
    }
    if (!area)
        return {0, 0};
    const int left = area->x();
    const int top = area->y();
    const int right = area->x() + area->width();
    const int bottom = area->y() + area->height();
    int x = std::max(left, left + (area->width() - size.width()) / 2);
    x = std::min(x, right - size.width());
    // A fifth of the height above the bottom; y grows downwards here.
    int y = std::min(bottom - size.height(), bottom - area->height() / 5 - size.height() / 2);
    y = std::max(y, top);
    return {x, y};
}

SystemProxyHUDView::SystemProxyHUDView(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                          | Qt::WindowTransparentForInput)
{
    setObjectName(QStringLiteral("systemProxyHUD"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kHUDSide, kHUDSide);
    // Without a compositor the translucent corners would show black.
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), kHUDCornerRadius, kHUDCornerRadius);
    setMask(QRegion(plate.toFillPolygon().toPolygon()));
}

void SystemProxyHUDView::setSystemProxyEnabled(bool isEnabled)
{
    isEnabled_ = isEnabled;
    setAccessibleName(title());
    update();
}

QString SystemProxyHUDView::title() const
{
    return isEnabled_ ? tr("System Proxy On") : tr("System Proxy Off");
}

void SystemProxyHUDView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor plate = palette().color(QPalette::Window);
    plate.setAlpha(235);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kHUDCornerRadius, kHUDCornerRadius);
    painter.fillPath(path, plate);

    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    QFont font = this->font();
    font.setPixelSize(kHUDTitlePixelSize);
    font.setWeight(QFont::Medium);
    const int titleHeight = QFontMetrics(font).height();
    const QRect titleRect(0, height() - kHUDTitleBottomInset - titleHeight, width(), titleHeight);
    const QRect imageArea(0, 0, width(), titleRect.top());
    const QString name = isEnabled_ ? QStringLiteral("SystemProxyOn") : QStringLiteral("SystemProxyOff");
    if (const std::optional<Image> image = namedImage(name, title())) {
        const QRect imageRect(imageArea.center().x() - kHUDImageSide / 2, imageArea.center().y() - kHUDImageSide / 2,
                              kHUDImageSide, kHUDImageSide);
        tinted(image->icon, secondary).paint(&painter, imageRect);
    }
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(titleRect, Qt::AlignCenter, title());
}

SystemProxyHUDPresenter& SystemProxyHUDPresenter::shared()
{
    static SystemProxyHUDPresenter presenter;
    return presenter;
}

SystemProxyHUDPresenter::SystemProxyHUDPresenter()
{
    dismissal_.setSingleShot(true);
    connect(&dismissal_, &QTimer::timeout, this, [this] { fadeOut(dismissalID_); });
}

SystemProxyHUDPresenter::~SystemProxyHUDPresenter()
{
    // The shared presenter outlives the application, which deleted the
    // panel at aboutToQuit; a widget cannot be deleted once it is gone.
    if (QCoreApplication::instance())
        delete panel_;
}

void SystemProxyHUDPresenter::releasePanel()
{
    dismissal_.stop();
    fadingOut_ = false;
    fade_ = nullptr; // the panel's child
    delete panel_;
}

bool SystemProxyHUDPresenter::isFadingOut() const
{
    return fadingOut_ && fade_ && fade_->state() == QAbstractAnimation::Running;
}

void SystemProxyHUDPresenter::present(bool isEnabled)
{
    dismissal_.stop();
    const quint64 id = ++presentationID_;
    if (!panel_) {
        panel_ = new SystemProxyHUDView();
        fade_ = new QPropertyAnimation(panel_, "windowOpacity", panel_);
        // The shared presenter outlives the application, and a top-level
        // widget has no parent to take it: it goes while the application
        // still stands.
        if (QCoreApplication* application = QCoreApplication::instance())
            connect(application, &QCoreApplication::aboutToQuit, this, &SystemProxyHUDPresenter::releasePanel,
                    Qt::UniqueConnection);
    }
    const bool wasVisible = panel_->isVisible();
    // A fade still running (in or out) belongs to an older presentation.
    fade_->stop();
    fadingOut_ = false;
    panel_->setSystemProxyEnabled(isEnabled);
    panel_->move(systemProxyHUDOrigin(panel_->size(), screens ? screens() : SystemProxyHUDScreens {}));
    if (wasVisible) {
        panel_->setWindowOpacity(1.0);
        panel_->raise();
    } else {
        panel_->setWindowOpacity(0.0);
        panel_->show();
        panel_->raise();
        fade_->setDuration(kHUDFadeInMilliseconds);
        fade_->setStartValue(0.0);
        fade_->setEndValue(1.0);
        fade_->start();
    }
    dismissalID_ = id;
    dismissal_.start(kHUDShownMilliseconds);
}

void SystemProxyHUDPresenter::dismissNow()
{
    if (!dismissal_.isActive())
        return;
    dismissal_.stop();
    fadeOut(dismissalID_);
}

void SystemProxyHUDPresenter::fadeOut(quint64 id)
{
    if (!panel_ || id != presentationID_)
        return;
    QPointer<SystemProxyHUDView> panel = panel_;
    fade_->stop();
    fade_->disconnect(this);
    fade_->setDuration(kHUDFadeOutMilliseconds);
    fade_->setStartValue(panel_->windowOpacity());
    fade_->setEndValue(0.0);
    connect(fade_, &QPropertyAnimation::finished, this, [this, panel, id] {
        fadingOut_ = false;
        if (panel && panel == panel_ && id == presentationID_)
            panel->hide();
    });
    fadingOut_ = true;
    fade_->start();
}

void SystemProxyHUDPresenter::finishFade()
{
    if (fade_ && fade_->state() == QAbstractAnimation::Running)
        fade_->setCurrentTime(fade_->totalDuration());
}

void SystemProxyHUD::show(bool isEnabled)
{
    SystemProxyHUDPresenter::shared().present(isEnabled);
}

} // namespace vardun

#include "moc_SystemProxyHUD.cpp"
