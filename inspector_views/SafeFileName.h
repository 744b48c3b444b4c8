#pragma once

// Names that come from captured traffic (a suggested file name, the file
// name of a multipart part) before they name a file on disk.

#include <QString>

namespace vardun {

// One path component that stays in the folder it is joined to: the last
// component of `name` with "\" read as "/", control characters dropped,
// ":" as "_", leading blanks and dots removed (no "..", no hidden files),
// cut to 255 UTF-8 bytes; `fallback` when nothing is left.
QString safeFileNameComponent(const QString& name, const QString& fallback);

// safeFileNameComponent() for a file other programs are handed by its
// path (a shared image), every character but letters, digits, marks, ".",
// "-" and "_" as "_": xdg-email passes the path through the shell unquoted
// and into a mail program's compose string (attachment='…', fields apart
// at commas, %XX decoded).
QString plainFileNameComponent(const QString& name, const QString& fallback);

} // namespace vardun
