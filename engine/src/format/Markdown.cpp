#include "format/Markdown.h"

#include "text/Utf8.h"

#include <md4c-html.h>

namespace ostra {

namespace {

void appendOutput(const MD_CHAR* text, MD_SIZE size, void* userdata)
{
    static_cast<std::string*>(userdata)->append(text, size);
}

std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string markdownToHtml(std::string_view markdown)
{
    markdown = markdown.substr(0, kMaxMarkdownBytes);
    // md4c copies bytes through; clean them first so the HTML is UTF-8 (this
    // also mends a character split by the cut above).
    std::string clean;
    if (!isValidUtf8(markdown)) {
        clean = sanitizedUtf8(markdown);
        markdown = clean;
    }
    std::string out;
    out.reserve(markdown.size() + markdown.size() / 4);
    const int rc = md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &appendOutput, &out,
                           MD_DIALECT_GITHUB, MD_HTML_FLAG_SKIP_UTF8_BOM);
    if (rc != 0)
        return "<pre>" + escaped(markdown) + "</pre>\n"; // md4c gave up (out of memory): show the text
    return out;
}

} // namespace ostra
