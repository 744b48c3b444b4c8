#pragma once

#include <QString>

#include <optional>

namespace vardun {

class Request;
class RequestURL;

// The file names proposed when a body is saved. Lengths count characters as
// the user sees them (grapheme clusters). Every name that comes out is also
// safe to create: no NUL or other control characters, no "/" or "\" (each
// becomes "_"), never empty, "." or "..", and at most 255 UTF-8 bytes
// (cut in the middle at character boundaries, as the 128-character limit).
namespace SuggestedFilename {

// The longest name, in characters: longer names keep their first 62 and
// last 63 characters around "...".
inline constexpr qsizetype maximumCharacters = 128;
// What a Linux file system takes for one name.
inline constexpr qsizetype maximumUtf8Bytes = 255;

// base + "." + ext (when present), cut in the middle to the limits above.
QString limited(const QString& base, const std::optional<QString>& ext);

// The file name a Content-Disposition value declares: "filename*" (UTF-8
// or ISO 8859-1) wins over "filename"; as declared, not yet made safe.
std::optional<QString> contentDispositionFilename(const std::optional<QString>& headerValue);

// A declared name made safe: its last path component ("\" counts as "/"),
// ":" as "_", control characters removed, then limited; absent when
// nothing usable is left.
std::optional<QString> sanitized(const QString& declared);

// The text after the last "." of the last path component; absent when
// there is no "." or the component starts with its only ".". May be empty.
std::optional<QString> pathExtension(const QString& name);

// For a request: the declared name, else one made from the method and URL,
// else "Request"; with the MIME type's extension where the name has none.
QString forRequest(const Request& request);

// For a response, from its request's URL and the response's MIME-derived
// extension; absent when no rule gives a name.
std::optional<QString> forResponse(const RequestURL& requestURL, const std::optional<QString>& mimeExtension);

} // namespace SuggestedFilename

} // namespace vardun
