#include "inspectors/streaming/StreamFilter.h"

#include "core/handles/CoreError.h"
#include "core/handles/EngineError.h"

namespace vardun {

std::shared_ptr<const EngineRegex> makeStreamFilterRegex(const QString& text, bool matchCase, bool matchWord,
                                                         bool useRegex)
{
    if (text.isEmpty())
        return nullptr;
    QString source = useRegex ? text : EngineRegex::escapedPattern(text);
    if (matchWord)
        source = QStringLiteral("\\b") + source + QStringLiteral("\\b");
    try {
        return std::make_shared<const EngineRegex>(source, EngineRegex::defaultOptions(!matchCase));
    } catch (const EngineError&) {
        return nullptr;
    } catch (const CoreError&) {
        return nullptr;
    }
}

} // namespace vardun
