#pragma once

#include <QString>

namespace vardun {

// A value's one-line form for the composer's value fields: every line break
// shown as a return marker, one character for one, so a position in the
// field is the same position in the value. A CR shows as ↵, every other
// line break (LF, VT, FF, NEL, LS, PS) as ⏎; a CR LF so shows as ↵⏎. The
// markers are glyphs the desktop's common fonts have (DejaVu among them).
QString lineBreaksShown(const QString& value);

// The value a field's text stands for after the user edited it, `before`
// being the value the field showed. What the edit left as it was keeps the
// characters it stood for, so a value is never rewritten by being shown;
// in what the edit brought, ↵ is a CR and ⏎ a line feed.
QString lineBreaksRestored(const QString& shown, const QString& before = {});

// Whether `c` breaks a line: LF, VT, FF, CR, NEL, LS or PS.
bool isLineBreak(QChar c);

} // namespace vardun
