#pragma once

#include <QString>

namespace vardun {

// Markdown to HTML, rendered by the engine (GitHub-flavoured; raw HTML
// passes through, so show the result only where scripts cannot run).
struct MarkdownHTMLRenderer {
    MarkdownHTMLRenderer() = delete;

    // An HTML fragment for `markdown`. Never fails.
    static QString renderFragment(const QString& markdown);
};

} // namespace vardun
