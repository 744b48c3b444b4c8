#pragma once

#include <QRegularExpression>
#include <QString>

namespace vardun {

// True when a regular expression can be built from `pattern` with `options`
// (the same PCRE2 dialect as the engine's searches); the expression is
// thrown away.
inline bool isPatternValid(const QString& pattern, QRegularExpression::PatternOptions options = {})
{
    return QRegularExpression(pattern, options).isValid();
}

} // namespace vardun
