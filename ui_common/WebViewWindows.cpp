#include "ui_common/WebViewWindows.h"

#include <QGuiApplication>
#include <QOpenGLWidget>

namespace vardun {

void prepareForWebViews(QWidget& window)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    auto* openGLReady = new QOpenGLWidget(&window);
    openGLReady->setObjectName(QStringLiteral("WebViewsReady"));
    openGLReady->setFixedSize(0, 0);
    openGLReady->hide();
}

} // namespace vardun
