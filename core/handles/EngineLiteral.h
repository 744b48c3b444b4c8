#pragma once

#include "core/handles/FFIRepresentation.h"
#include "ostra.h"

#include <QString>

namespace vardun {

// Text the engine finds as it is written: none of it is syntax, and no
// length is too long for it (a pattern of EngineRegex has a limit). It
// matches what its escaped pattern would. Immutable: any thread, shared for
// the life of a search.
class EngineLiteral : public FFIRepresentation<ostra_literal> {
public:
    struct Options {
        bool caseInsensitive = false;
        bool wholeWord = false; // a word boundary before and after
    };

    // Throws EngineError when the engine refuses the text.
    EngineLiteral(const QString& text, Options options);
    ~EngineLiteral() override;
};

} // namespace vardun
