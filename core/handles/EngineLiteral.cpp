#include "core/handles/EngineLiteral.h"

#include "core/handles/CoreError.h"
#include "core/handles/EngineError.h"
#include "core/handles/RawString.h"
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

uint32_t engineAnchor(EngineLiteral::Anchor anchor)
{
    switch (anchor) {
    case EngineLiteral::Anchor::anywhere:
        break;
    case EngineLiteral::Anchor::start:
        return OSTRA_LITERAL_AT_START;
    case EngineLiteral::Anchor::end:
        return OSTRA_LITERAL_AT_END;
    case EngineLiteral::Anchor::whole:
        return OSTRA_LITERAL_WHOLE;
    }
    return OSTRA_LITERAL_ANYWHERE;
}

} // namespace

EngineLiteral::EngineLiteral(const QString& text, Options options)
    : FFIRepresentation(make(text, options)), options_(options)
{
}

EngineLiteral::~EngineLiteral()
{
    ostra_literal_free(rawValue_);
}

bool EngineLiteral::isMatch(const uint8_t* bytes, size_t length) const
{
    return ostra_literal_is_match(rawValue_, bytes, length, engineAnchor(options_.anchor));
}

bool EngineLiteral::isMatch(const QString& text) const
{
    const Utf8Text utf8(text);
    return isMatch(utf8.data(), utf8.size());
}

bool EngineLiteral::isMatch(const QByteArray& utf8Encoded) const
{
    return isMatch(reinterpret_cast<const uint8_t*>(utf8Encoded.constData()), static_cast<size_t>(utf8Encoded.size()));
}

bool EngineLiteral::isMatch(const RawString& rawString) const
{
    return isMatch(rawString.rawValue().start, rawString.rawValue().len);
}

} // namespace vardun
