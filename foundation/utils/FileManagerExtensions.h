#pragma once

#include "foundation/utils/DomainError.h"

#include <QByteArrayView>
#include <QString>
#include <QUrl>

namespace vardun {

// Locations are file URLs (QUrl::fromLocalFile); symbolic links are followed.
// Failures are thrown as DomainError:
// - a location that is not a file URL: kUrlErrorDomain, kUrlErrorBadUrl,
//   "The URL is not a file URL.";
// - a file where a folder is wanted: kUrlErrorDomain, 0, "URL already exists as a file.";
// - a folder where a file is wanted: kUrlErrorDomain, 0, "URL already exists as a directory.";
// - a folder that cannot be created: kPosixErrorDomain with the errno value.

// True when a folder stands at the location; false when nothing or a file
// stands there, and for a location that is not a file URL.
bool directoryExists(const QUrl& location);

// Creates the folder with every missing parent unless a folder stands there
// already (left unchanged). Throws when a file stands there.
void ensureDirectoryExists(const QUrl& location);

// Creates an empty file when nothing stands at the location; a file standing
// there is left unchanged. A failed creation (no parent folder, no
// permission) is not reported: callers that need the file check for it.
// Throws when a folder stands there.
void ensureFileExists(const QUrl& location);

// Replaces the file at the plain path `path` with `bytes` through a
// temporary file beside it, so that it never holds a part of them
// (platform::writeFileAtomically); the folder must exist. A failure is
// thrown as kPosixErrorDomain with the errno value.
void writeFileAtomically(const QString& path, QByteArrayView bytes);

} // namespace vardun
