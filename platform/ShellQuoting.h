#pragma once

#include <QString>
#include <QStringList>

namespace vardun::platform {

// `text` as one word of a POSIX shell: unchanged when it holds only
// characters no shell treats specially, else in single quotes.
QString shellQuoted(const QString& text);

// `program` with `arguments` as typed in a terminal: each word quoted where
// it needs to be, so that pasting it runs exactly that.
QString shellCommandLine(const QString& program, const QStringList& arguments);

} // namespace vardun::platform
