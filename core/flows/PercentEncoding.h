#pragma once

#include <QString>

namespace vardun {

// The engine's encoders and decoders for one part of a URL query or of a
// url-encoded form. Every input gives text back: escapes that cannot be
// decoded stay as written.
QString urlQueryPartPercentDecode(const QString& text);
QString urlQueryPartPercentEncode(const QString& text);
// "+" is a space in a form.
QString formURLEncodedPartPercentDecode(const QString& text);
QString formURLEncodedPartPercentEncode(const QString& text);

} // namespace vardun
