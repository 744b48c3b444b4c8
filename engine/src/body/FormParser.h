#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostra {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The fields of an application/x-www-form-urlencoded body, in body order.
//
// Pairs are separated by '&'; empty pairs ("a=1&&b=2", a trailing '&') are
// skipped; the first '=' splits name from value, and a pair without one is a
// name with an empty value. With `decode`, '+' becomes a space and %XX the
// byte it names; a '%' not followed by two hex digits stays as written. Without
// `decode` names and values are the bytes as they stand in the body.
//
// An empty body (or one holding only a final line break) is an empty form.
// Otherwise the body is not a form (nullopt) when:
// - it has no '=' at all: a lone word is plain text far more often than a
//   form with one empty field;
// - it holds a control character (a final "\r\n" or "\n", which some clients
//   append, is ignored) or one of '"', '<', '>', '\\': every form encoder
//   escapes these, and they mark JSON, XML, HTML and other text;
// - the body as written, or a name or value once percent-decoded, is not
//   UTF-8 (a raw latin1 byte, or an escaped one such as %FF from a page in
//   a legacy charset).
// The verdict is the same whatever `decode` says, so the encoded and decoded
// views of one body always agree; the results are always UTF-8.
std::optional<FormFields> parseUrlEncodedForm(std::string_view body, bool decode);

} // namespace ostra
