#pragma once

#include "core/handles/FFIRepresentation.h"
#include "ostra.h"

#include <QString>

namespace vardun {

// A wildcard pattern compiled by the engine, matched against whole texts:
// `*` is any run of characters, `?` one character, ASCII letters match
// either case, and nothing else is special. Immutable; any thread.
class EngineWildcard : public FFIRepresentation<ostra_wildcard> {
public:
    // Throws EngineError when the engine refuses the pattern.
    explicit EngineWildcard(const QString& pattern);
    // Adopts a handle (non-null).
    explicit EngineWildcard(ostra_wildcard* rawValue);
    ~EngineWildcard() override;

    // The text goes as a C string: the engine sees it up to a first NUL.
    bool isMatch(const QString& text) const;
};

} // namespace vardun
