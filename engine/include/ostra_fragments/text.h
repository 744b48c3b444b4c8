/*
 * libOstraCore: regular expressions, wildcards and string ordering.
 * Conventions as in ostra.h.
 */
#ifndef OSTRA_FRAGMENTS_TEXT_H
#define OSTRA_FRAGMENTS_TEXT_H

#include "ostra.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Regular expressions ---------------------------------------------- */

/* A compiled regular expression (PCRE2 dialect). Immutable: one may be
 * matched from several threads at once. */
typedef struct ostra_regex ostra_regex;

/* Six flags; only the lowest bit of each byte counts.
 * unicode_mode:         the pattern and the texts are UTF-8; `.`, classes
 *                       and \w, \d, \s, \b work on code points with Unicode
 *                       properties; bytes that are not UTF-8 never match
 *                       anything but may sit between matches. Off: every
 *                       byte is one character; (*UTF) is refused.
 * case_insensitive:     letters match either case (Unicode case folding in
 *                       unicode mode, ASCII otherwise).
 * multi_line:           ^ and $ also match at line starts and ends.
 * dot_matches_new_line: `.` also matches line breaks.
 * crlf_mode:            \r, \n and \r\n all end a line (for ^, $ and `.`);
 *                       off: only \n does.
 * ignore_whitespace:    white space in the pattern is ignored and # starts
 *                       a comment to the end of the line. */
typedef struct ostra_regex_config {
    uint8_t unicode_mode;
    uint8_t case_insensitive;
    uint8_t multi_line;
    uint8_t dot_matches_new_line;
    uint8_t crlf_mode;
    uint8_t ignore_whitespace;
} ostra_regex_config;

/* The engine's defaults: unicode_mode on, everything else off. */
ostra_regex_config ostra_regex_default_config(void);

/* Compiles a NUL-terminated UTF-8 pattern (at most 262144 bytes). Fails
 * with the compiler's message and the byte offset of the fault.
 * Owned: free with ostra_regex_free. */
ostra_regex *ostra_regex_new(const char *pattern, ostra_regex_config config, ostra_error **err);
void ostra_regex_free(ostra_regex *regex);

/* The three matching functions take the text as `len` bytes (no
 * terminator; NUL bytes are ordinary characters) and find the leftmost
 * match. A match that would need more than the engine's limits (10^6
 * backtracking steps, 64 MiB of backtracking memory, 4 MiB of JIT stack)
 * counts as no match, so no pattern can hang the caller. */
bool ostra_regex_is_match(const ostra_regex *regex, const uint8_t *text, size_t len);
/* The first match. Borrowed: points into `text`; ptr == NULL when there is
 * no match (an empty match has a non-NULL ptr and len 0). */
slice_ref_uint8 ostra_regex_find(const ostra_regex *regex, const uint8_t *text, size_t len);
/* Group `index` (0 is the whole match) of the first match. Borrowed: points
 * into `text`; ptr == NULL when there is no match, no such group, or the
 * group took no part in the match. */
slice_ref_uint8 ostra_regex_capture(const ostra_regex *regex, const uint8_t *text, size_t len, size_t index);

/* A pattern that matches exactly the NUL-terminated `text`, under every
 * configuration. UTF-8 in, UTF-8 out.
 * Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_regex_escape(const char *text);

/* The pattern the expression was compiled from.
 * Borrowed: valid while the regex lives. */
slice_ref_uint8 ostra_regex_pattern(const ostra_regex *regex);

/* ---- Wildcards --------------------------------------------------------- */

/* A pattern matched against a whole text: `*` stands for any run of
 * characters (also none), `?` for exactly one UTF-8 character, every other
 * character for itself, ASCII letters in either case. There is no escape
 * character. Matching takes time linear in the text for a given pattern
 * (no backtracking across stars). Immutable; any thread. */
typedef struct ostra_wildcard ostra_wildcard;

/* Compiles a NUL-terminated pattern; fails when it is not UTF-8 or longer
 * than 4096 bytes. Owned: free with ostra_wildcard_free. */
ostra_wildcard *ostra_wildcard_new(const char *pattern, ostra_error **err);
void ostra_wildcard_free(ostra_wildcard *wildcard);
/* Whether the NUL-terminated `text` matches as a whole. A byte that is not
 * part of a UTF-8 character counts as one character. */
bool ostra_wildcard_is_match(const ostra_wildcard *wildcard, const char *text);

/* ---- JavaScript regular expressions ------------------------------------ */

/* Whether the NUL-terminated pattern is valid ECMAScript regular-expression
 * syntax under the `u` flag (as web code editors search). An approximation
 * by PCRE2 and a syntax pre-check; never fails. */
bool ostra_js_regex_validate(const char *pattern);

/* ---- String ordering (UTF-8 bytes, no terminator) ----------------------- */

/* Equal when the bytes are equal. */
bool ostra_string_eq(const uint8_t *a, size_t a_len, const uint8_t *b, size_t b_len);
/* -1, 0 or 1: bytewise lexicographic order (unsigned bytes; a prefix comes
 * first), which for UTF-8 is the order of code points. */
int32_t ostra_string_cmp(const uint8_t *a, size_t a_len, const uint8_t *b, size_t b_len);
/* As above, with ASCII letters folded to lower case before comparing; other
 * bytes compare as they are. */
bool ostra_string_eq_case_insensitive(const uint8_t *a, size_t a_len, const uint8_t *b, size_t b_len);
int32_t ostra_string_cmp_case_insensitive(const uint8_t *a, size_t a_len, const uint8_t *b, size_t b_len);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* OSTRA_FRAGMENTS_TEXT_H */
