#include "inspectors/InspectorContexts.h"

namespace vardun {

QString MessageInspectionContext::autosaveName(const QString& name) const
{
    const QString surface = layoutSurface == InspectorLayoutSurface::mainWindow ? QStringLiteral("MainWindow")
                                                                                : QStringLiteral("DetachedWindow");
    const QString mode = layoutMode == MessageInspectorLayoutMode::standalone ? QStringLiteral("Standalone")
                                                                              : QStringLiteral("CombinedMessages");
    return surface + QLatin1Char('.') + mode + QLatin1Char('.') + name;
}

} // namespace vardun
