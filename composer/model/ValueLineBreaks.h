#pragma once

#include <QString>

namespace vardun {

// A value's one-line form for the composer's value fields: every CR and LF
// shown as its control picture (␍, ␊), so a CR LF shows as ␍␊ and comes back
// as CR LF after the field is edited, never as another kind of break. The
// pictures themselves stand for the breaks: a value holding a picture
// character comes back with a break in its place.
QString lineBreaksShown(const QString& value);
QString lineBreaksRestored(const QString& shown);

} // namespace vardun
