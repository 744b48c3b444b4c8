#include "core/handles/EngineWildcard.h"

#include "core/handles/CoreError.h"
#include "core/handles/EngineError.h"
#include "core/handles/Utf8Text.h"

namespace vardun {

namespace {

ostra_wildcard* compile(const QString& pattern)
{
    const Utf8Text text(pattern);
    ostra_wildcard* handle = EngineError::withUnsafeMutablePointer(
        [&](ostra_error** err) { return ostra_wildcard_new(text.c_str(), err); });
    if (!handle)
        throw CoreError::internal(QStringLiteral("The engine made no wildcard pattern."));
    return handle;
}

} // namespace

EngineWildcard::EngineWildcard(const QString& pattern) : FFIRepresentation(compile(pattern)) {}

EngineWildcard::EngineWildcard(ostra_wildcard* rawValue) : FFIRepresentation(rawValue) {}

EngineWildcard::~EngineWildcard()
{
    ostra_wildcard_free(rawValue_);
}

bool EngineWildcard::isMatch(const QString& text) const
{
    const Utf8Text utf8(text);
    return ostra_wildcard_is_match(rawValue_, utf8.c_str());
}

} // namespace vardun
