/*
 * libOstraCore: pretty printers, Markdown rendering and byte-size texts.
 * Same conventions as ostra.h.
 */
#ifndef OSTRA_FRAGMENT_FORMAT_H
#define OSTRA_FRAGMENT_FORMAT_H

#include "ostra.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Formatting options ------------------------------------------------ */

/* How every pretty printer lays out its text; passed by value (12 bytes).
 * The printers clamp the widths to what they can honour: indent_width to at
 * most 16 (ignored when use_tabs), line_width to at most 10000; a line
 * width of 0 means "no width to aim at". */
typedef struct ostra_formatting_options {
    bool use_tabs;
    uint32_t indent_width;
    uint32_t line_width;
} ostra_formatting_options;

/* ---- Pretty printers --------------------------------------------------- */

/* Each takes `len` bytes of UTF-8 text (no terminator needed) and answers the
 * formatted text. Text that does not parse in the printer's language fails
 * with a message naming the line and column.
 * Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_format_json(const uint8_t *text, size_t len, ostra_formatting_options options,
                                  ostra_error **err);
ostra_boxed_str ostra_format_xml(const uint8_t *text, size_t len, ostra_formatting_options options,
                                 ostra_error **err);
/* Keeps comments, blank-line groups and the order of keys and tables. */
ostra_boxed_str ostra_format_toml(const uint8_t *text, size_t len, ostra_formatting_options options,
                                  ostra_error **err);

/* ---- Markdown ---------------------------------------------------------- */

/* An HTML fragment rendered from GitHub-flavoured Markdown (tables,
 * strikethrough, task lists, autolinks; raw HTML passes through). Never
 * fails; ill-formed UTF-8 is rendered as U+FFFD.
 * Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_markdown_to_html(const uint8_t *text, size_t len);

/* ---- Byte sizes -------------------------------------------------------- */

/* `count` bytes as an ASCII text such as "1 byte", "999 bytes", "1.5 KB" or
 * "16 EiB". `unit` 0 steps by 1024 (KiB, MiB, ...), any other value by 1000
 * (KB, MB, ...). Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_byte_size_format(uint64_t count, uint8_t unit);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* OSTRA_FRAGMENT_FORMAT_H */
