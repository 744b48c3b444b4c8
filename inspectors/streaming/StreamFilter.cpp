#include "inspectors/streaming/StreamFilter.h"

#include "core/handles/CoreError.h"
#include "core/handles/EngineError.h"

namespace vardun {

std::shared_ptr<const EngineTextMatcher> makeStreamFilterMatcher(const QString& text, bool matchCase, bool matchWord,
                                                                 bool useRegex)
{
    if (text.isEmpty())
        return nullptr;
    try {
        if (!useRegex)
            return std::make_shared<const EngineTextMatcher>(EngineTextMatcher::literal(text, {!matchCase, matchWord}));
        const QString source = matchWord ? QStringLiteral("\\b") + text + QStringLiteral("\\b") : text;
        return std::make_shared<const EngineTextMatcher>(
            std::make_shared<const EngineRegex>(source, EngineRegex::defaultOptions(!matchCase)));
    } catch (const EngineError&) {
        return nullptr;
    } catch (const CoreError&) {
        return nullptr;
    }
}

} // namespace vardun
