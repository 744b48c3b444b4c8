#include "inspector_views/SafeFileName.h"

#include "core/text/SuggestedFilename.h"

namespace vardun {

QString safeFileNameComponent(const QString& name, const QString& fallback)
{
    const std::optional<QString> component = SuggestedFilename::sanitized(name);
    if (!component)
        return fallback;
    qsizetype start = 0;
    while (start < component->size() && (component->at(start) == u'.' || component->at(start).isSpace()))
        ++start;
    const QString safe = component->mid(start).trimmed();
    return safe.isEmpty() ? fallback : safe;
}

} // namespace vardun
