#pragma once

#include "core/handles/EngineLiteral.h"
#include "core/handles/EngineRegex.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace vardun {

class RawString;

// What a filter or a find looks for in a text: a regular expression the
// user wrote, or a plain text the engine finds as it is written, which no
// length makes fail (its escaped pattern would stop compiling past some
// 30,000 characters). Immutable and cheap to copy; any thread.
class EngineTextMatcher {
public:
    explicit EngineTextMatcher(std::shared_ptr<const EngineRegex> regex);
    explicit EngineTextMatcher(std::shared_ptr<const EngineLiteral> text);

    // The user's text as a plain text; throws EngineError when the engine
    // refuses it (it is not valid UTF-16).
    static EngineTextMatcher literal(const QString& text, EngineLiteral::Options options);

    bool isMatch(const QString& text) const;
    bool isMatch(const QByteArray& utf8Encoded) const;
    bool isMatch(const RawString& rawString) const;

    // One of them is set.
    const EngineRegex* regex() const { return regex_.get(); }
    const EngineLiteral* text() const { return text_.get(); }

private:
    std::shared_ptr<const EngineRegex> regex_;
    std::shared_ptr<const EngineLiteral> text_;
};

} // namespace vardun
