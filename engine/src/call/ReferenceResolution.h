#pragma once

// URI reference resolution (RFC 3986, section 5.2): where a redirect's
// Location leads from the URL that answered it.

#include <string>
#include <string_view>

namespace ostra::call {

// `base` is an absolute URI ("scheme://authority/path?query"). The result
// keeps the reference's fragment, if any. Never fails: any text is a
// reference of some kind.
std::string resolveReference(std::string_view base, std::string_view reference);

// RFC 3986, 5.2.4: "." and ".." segments taken out of a path.
std::string removeDotSegments(std::string_view path);

} // namespace ostra::call
