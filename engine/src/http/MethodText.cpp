#include "http/MethodText.h"

#include <functional>
#include <iterator>

namespace ostra::http {

namespace {

// Made on first use: a message may be made during static initialisation.
const std::string (&common())[10]
{
    static const std::string texts[10] = {
        "", "GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH", "CONNECT", "TRACE",
    };
    return texts;
}

} // namespace

const std::string& MethodText::none()
{
    return common()[0];
}

const std::string* MethodText::make(std::string_view text)
{
    for (const auto& shared : common()) {
        if (shared == text)
            return &shared;
    }
    return new std::string(text);
}

bool MethodText::isShared(const std::string* text)
{
    const std::less<const std::string*> before;
    return !before(text, std::begin(common())) && before(text, std::end(common()));
}

} // namespace ostra::http
