#pragma once

// Markdown to HTML through md4c.

#include <string>
#include <string_view>

namespace ostra {

// At most this much Markdown is rendered; the rest is dropped (md4c counts
// sizes in 32 bits, and help texts are a few kilobytes).
inline constexpr size_t kMaxMarkdownBytes = 16 * 1024 * 1024;

// An HTML fragment for GitHub-flavoured Markdown: tables, strikethrough,
// task lists and permissive autolinks; raw HTML is passed through, so a
// caller showing text it does not trust must not let its scripts run.
// Ill-formed UTF-8 is rendered as U+FFFD. Never fails.
std::string markdownToHtml(std::string_view markdown);

} // namespace ostra
