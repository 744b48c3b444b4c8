#include "core/text/MarkdownHTMLRenderer.h"

#include "core/handles/EngineError.h"
#include "core/handles/Utf8Text.h"
#include "ostra.h"

namespace vardun {

QString MarkdownHTMLRenderer::renderFragment(const QString& markdown)
{
    const Utf8Text utf8(markdown);
    return takeEngineString(ostra_markdown_to_html(utf8.data(), utf8.size()));
}

} // namespace vardun
