#include "core/handles/EngineLiteral.h"

#include "core/handles/CoreError.h"
#include "core/handles/EngineError.h"
#include "core/handles/Utf8Text.h"

namespace vardun {

namespace {

ostra_literal* make(const QString& text, EngineLiteral::Options options)
{
    const Utf8Text utf8(text);
    const ostra_literal_config config {uint8_t(options.caseInsensitive ? 1 : 0), uint8_t(options.wholeWord ? 1 : 0)};
    ostra_literal* handle = EngineError::withUnsafeMutablePointer(
        [&](ostra_error** err) { return ostra_literal_new(utf8.data(), utf8.size(), config, err); });
    if (!handle)
        throw CoreError::internal(QStringLiteral("The engine made no literal text."));
    return handle;
}

} // namespace

EngineLiteral::EngineLiteral(const QString& text, Options options) : FFIRepresentation(make(text, options)) {}

EngineLiteral::~EngineLiteral()
{
    ostra_literal_free(rawValue_);
}

} // namespace vardun
