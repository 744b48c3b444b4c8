#include "core/handles/EngineTextMatcher.h"

#include "core/handles/CoreError.h"

namespace vardun {

EngineTextMatcher::EngineTextMatcher(std::shared_ptr<const EngineRegex> regex) : regex_(std::move(regex))
{
    if (!regex_)
        throw CoreError::internal(QStringLiteral("A text matcher without its expression."));
}

EngineTextMatcher::EngineTextMatcher(std::shared_ptr<const EngineLiteral> text) : text_(std::move(text))
{
    if (!text_)
        throw CoreError::internal(QStringLiteral("A text matcher without its text."));
}

EngineTextMatcher EngineTextMatcher::literal(const QString& text, EngineLiteral::Options options)
{
    return EngineTextMatcher(std::make_shared<const EngineLiteral>(text, options));
}

bool EngineTextMatcher::isMatch(const QString& text) const
{
    return regex_ ? regex_->isMatch(text) : text_->isMatch(text);
}

bool EngineTextMatcher::isMatch(const QByteArray& utf8Encoded) const
{
    return regex_ ? regex_->isMatch(utf8Encoded) : text_->isMatch(utf8Encoded);
}

bool EngineTextMatcher::isMatch(const RawString& rawString) const
{
    return regex_ ? regex_->isMatch(rawString) : text_->isMatch(rawString);
}

} // namespace vardun
