#pragma once

#include "core/handles/FFIRepresentation.h"
#include "ostra.h"

#include <QByteArray>
#include <QString>

namespace vardun {

class RawString;

// Text the engine finds as it is written: none of it is syntax, and no
// length is too long for it (a pattern of EngineRegex has a limit). It
// matches what its escaped pattern would. Immutable: any thread, shared for
// the life of a search.
class EngineLiteral : public FFIRepresentation<ostra_literal> {
public:
    // Where isMatch() wants the text: anywhere, from a text's start, up to
    // its end, or as all of it (the escaped pattern's ^, $ or both).
    enum class Anchor { anywhere, start, end, whole };
    struct Options {
        bool caseInsensitive = false;
        bool wholeWord = false; // a word boundary before and after
        Anchor anchor = Anchor::anywhere;
    };

    // Throws EngineError when the engine refuses the text.
    EngineLiteral(const QString& text, Options options);
    ~EngineLiteral() override;

    const Options& options() const { return options_; }

    bool isMatch(const QString& text) const;
    // The bytes as they are: those that are not UTF-8 match nothing.
    bool isMatch(const QByteArray& utf8Encoded) const;
    // The engine's bytes in place, without a copy.
    bool isMatch(const RawString& rawString) const;

private:
    bool isMatch(const uint8_t* bytes, size_t length) const;

    Options options_;
};

} // namespace vardun
