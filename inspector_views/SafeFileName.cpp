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

QString plainFileNameComponent(const QString& name, const QString& fallback)
{
    QString plain;
    plain.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        // Separators stay for safeFileNameComponent to take the last component.
        const bool kept = QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'.' || c == U'-' || c == U'_'
                          || c == U'/' || c == U'\\';
        if (kept)
            plain.append(QString::fromUcs4(&c, 1));
        else
            plain.append(u'_');
    }
    return safeFileNameComponent(plain, fallback);
}

} // namespace vardun
