#include "ui_common/PlainBackgroundView.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>

namespace vardun {

namespace {

bool readGlassDiffusionSetting()
{
    const auto stored = platform::UserDefaults::standard().object(
        QString::fromLatin1(BaseGlassEffectView::glassDiffusionSettingName));
    return stored && stored->typeId() == QMetaType::Bool && stored->toBool();
}

} // namespace

PlainBackgroundView::PlainBackgroundView(QWidget* parent) : QWidget(parent) {}

void PlainBackgroundView::setMaterial(QPalette::ColorRole material)
{
    material_ = material;
    update();
}

QColor PlainBackgroundView::backgroundColorToPaint() const
{
    return palette().color(material_);
}

void PlainBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColorToPaint());
}

BaseGlassEffectView::BaseGlassEffectView(QWidget* parent)
    : PlainBackgroundView(parent), isGlassDiffusionEnabled_(readGlassDiffusionSetting())
{
    // The store tells observers on the writing thread; the view is re-checked on its own.
    QPointer<BaseGlassEffectView> guard(this);
    // Made inside a parent: the hook runs once the subclass exists.
    if (parent) {
        QMetaObject::invokeMethod(
            this,
            [guard] {
                if (guard)
                    guard->viewDidChangeGlassEffectDiffusion();
            },
            Qt::QueuedConnection);
    }
    glassEffectDiffusionSubscription_ = platform::UserDefaults::standard().observe(
        {QString::fromLatin1(glassDiffusionSettingName)}, [guard](const QString&) {
            if (BaseGlassEffectView* view = guard.data()) {
                QMetaObject::invokeMethod(view, [guard] {
                    if (guard)
                        guard->recheckGlassDiffusion();
                });
            }
        });
}

BaseGlassEffectView::~BaseGlassEffectView()
{
    glassEffectDiffusionSubscription_.cancel();
}

bool BaseGlassEffectView::event(QEvent* event)
{
    const bool handled = PlainBackgroundView::event(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        recheckGlassDiffusion();
    else if (event->type() == QEvent::ParentChange && parentWidget())
        viewDidChangeGlassEffectDiffusion();
    return handled;
}

void BaseGlassEffectView::recheckGlassDiffusion()
{
    const bool enabled = readGlassDiffusionSetting();
    if (enabled == isGlassDiffusionEnabled_)
        return;
    isGlassDiffusionEnabled_ = enabled;
    viewDidChangeGlassEffectDiffusion();
}

} // namespace vardun

#include "moc_PlainBackgroundView.cpp"
