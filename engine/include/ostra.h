/*
 * libOstraCore: the Vardun proxy engine, seen from the application.
 *
 * Conventions shared by every function:
 * - Engine objects are opaque pointers. Each kind has its free function;
 *   freeing NULL does nothing.
 * - Inputs are copied (or only read during the call) unless a comment says
 *   otherwise. Text inputs are UTF-8: either a pointer and a byte count (no
 *   terminator needed) or a NUL-terminated string, as each function says.
 * - Outputs say who owns them:
 *     "owned: free with X"            the caller frees it with X after copying;
 *     "borrowed: valid while Y lives" the engine keeps it; copy, never free.
 * - Fallible functions take `ostra_error **err` as their last argument. The
 *   caller sets *err to NULL; a non-NULL *err after the call is the failure
 *   (owned: free with ostra_error_free) and the return value is meaningless.
 * - No function lets a C++ exception escape.
 * - Thread safety: every function may be called from any thread unless its
 *   comment says otherwise; an object may be read from several threads while
 *   the engine's workers still append to it.
 */
#ifndef OSTRA_H
#define OSTRA_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Memory: strings, byte buffers, slices --------------------------- */

/* A view of caller bytes, valid during the call only. */
typedef struct slice_ref_uint8 {
    const uint8_t *ptr;
    size_t len;
} slice_ref_uint8;

/* Engine-allocated UTF-8 text; ptr == NULL means "no value".
 * Owned: free with ostra_boxed_str_free(ptr, len). */
typedef struct ostra_boxed_str {
    char *ptr;
    size_t len;
} ostra_boxed_str;

void ostra_boxed_str_free(char *ptr, size_t len);

/* Engine-allocated bytes; ptr == NULL means "no value".
 * Owned: free with ostra_boxed_mem_free(ptr, len). */
typedef struct ostra_boxed_mem {
    uint8_t *ptr;
    size_t len;
} ostra_boxed_mem;

void ostra_boxed_mem_free(uint8_t *ptr, size_t len);

/* A counted reference to engine bytes (a body, a text), shared without a
 * copy. The bytes stay valid and unchanged until the record is released,
 * on any thread, with ostra_bytes_free(&record); a record is released once.
 * start == NULL means "no bytes" and needs no release. */
struct Bytes;
typedef struct ostra_bytes_vtable {
    struct Bytes (*clone)(const struct Bytes *bytes);
    void (*release)(const struct Bytes *bytes);
} ostra_bytes_vtable;

typedef struct Bytes {
    const uint8_t *start;
    size_t len;
    void *owner;
    size_t capacity;
    const ostra_bytes_vtable *vtable;
} Bytes;

void ostra_bytes_free(const Bytes *bytes);

/* Text that an engine object keeps (a URI's parts, a MIME type's fields, a
 * cookie's name): UTF-8, no terminator guaranteed; ptr == NULL means "no
 * value". Borrowed: valid while the object that answered it lives. */
typedef struct ostra_str_ref {
    const char *ptr;
    size_t len;
} ostra_str_ref;

/* Room for a flow's or a message's handle inside the caller's own object,
 * where the handle would otherwise be a block of its own: an application
 * keeps one a flow and one a message for every flow of a session. */
typedef struct ostra_handle_room {
    void *words[2];
} ostra_handle_room;

/* A flow, access-request or call identifier: 16 bytes in memory order. */
typedef struct ostra_uuid {
    uint8_t bytes[16];
} ostra_uuid;

/* ---- Errors ----------------------------------------------------------- */

typedef struct ostra_error ostra_error;

/* The error's own message. Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_error_msg(const ostra_error *err);
/* The message followed by its causes, outermost first, joined by ": ".
 * Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_error_msg_chain(const ostra_error *err);
void ostra_error_free(ostra_error *err);

/* ---- Web strings: body and formatted text for display ------------------ */

/* Immutable text stored either one byte per character (ASCII) or as UTF-16,
 * read in place by the application's text views. */
typedef struct ostra_web_string ostra_web_string;

/* Copies `len` UTF-16 code units. Owned: free with ostra_web_string_free. */
ostra_web_string *ostra_web_string_create_unicode(const uint16_t *chars, size_t len);
void ostra_web_string_free(ostra_web_string *s);
/* Length in UTF-16 code units. */
size_t ostra_web_string_len(const ostra_web_string *s);
bool ostra_web_string_is_ascii(const ostra_web_string *s);
/* Borrowed: valid while the string lives. NULL when the string is not
 * stored in that form. */
const uint8_t *ostra_web_string_get_ascii_buf(const ostra_web_string *s);
const uint16_t *ostra_web_string_get_utf16_buf(const ostra_web_string *s);
/* Copies the code units [start, end) into `buffer`, which holds at least
 * `buffer_len` units; copies nothing when the range is out of bounds or
 * does not fit. */
void ostra_web_string_copy_utf16(const ostra_web_string *s, uint16_t *buffer, size_t buffer_len, size_t start,
                                 size_t end);

/* ---- String comparison (UTF-8 bytes, no terminator) ------------------- */

/* Whether `needle` occurs in `haystack` as an exact byte sequence; an empty
 * needle occurs everywhere. */
bool ostra_string_contains(const uint8_t *haystack, size_t haystack_len, const uint8_t *needle, size_t needle_len);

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

/* ---- Literal text ------------------------------------------------------- */

/* Text found as it is written: none of it is syntax, and it may be of any
 * length (a pattern may not: PCRE2 compiles none past a few dozen
 * kilobytes). It matches what its escaped pattern would: the same code
 * points, in any case with case_insensitive (Unicode's simple case folding,
 * as unicode_mode regular expressions), with whole_word a word boundary
 * (\b) before and after. Immutable: one may be matched from several
 * threads at once. */
typedef struct ostra_literal ostra_literal;
typedef struct ostra_literal_config {
    uint8_t case_insensitive;
    uint8_t whole_word;
} ostra_literal_config;
/* `len` bytes (no terminator). Fails when they are not UTF-8.
 * Owned: free with ostra_literal_free. */
ostra_literal *ostra_literal_new(const uint8_t *text, size_t len, ostra_literal_config config, ostra_error **err);
void ostra_literal_free(ostra_literal *literal);

/* Where ostra_literal_is_match looks for the text: anywhere, from the
 * start, up to the end, or over all of the bytes (the match is as long as
 * the text to find, in code points). */
enum { OSTRA_LITERAL_ANYWHERE = 0, OSTRA_LITERAL_AT_START = 1, OSTRA_LITERAL_AT_END = 2, OSTRA_LITERAL_WHOLE = 3 };

/* Whether the `len` bytes hold the text where `anchor` says (another value
 * reads as anywhere). Bytes that are not UTF-8 match nothing but may sit
 * beside a match. */
bool ostra_literal_is_match(const ostra_literal *literal, const uint8_t *text, size_t len, uint32_t anchor);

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

/* ---- URIs ------------------------------------------------------------- */

/* The parsed target URL of a request. Immutable; may be read from any
 * thread. Its parts are as written in the request (no case folding), except
 * where a function says otherwise. */
typedef struct ostra_uri ostra_uri;

void ostra_uri_free(ostra_uri *uri);

/* Parses an absolute URL ("https://host/path?q"), an origin-form target
 * ("/path?q", which has no scheme or host) or "*". Fails on empty text and
 * on an absolute URL whose authority is malformed (bad port, bad IPv6
 * literal). For tests and tools; captured requests get their URI from the
 * message. Owned: free with ostra_uri_free. */
ostra_uri *ostra_uri_parse(const uint8_t *text, size_t text_len, ostra_error **err);

/* Builds a request's URI the way the engine does for captured requests:
 * `method` and `default_scheme` (the connection's scheme, e.g. "https") are
 * NUL-terminated; `host` is the Host header value (NUL-terminated), or NULL
 * when the request has none. Never fails: a malformed target gives a URI
 * with the target text as its path. For tests and tools.
 * Owned: free with ostra_uri_free. */
ostra_uri *ostra_uri_from_request_target(const char *method, const uint8_t *target, size_t target_len, const char *host,
                                         const char *default_scheme);

/* The whole URL text, and the same without its query (and fragment).
 * Owned: free with ostra_boxed_str_free. Never "no value". */
ostra_boxed_str ostra_uri_string(const ostra_uri *uri);
ostra_boxed_str ostra_uri_string_no_query(const ostra_uri *uri);
/* The whole URL text without a copy, for reading many at once (sort keys).
 * Borrowed: valid while the URI lives; never NULL. */
ostra_str_ref ostra_uri_string_ref(const ostra_uri *uri);

bool ostra_uri_has_scheme(const ostra_uri *uri);
/* Borrowed: valid while the URI lives. NULL when the URI has no scheme. */
ostra_str_ref ostra_uri_scheme(const ostra_uri *uri);
/* The host as written; an IPv6 literal keeps its brackets ("[::1]").
 * Borrowed; NULL when the URI has no (valid) host. */
ostra_str_ref ostra_uri_host(const ostra_uri *uri);
/* Whether the URL names a port explicitly (even the scheme's default). */
bool ostra_uri_has_port(const ostra_uri *uri);
/* The explicit port; 0 when there is none. */
uint16_t ostra_uri_port(const ostra_uri *uri);
/* The host followed by ":port" unless the port is absent or the scheme's
 * default (80 for http and ws, 443 for https and wss). Borrowed; NULL when
 * the URI has no host. */
ostra_str_ref ostra_uri_hostport(const ostra_uri *uri);
/* The path as written; "/" for an empty path after an authority, "*" for
 * an asterisk-form target, empty for an authority-form (CONNECT) target.
 * Borrowed; never NULL. */
ostra_str_ref ostra_uri_path(const ostra_uri *uri);
bool ostra_uri_has_query(const ostra_uri *uri);
/* The text after "?", without the "?"; empty when the URL ends in "?".
 * Borrowed; NULL when the URL has no "?". */
ostra_str_ref ostra_uri_query(const ostra_uri *uri);
/* The path, then "?" and the query when there is one. Borrowed; never NULL. */
ostra_str_ref ostra_uri_path_and_query(const ostra_uri *uri);
/* The last path segment's extension without the dot, as written ("json"
 * for "/a/b.json"). Borrowed; NULL when the segment has no dot, starts with
 * its only dot (".htaccess") or ends in one. */
ostra_str_ref ostra_uri_extension(const ostra_uri *uri);
/* The last path segment, percent-decoded (escapes that do not decode to
 * UTF-8 are kept as written). Owned: free with ostra_boxed_str_free; "no
 * value" when the path ends in "/" or the target has no path. */
ostra_boxed_str ostra_uri_filename(const ostra_uri *uri);

/* One query pair: 32 bytes, lengths in bytes, no terminators. */
typedef struct ostra_uri_query_pair {
    const char *key;
    size_t key_len;
    const char *value;
    size_t value_len;
} ostra_uri_query_pair;

/* Decoded pairs: the texts belong to the vector.
 * Owned: free with ostra_uri_query_pair_vec_free(&vec). */
typedef struct ostra_uri_query_pair_vec {
    ostra_uri_query_pair *ptr;
    size_t len;
    size_t cap;
} ostra_uri_query_pair_vec;

/* Pairs as written: the texts are borrowed from the URI (valid while it
 * lives); only the array belongs to the vector.
 * Owned: free with ostra_uri_query_pair_ref_vec_free(&vec). */
typedef struct ostra_uri_query_pair_ref_vec {
    ostra_uri_query_pair *ptr;
    size_t len;
    size_t cap;
} ostra_uri_query_pair_ref_vec;

/* The query split at "&" (empty pieces skipped) and each piece at its first
 * "=" (a piece without one has an empty value), in query order. Decoded as
 * a url-encoded form decodes: "+" is a space, escapes are decoded, and
 * escapes that do not decode to UTF-8 are kept as written. An empty vector
 * (ptr NULL) when there is no query; free it all the same. */
void ostra_uri_query_pairs(const ostra_uri *uri, ostra_uri_query_pair_vec *out);
void ostra_uri_query_pair_vec_free(ostra_uri_query_pair_vec *vec);
/* The same pairs as written, without decoding. */
void ostra_uri_query_pairs_encoded(const ostra_uri *uri, ostra_uri_query_pair_ref_vec *out);
void ostra_uri_query_pair_ref_vec_free(ostra_uri_query_pair_ref_vec *vec);

/* Whether the host is an IPv4 (dotted quad) or IPv6 literal. */
bool ostra_uri_host_is_ip(const ostra_uri *uri);
/* The literal address without brackets ("::1"). Borrowed; NULL when the
 * host is not an IP address. */
ostra_str_ref ostra_uri_ipaddr(const ostra_uri *uri);
/* The registrable domain (public suffix plus one label) of the host, lower
 * case, without a trailing dot ("example.co.uk" for "www.Example.co.uk").
 * Borrowed; NULL for IP addresses, for hosts that are a public suffix
 * themselves ("co.uk", "localhost") and for URIs without a host. */
ostra_str_ref ostra_uri_etld_plus1(const ostra_uri *uri);

/* ---- Percent encoding ---------------------------------------------------- */

/* One key or value of a URL query. Decoding turns every valid "%XX" into its
 * byte and keeps "+" and invalid escapes as written; escapes whose bytes are
 * not UTF-8 are kept as written, other bytes that are not UTF-8 become
 * U+FFFD. Encoding keeps ALPHA, DIGIT and -._~!$'()*,:@/? and writes every
 * other byte as "%XX" (upper-case hex), so "&", "=", "+", "#", ";", "%" and
 * the space are escaped. Owned: free with ostra_boxed_str_free; never "no
 * value". */
ostra_boxed_str ostra_percent_decode_for_url_query_part(const uint8_t *text, size_t text_len);
ostra_boxed_str ostra_percent_encode_for_url_query_part(const uint8_t *text, size_t text_len);

/* One name or value of an application/x-www-form-urlencoded body. Decoding
 * is the query rule with "+" read as a space; encoding keeps ALPHA, DIGIT
 * and *-._, writes the space as "+" and every other byte as "%XX". */
ostra_boxed_str ostra_percent_decode_for_form_urlencoded_part(const uint8_t *text, size_t text_len);
ostra_boxed_str ostra_percent_encode_for_form_urlencoded_part(const uint8_t *text, size_t text_len);

/* ---- Engine-owned text ----------------------------------------------------- */

/* A copy of `text_len` bytes as an engine boxed string, for functions that
 * take a boxed string over. Owned: free with ostra_boxed_str_free unless it
 * is handed to a function that takes it. */
ostra_boxed_str ostra_boxed_str_from_str(const uint8_t *text, size_t text_len);

/* ---- MIME types ------------------------------------------------------- */

/* A parsed media type. Immutable; may be read from any thread. Type,
 * subtype and parameter names are lower case; parameter values keep their
 * case; all texts are UTF-8 (header bytes that are not UTF-8 are read as
 * ISO 8859-1). */
typedef struct ostra_mime ostra_mime;

void ostra_mime_free(ostra_mime *mime);

/* Parses a Content-Type value ("text/html; charset=UTF-8") as browsers do:
 * NULL when it is not a media type ("text", "/html", "text/ html").
 * For tests and tools; messages answer their own. Owned: free with
 * ostra_mime_free. */
ostra_mime *ostra_mime_parse(const uint8_t *text, size_t text_len);

/* The media type in its normal form: essence, then ";name=value" for each
 * parameter in order (a value that is not a token is quoted).
 * Borrowed: valid while the MIME type lives; never NULL. */
ostra_str_ref ostra_mime_string(const ostra_mime *mime);
/* "type/subtype" without parameters ("image/svg+xml"). Borrowed; never NULL. */
ostra_str_ref ostra_mime_essence_string(const ostra_mime *mime);
/* "image" of "image/svg+xml". Borrowed; never NULL. */
ostra_str_ref ostra_mime_top_level_type(const ostra_mime *mime);
/* The subtype without its structured-syntax suffix: "svg" of
 * "image/svg+xml". Borrowed; never NULL. */
ostra_str_ref ostra_mime_subtype(const ostra_mime *mime);
/* The structured-syntax suffix: "xml" of "image/svg+xml". Borrowed; NULL
 * when the subtype has no "+" followed by text. */
ostra_str_ref ostra_mime_suffix(const ostra_mime *mime);
/* The value of the parameter `name` (NUL-terminated, matched without
 * regard to ASCII case), unquoted. Borrowed; NULL when there is none. */
ostra_str_ref ostra_mime_get_param(const ostra_mime *mime, const char *name);

/* ---- Resource types ------------------------------------------------------ */

/* A resource type crosses the boundary as its position counted from 1;
 * 0 is "none". */
enum {
    OSTRA_RESOURCE_TYPE_NONE = 0,
    OSTRA_RESOURCE_TYPE_AUDIO = 1,
    OSTRA_RESOURCE_TYPE_BINARY = 2,
    OSTRA_RESOURCE_TYPE_CSS = 3,
    OSTRA_RESOURCE_TYPE_EVENT_STREAM = 4,
    OSTRA_RESOURCE_TYPE_FONT = 5,
    OSTRA_RESOURCE_TYPE_FORM = 6,
    OSTRA_RESOURCE_TYPE_HTML = 7,
    OSTRA_RESOURCE_TYPE_IMAGE = 8,
    OSTRA_RESOURCE_TYPE_JAVASCRIPT = 9,
    OSTRA_RESOURCE_TYPE_JSON = 10,
    OSTRA_RESOURCE_TYPE_JSONL = 11,
    OSTRA_RESOURCE_TYPE_MARKDOWN = 12,
    OSTRA_RESOURCE_TYPE_MSGPACK = 13,
    OSTRA_RESOURCE_TYPE_MULTIPART = 14,
    OSTRA_RESOURCE_TYPE_PDF = 15,
    OSTRA_RESOURCE_TYPE_PLAINTEXT = 16,
    OSTRA_RESOURCE_TYPE_PROTOBUF = 17,
    OSTRA_RESOURCE_TYPE_GRPC = 18,
    OSTRA_RESOURCE_TYPE_SHELL_SCRIPT = 19,
    OSTRA_RESOURCE_TYPE_VIDEO = 20,
    OSTRA_RESOURCE_TYPE_XML = 21
};

/* Where an effective resource type came from, in the order the engine
 * ranks them. */
enum {
    OSTRA_RESOURCE_TYPE_SOURCE_USER_OVERRIDE = 0,
    OSTRA_RESOURCE_TYPE_SOURCE_CONTENT_MAPPING = 1,
    OSTRA_RESOURCE_TYPE_SOURCE_DETECTED = 2,
    OSTRA_RESOURCE_TYPE_SOURCE_GUESSED = 3
};

/* The effective resource type of a message and its source (12 bytes).
 * When `present` is false the other fields are 0. */
typedef struct ostra_resource_type_resolution {
    bool present;
    uint32_t resource_type;
    uint32_t source;
} ostra_resource_type_resolution;

/* The media type the engine uses for a resource type ("application/json"
 * for JSON). Owned: free with ostra_mime_free; NULL for 0 and for values
 * out of range. */
ostra_mime *ostra_resource_type_to_mime_type(uint32_t resource_type);

/* One cookie: a name=value pair of a request's Cookie header, or a cookie
 * set by a response's Set-Cookie header with its attributes. Immutable;
 * may be read from any thread. Texts are UTF-8: a header that is not UTF-8
 * is read as ISO 8859-1. Cookies live in the vector that holds them. */
typedef struct ostra_cookie ostra_cookie;

/* Owned: free with ostra_cookie_vec_free(&vec), which frees the cookies
 * too. ptr is NULL when there are none. */
typedef struct ostra_cookie_vec {
    ostra_cookie **ptr;
    size_t len;
    size_t cap;
} ostra_cookie_vec;

void ostra_cookie_vec_free(ostra_cookie_vec *vec);

/* Parses one header value: a Cookie header when `set_cookie` is false
 * (every pair a cookie), else one Set-Cookie header (at most one cookie).
 * `received_at` (seconds since 1970-01-01 UTC) is when the response
 * arrived, for Max-Age; pass a negative value when it is unknown. For tests
 * and tools; messages answer their own cookies. */
ostra_cookie_vec ostra_cookie_vec_parse(const uint8_t *header, size_t header_len, bool set_cookie, int64_t received_at);

/* The cookie as written: the pair of a Cookie header, the whole value of a
 * Set-Cookie header (outer whitespace removed).
 * Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_cookie_string(const ostra_cookie *cookie);
/* Name and value with surrounding whitespace removed; a pair without "="
 * has an empty name and the whole pair as its value. Borrowed: valid while
 * the cookie lives; never NULL. */
ostra_str_ref ostra_cookie_name(const ostra_cookie *cookie);
ostra_str_ref ostra_cookie_value(const ostra_cookie *cookie);
/* The Domain attribute as written (last one wins; empty ones are ignored).
 * Borrowed; NULL when there is none. */
ostra_str_ref ostra_cookie_domain(const ostra_cookie *cookie);
/* The Path attribute (last one wins; a value not starting with "/" stands
 * for the default path, which is NULL). Borrowed; NULL when there is none. */
ostra_str_ref ostra_cookie_path(const ostra_cookie *cookie);

enum {
    OSTRA_COOKIE_EXPIRES_NONE = 0,      /* unknown: Max-Age without a reception time */
    OSTRA_COOKIE_EXPIRES_DATE_TIME = 1, /* `seconds` since 1970-01-01 00:00 UTC */
    OSTRA_COOKIE_EXPIRES_SESSION = 2    /* no Expires date and no Max-Age */
};

typedef struct ostra_cookie_expiration {
    int32_t kind;
    int64_t seconds;
} ostra_cookie_expiration;

/* When the cookie expires. Max-Age takes precedence over Expires: with a
 * Max-Age the instant is the reception time plus Max-Age (NONE when the
 * reception time is unknown), else the last Expires date that parses as a
 * cookie date (RFC 6265, 5.1.1: RFC 1123, RFC 850, asctime and the
 * variants browsers accept), else SESSION. Request cookies: NONE. Instants
 * stop at 9999-12-31 23:59:59 UTC. */
ostra_cookie_expiration ostra_cookie_expires(const ostra_cookie *cookie);
/* The last valid Max-Age in seconds; 0 for zero or negative values (the
 * cookie expires at once); -1 when there is none. */
int64_t ostra_cookie_max_age(const ostra_cookie *cookie);
bool ostra_cookie_secure(const ostra_cookie *cookie);
bool ostra_cookie_http_only(const ostra_cookie *cookie);

enum {
    OSTRA_COOKIE_SAME_SITE_UNSPECIFIED = 0,
    OSTRA_COOKIE_SAME_SITE_STRICT = 1,
    OSTRA_COOKIE_SAME_SITE_LAX = 2,
    OSTRA_COOKIE_SAME_SITE_NONE = 3
};

/* The last SameSite attribute (its value matched without regard to case);
 * UNSPECIFIED when there is none or the last one has another value. */
int32_t ostra_cookie_same_site(const ostra_cookie *cookie);

/* ---- Formatting options ------------------------------------------------ */

/* How every pretty printer lays out its text; passed by value (12 bytes).
 * The printers clamp the widths to what they can honour: indent_width to at
 * most 16 (ignored when use_tabs), line_width to at most 10000; a line
 * width of 0 means "no width to aim at". Any non-zero byte in use_tabs is
 * true. Indentation stops growing at 64 levels. */
typedef struct ostra_formatting_options {
    bool use_tabs;
    uint32_t indent_width;
    uint32_t line_width;
} ostra_formatting_options;

/* ---- Pretty printers --------------------------------------------------- */

/* Each takes `len` bytes of UTF-8 text (no terminator needed) and answers the
 * formatted text. Text that does not parse in the printer's language fails
 * with a message naming the line and column; formatted text longer than
 * max(64 MiB, 8 * len) bytes fails with "formatted text would exceed N bytes".
 * Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_format_json(const uint8_t *text, size_t len, ostra_formatting_options options, ostra_error **err);
ostra_boxed_str ostra_format_xml(const uint8_t *text, size_t len, ostra_formatting_options options, ostra_error **err);
/* Keeps comments, blank-line groups and the order of keys and tables. */
ostra_boxed_str ostra_format_toml(const uint8_t *text, size_t len, ostra_formatting_options options, ostra_error **err);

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

/* As ostra_byte_size_format, with one decimal whatever the figure's size
 * ("16.8 MB", "100 MB"): a limit that must not read as the rounded size of
 * what it cut ("17 MB").
 * Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_byte_size_format_tenths(uint64_t count, uint8_t unit);

typedef struct ostra_json_value ostra_json_value;
typedef struct ostra_json_obj_iter ostra_json_obj_iter;

/* Value types, as answered by ostra_json_value_type. */
enum {
    OSTRA_JSON_NULL = 0,
    OSTRA_JSON_BOOLEAN = 1,
    OSTRA_JSON_NUMBER = 2,
    OSTRA_JSON_STRING = 3,
    OSTRA_JSON_OBJECT = 4,
    OSTRA_JSON_ARRAY = 5,
};

/* Parses `len` bytes of JSON (RFC 8259; a leading UTF-8 byte-order mark is
 * skipped). Fails on a syntax error, ill-formed UTF-8, nesting deeper than
 * 512 levels or a document above 1 GiB; the message names the line and
 * column. The bytes are copied. Owned: free with ostra_json_value_free. */
ostra_json_value *ostra_parse_json(const uint8_t *bytes, size_t len, ostra_error **err);
void ostra_json_value_free(ostra_json_value *value);

/* One of the OSTRA_JSON_* values. */
uint8_t ostra_json_value_type(const ostra_json_value *value);
/* 1 for true, 0 for false and for every value that is not a boolean. */
uint8_t ostra_json_as_bool(const ostra_json_value *value);
/* The number exactly as written in the source ("1.0e+10", "-0").
 * No value (NULL) when the value is not a number.
 * Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_json_as_raw_number(const ostra_json_value *value);
/* The string for display: in double quotes, with quotes, backslashes and
 * control characters escaped as in JSON and everything else decoded; cut
 * after 1,000 characters, marked by an ellipsis before the closing quote.
 * No value (NULL) when the value is not a string.
 * Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_json_as_string_preview(const ostra_json_value *value);

/* ---- Objects ---------------------------------------------------------- */

/* One member, returned by value by ostra_json_obj_iter_next (32 bytes).
 * present == false marks the end; key and value are then NULL. */
typedef struct ostra_json_obj_entry {
    bool present;
    /* Borrowed: the decoded UTF-8 key, valid until the next call on the
     * iterator or its release. */
    const uint8_t *key;
    size_t key_len;
    /* Owned: free with ostra_json_value_free. */
    ostra_json_value *value;
} ostra_json_obj_entry;

/* Walks the members of an object in document order, duplicates included.
 * NULL when the value is not an object.
 * Owned: free with ostra_json_obj_iter_free. Use from one thread at a time. */
ostra_json_obj_iter *ostra_json_object_iter(const ostra_json_value *value);
/* The number of members the iterator yields in all; -1 for NULL. */
intptr_t ostra_json_obj_iter_size(const ostra_json_obj_iter *iter);
ostra_json_obj_entry ostra_json_obj_iter_next(ostra_json_obj_iter *iter);
void ostra_json_obj_iter_free(ostra_json_obj_iter *iter);

/* ---- Arrays ----------------------------------------------------------- */

/* The number of elements; -1 when the value is not an array. */
intptr_t ostra_json_array_len(const ostra_json_value *value);
/* The element at `index`; NULL when out of range or not an array. The first
 * call on a handle indexes its elements once.
 * Owned: free with ostra_json_value_free. */
ostra_json_value *ostra_json_array_get(const ostra_json_value *value, size_t index);

/* ---- Paths and queries ------------------------------------------------- */

/* Whether `key` (UTF-8, `len` bytes) may stand unquoted after a dot in a
 * JSONPath: a letter, "_" or non-ASCII character, then also digits. */
bool ostra_json_key_is_valid_identifier(const uint8_t *key, size_t len);

/* Evaluates a JSONPath expression (RFC 9535: dot and bracket members with
 * quoted names and escapes, ".\"quoted\"" members, wildcards, indexes,
 * slices, descendants, filters with comparisons and the functions length,
 * count, value, match and search) with `value` as its root `$`.
 * `expression` is NUL-terminated UTF-8. Answers an array of every node
 * found, in the order found; a name selector finds every member of that
 * name. Fails on a syntax error or above 1,000,000 nodes found.
 * Owned: free with ostra_json_value_free. */
ostra_json_value *ostra_json_query(const ostra_json_value *value, const char *expression, ostra_error **err);

/* Whether `regex` matches the value's text: a string's decoded text (all
 * of it, not the preview), a number as written, "true", "false" or "null".
 * Objects and arrays never match: their members are matched one by one.
 * False for a NULL value or regex. */
bool ostra_json_value_matches(const ostra_json_value *value, const ostra_regex *regex);
/* The same for a text found as it is written, anywhere in the value's. */
bool ostra_json_value_matches_literal(const ostra_json_value *value, const ostra_literal *text);

/* ---- Text ------------------------------------------------------------- */

/* The value as compact JSON; strings and numbers as written in the source.
 * Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_json_to_string(const ostra_json_value *value);
/* The value pretty-printed: one member or element per line, empty
 * containers as {} and [], and an array of scalars on one line when it
 * fits the line width. ptr == NULL when the text would pass the printers'
 * limit (measured against the value's source text).
 * Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_json_to_string_formatted(const ostra_json_value *value, ostra_formatting_options options);
/* The same text as a web string; NULL for a NULL value or past the limit.
 * Owned: free with ostra_web_string_free. */
ostra_web_string *ostra_json_to_web_string_formatted(const ostra_json_value *value, ostra_formatting_options options);

/* ---- Messages ------------------------------------------------------------ */

/* One captured request or response. Its head never changes; its body may
 * still grow while it is read. */
typedef struct ostra_message ostra_message;
/* The body of one message. */
typedef struct ostra_msg_body ostra_msg_body;

void ostra_message_free(ostra_message *message);
/* Moves the handle into `room` and frees its block (NULL: a handle that
 * stands for none); answers the handle that now lives in `room`, valid while
 * the room is and used as any other. End it with ostra_message_end_in_room,
 * never ostra_message_free. */
ostra_message *ostra_message_move_into(ostra_message *message, ostra_handle_room *room);
void ostra_message_end_in_room(ostra_message *message);

/* 0 HTTP/1.0, 1 HTTP/1.1, 2 HTTP/2, 3 HTTP/3. */
uint32_t ostra_message_get_version(const ostra_message *message);

/* One header field: the name (UTF-8) and the value (raw bytes, read as
 * ISO 8859-1), both without terminator. */
typedef struct ostra_header_field {
    const uint8_t *name;
    size_t name_len;
    const uint8_t *value;
    size_t value_len;
} ostra_header_field;

typedef struct ostra_header_field_vec {
    ostra_header_field *ptr;
    size_t len;
    size_t cap;
} ostra_header_field_vec;

/* The header fields in wire order. Owned: free with ostra_header_fields_free
 * (also when empty); the texts belong to the vector. */
ostra_header_field_vec ostra_message_get_headers(const ostra_message *message);
/* The trailer fields that followed the body (chunked bodies, HTTP/2: gRPC's
 * grpc-status and grpc-message), in wire order; empty until the body ended
 * and when there were none. Owned like the headers. */
ostra_header_field_vec ostra_message_get_trailers(const ostra_message *message);
void ostra_header_fields_free(ostra_header_field_vec *vec);
/* Whether the value of header field `index` (as ostra_message_get_headers
 * orders them) reads as UTF-8 text rather than a character a byte (ISO
 * 8859-1): bytes that are UTF-8 beyond ASCII, and text a file gave beyond
 * ISO 8859-1 (an imported HAR); not a file's other text, kept as the ISO
 * 8859-1 bytes that show it. The one reading of a value's text, which the
 * engine's HAR export and session search use too. False for ASCII and for
 * an index past the fields. */
bool ostra_message_header_value_is_utf8(const ostra_message *message, size_t index);
/* The same for trailer field `index` (as ostra_message_get_trailers orders
 * them): by its bytes alone, as a file's trailers are kept. */
bool ostra_message_trailer_value_is_utf8(const ostra_message *message, size_t index);

/* Calls `test` with each header field in wire order until it answers true;
 * answers whether one did. The field is valid only during the call. Nothing
 * is allocated: for asking many messages once. */
bool ostra_message_any_header(const ostra_message *message,
                              bool (*test)(const ostra_header_field *field, void *context), void *context);

/* A request's Cookie pairs, or a response's Set-Cookie cookies with their
 * attributes. Owned: free with ostra_cookie_vec_free. */
ostra_cookie_vec ostra_message_get_cookies(const ostra_message *message);

/* The coding the body is held in: the Content-Encoding header's value(s)
 * joined by ", ". Owned: free with ostra_boxed_str_free; ptr == NULL when
 * there is none (an empty value included), and for a body an imported file
 * gave decoded (see ostra_message_body_held_decoded). */
ostra_boxed_str ostra_message_get_content_encoding(const ostra_message *message);
/* Whether the body is held decoded under a Content-Encoding its head names:
 * an imported file (a HAR) gave the decoded bytes. The head's Content-Length
 * counts the coded body, not these bytes; sent again, they go without the
 * coding. False for every message from the wire. */
bool ostra_message_body_held_decoded(const ostra_message *message);
/* Whether the body is not whole because the file the message was imported
 * from did not hold it (a HAR without the body's text), rather than because
 * the body record limit cut it. False for every message from the wire and
 * for a whole body. Any thread. */
bool ostra_message_body_left_out_by_file(const ostra_message *message);
/* Whether the file the message was imported from held only part of its
 * body (a HAR whose text is shorter than the size it gives), rather than
 * none of it (ostra_message_body_left_out_by_file) or the body record limit
 * having cut it. False for every message from the wire and for a whole
 * body. Any thread. */
bool ostra_message_body_partly_in_file(const ostra_message *message);

/* The Content-Type as a MIME object. Owned: free with ostra_mime_free; NULL
 * when there is none or it cannot be parsed. */
ostra_mime *ostra_message_get_mime_type(const ostra_message *message);

/* The detected resource type (an OSTRA_RESOURCE_TYPE_ value, 0 for none). */
uint32_t ostra_message_get_resource_type(const ostra_message *message);
/* Whether the content is JSON by its type or by its first bytes. */
bool ostra_message_has_json_like_content(const ostra_message *message);
/* The user's choice of resource type, 0 for none. */
uint32_t ostra_message_get_resource_type_user_override(const ostra_message *message);
void ostra_message_set_resource_type_user_override(ostra_message *message, uint32_t resource_type);
/* Which type applies and why: the user's override, then the rules' content
 * mapping, then the detected type, then a guess. */
ostra_resource_type_resolution ostra_message_get_resource_type_resolution(const ostra_message *message);

/* The body. Owned: free with ostra_msg_body_free. Never NULL for a message. */
ostra_msg_body *ostra_message_get_body(const ostra_message *message);

/* The file extension (without a dot) that the Content-Type implies. Owned:
 * free with ostra_boxed_str_free; ptr == NULL when there is none. */
ostra_boxed_str ostra_message_get_mime_derived_file_extension(const ostra_message *message);

/* Requests. The method is borrowed: valid while the message lives. */
ostra_str_ref ostra_request_get_method(const ostra_message *request);
/* Owned: free with ostra_uri_free. */
ostra_uri *ostra_request_get_uri(const ostra_message *request);
/* The parts of the request's URI that name its host, borrowed: valid while
 * the message lives, no copy made. `has_uri` is false when the request has
 * no URI; a part the URI lacks has ptr NULL. Texts as the URI holds them
 * (case kept). */
typedef struct ostra_request_host_parts {
    bool has_uri;
    ostra_str_ref scheme;
    ostra_str_ref host;
    ostra_str_ref host_port;
    ostra_str_ref ip_address;
    ostra_str_ref registrable_domain;
} ostra_request_host_parts;
ostra_request_host_parts ostra_request_get_host_parts(const ostra_message *request);
/* The request's whole URI text (ostra_uri_string's bytes), borrowed as the
 * host parts are: valid while the message lives, no copy made, and read on
 * any thread, since a request's URI never changes once its head is parsed.
 * `has_uri` is false (and `text` has ptr NULL) when the request has none. */
typedef struct ostra_request_uri_text {
    bool has_uri;
    bool has_scheme;
    ostra_str_ref text;
} ostra_request_uri_text;
ostra_request_uri_text ostra_request_get_uri_text(const ostra_message *request);
bool ostra_request_is_websocket_handshake(const ostra_message *request);

/* Responses. */
uint16_t ostra_response_get_status_code(const ostra_message *response);
/* The reason phrase. Owned: free with ostra_boxed_str_free; ptr == NULL when
 * the protocol has none (HTTP/2 and later). */
ostra_boxed_str ostra_response_get_status_text(const ostra_message *response);
bool ostra_response_is_websocket_handshake(const ostra_message *response);

/* ---- Bodies -------------------------------------------------------------- */

void ostra_msg_body_free(ostra_msg_body *body);

/* Body texts longer than this are cut for display. */
size_t ostra_msg_body_string_soft_limit_bytes(void);
/* The lowest body record limit the engine accepts (0 means no limit). */
size_t ostra_msg_body_record_limit_min_bytes(void);

/* The recorded bytes so far (as received, still content-encoded). */
size_t ostra_msg_body_len(const ostra_msg_body *body);
/* The bytes received so far, recorded or not (as received, still
 * content-encoded). */
uint64_t ostra_msg_body_received_len(const ostra_msg_body *body);
/* Whether bytes arrived past the record limit and were not kept. */
bool ostra_msg_body_is_truncated(const ostra_msg_body *body);
/* Why the body's bytes or text are not what the sender meant, as flags:
 * the Content-Encoding could not be undone (the bytes are shown as
 * received), or the declared charset is unknown (the text is read as
 * UTF-8). 0 when neither. */
#define OSTRA_BODY_DECODING_FAILED 1u
#define OSTRA_BODY_UNKNOWN_CHARSET 2u
uint32_t ostra_msg_body_get_decoding_issues(const ostra_msg_body *body);
/* The recorded bytes, shared without a copy. Owned: release with
 * ostra_bytes_free. */
Bytes ostra_msg_body_get_data(const ostra_msg_body *body);

/* A text result: `present` is false when the body is not text; otherwise
 * `bytes` holds UTF-8 (owned: release with ostra_bytes_free). */
typedef struct ostra_utf8_result {
    bool present;
    Bytes bytes;
} ostra_utf8_result;

/* The content-decoded body as UTF-8 text (converted from its charset). */
ostra_utf8_result ostra_msg_body_get_utf8_string(const ostra_msg_body *body);
/* The same for at most `max_bytes` bytes of the decoded content. */
ostra_utf8_result ostra_msg_body_get_utf8_string_limited(const ostra_msg_body *body, size_t max_bytes);

/* Text for display. `ptr` owned: free with ostra_web_string_free; NULL when
 * the body is not text. `trimmed`: the text does not cover the whole body. */
typedef struct ostra_web_string_result {
    ostra_web_string *ptr;
    bool trimmed;
} ostra_web_string_result;

ostra_web_string_result ostra_msg_body_get_web_string(const ostra_msg_body *body);
/* The text pretty-printed for a resource type; fails when the text is not
 * of that type. Protocol Buffers and gRPC bodies are read from their bytes
 * without a schema: fields by number, gRPC messages one by one (see
 * docs/engine.md). */
ostra_web_string_result ostra_msg_body_get_web_string_formatted(const ostra_msg_body *body, uint32_t resource_type,
                                                                ostra_formatting_options options, ostra_error **err);

/* Non-zero when the text starts with "#!". */
uint8_t ostra_msg_body_has_shell_shebang(const ostra_msg_body *body);

/* A url-encoded form field (UTF-8, no terminator). */
typedef struct ostra_form_field {
    const uint8_t *name;
    size_t name_len;
    const uint8_t *value;
    size_t value_len;
} ostra_form_field;

typedef struct ostra_form_field_vec {
    ostra_form_field *ptr; /* NULL: the body is not a form */
    size_t len;
    size_t cap;
} ostra_form_field_vec;

/* The fields decoded ('+' and %XX), or as written. Owned: free with
 * ostra_form_field_vec_free. */
ostra_form_field_vec ostra_msg_body_as_form(const ostra_msg_body *body);
ostra_form_field_vec ostra_msg_body_as_form_encoded(const ostra_msg_body *body);
void ostra_form_field_vec_free(ostra_form_field_vec *vec);

/* One part of a multipart body (104 bytes). Texts are UTF-8 without
 * terminator; `text` is NULL for a binary part, whose bytes are `data`. */
typedef struct ostra_multipart_field {
    const uint8_t *name;
    size_t name_len;
    const uint8_t *filename; /* NULL: no filename parameter */
    size_t filename_len;
    const uint8_t *content_type; /* NULL: none */
    size_t content_type_len;
    const uint8_t *text;
    size_t text_len;
    Bytes data;
} ostra_multipart_field;

typedef struct ostra_multipart_field_vec {
    ostra_multipart_field *ptr; /* NULL: not multipart with that boundary */
    size_t len;
    size_t cap;
} ostra_multipart_field_vec;

/* The parts for `boundary` (NUL-terminated). Owned: free with
 * ostra_multipart_field_vec_free, which releases the parts' Bytes too. */
ostra_multipart_field_vec ostra_msg_body_as_multipart(const ostra_msg_body *body, const char *boundary);
void ostra_multipart_field_vec_free(ostra_multipart_field_vec *vec);

/* A second reference to the same bytes. Owned: release with ostra_bytes_free. */
Bytes ostra_bytes_clone(const Bytes *bytes);

/* ---- Server-sent events ------------------------------------------------------ */

/* The events of a text/event-stream response, parsed as the body arrives
 * (after content decoding). A list handle reads them from its own place
 * on; a handle's clear drops the events received so far for every reader. */
typedef struct ostra_server_sent_events ostra_server_sent_events;
typedef struct ostra_server_sent_event_iter ostra_server_sent_event_iter;
/* One event; its texts are UTF-8 and belong to it. */
typedef struct ostra_server_sent_event ostra_server_sent_event;

/* Owned: free with ostra_server_sent_events_free. NULL for a message that
 * is not an event-stream response. */
ostra_server_sent_events *ostra_response_get_server_sent_events(const ostra_message *response);
void ostra_server_sent_events_free(ostra_server_sent_events *events);
/* The events held now, from the handle's `start_index` on (counted from its
 * last clear; a negative index counts as 0). Events another handle's clear
 * dropped are passed over: a caller that adds up what it received asks for
 * the next event, seen once. Owned: free with
 * ostra_server_sent_event_iter_free; NULL for a NULL handle. */
ostra_server_sent_event_iter *ostra_server_sent_events_poll(const ostra_server_sent_events *events,
                                                            int64_t start_index);
/* As ostra_server_sent_events_poll, but at most `max_count` events (0:
 * none): a reader catching up with a long stream takes it in slices. */
ostra_server_sent_event_iter *ostra_server_sent_events_poll_limited(const ostra_server_sent_events *events,
                                                                    int64_t start_index, size_t max_count);
/* Drops every event the response holds now, for every handle, later ones
 * and archives too (their memory is freed); this handle counts from 0 with
 * the next event. */
void ostra_server_sent_events_clear(ostra_server_sent_events *events);

/* The events not yet taken from the iterator. */
size_t ostra_server_sent_event_iter_size(const ostra_server_sent_event_iter *iter);
/* The next event, NULL at the end. Owned: free with
 * ostra_server_sent_event_free. */
ostra_server_sent_event *ostra_server_sent_event_iter_next(ostra_server_sent_event_iter *iter);
void ostra_server_sent_event_iter_free(ostra_server_sent_event_iter *iter);
void ostra_server_sent_event_free(ostra_server_sent_event *event);

/* Borrowed: valid while the event lives. The id is the last one the stream
 * set (ptr NULL when none is in force); the name is "message" unless the
 * event named one; the data lines are joined with "\n". */
ostra_str_ref ostra_server_sent_event_id(const ostra_server_sent_event *event);
ostra_str_ref ostra_server_sent_event_name(const ostra_server_sent_event *event);
ostra_str_ref ostra_server_sent_event_data(const ostra_server_sent_event *event);
/* Whether the data was cut where the response's events ran out of room
 * (the body record limit). */
bool ostra_server_sent_event_data_truncated(const ostra_server_sent_event *event);
/* The data on one line for a list row: runs of whitespace (line ends
 * included) become one space, ends trimmed, cut after 256 characters with
 * "…" appended. Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_server_sent_event_data_preview(const ostra_server_sent_event *event);
/* When the event was complete: milliseconds since 1970-01-01 00:00 UTC. */
struct ostra_server_sent_event_time {
    bool present;
    uint64_t millis;
};
struct ostra_server_sent_event_time ostra_server_sent_event_time(const ostra_server_sent_event *event);
/* 1 when the data is a JSON object or array, 2 when it is well-formed XML
 * markup (it starts with '<'), 0 otherwise. */
uint32_t ostra_server_sent_event_data_format_detect(const ostra_server_sent_event *event);
/* The data pretty-printed as `format` (1 JSON, 2 XML); fails when it does
 * not parse as that format or the format is unknown. Owned: free with
 * ostra_boxed_str_free. */
ostra_boxed_str ostra_server_sent_event_data_pretty_print(const ostra_server_sent_event *event, uint32_t format,
                                                          ostra_formatting_options options, ostra_error **err);
/* Whether `regex` matches the id, the name or the data. False for NULL. */
bool ostra_server_sent_event_matches(const ostra_server_sent_event *event, const ostra_regex *regex);
/* Whether `text`, as it is written, is in the id, the name or the data. */
bool ostra_server_sent_event_matches_literal(const ostra_server_sent_event *event, const ostra_literal *text);

/* ---- Certificates and the CA ---- */

/* Errors of this family carry a snake_case code in square brackets first in
 * their message, e.g. "[invalid_passphrase] the passphrase does not decrypt
 * the private key". Codes: input_too_large, invalid_format,
 * invalid_certificate, invalid_private_key, invalid_passphrase,
 * key_mismatch, missing_private_key, missing_certificate, invalid_pkcs12,
 * invalid_password, invalid_country, invalid_organization,
 * invalid_organizational_unit, invalid_common_name,
 * not_a_certificate_authority, internal. Inputs larger than 4 MiB are
 * refused. An encrypted key or PKCS#12 file whose key derivation asks for
 * more than 10,000,000 PBKDF2 (or PBE) rounds, or scrypt with N*r*p above
 * 2^24, is refused unread ([invalid_private_key], [invalid_pkcs12]). */

/* An X.509 certificate, optionally with its private key. Immutable: may be
 * read from several threads at once. */
typedef struct ostra_cert ostra_cert;

/* Encoding codes: 0 DER, 1 PEM. Keys are written as PKCS#8; keys are read
 * as PKCS#8 (encrypted or not) or the traditional RSA and EC forms. */

/* The certificate in `cert` (the first one of a PEM text) and, when
 * `key_len` > 0, its private key in the same encoding, decrypted with
 * `passphrase` (NUL-terminated; NULL: none) when encrypted. A key that does
 * not belong to the certificate fails with [key_mismatch].
 * Owned: free with ostra_cert_free. */
ostra_cert *ostra_cert_parse(const uint8_t *cert, size_t cert_len, const uint8_t *key, size_t key_len,
                             const char *passphrase, uint8_t format, ostra_error **err);
void ostra_cert_free(ostra_cert *cert);

/* The certificate encoded. Owned: free with ostra_boxed_mem_free; "no
 * value" only for an unknown format code. */
ostra_boxed_mem ostra_cert_get_data(const ostra_cert *cert, uint8_t format);
/* The private key, unencrypted PKCS#8. Owned: free with
 * ostra_boxed_mem_free; "no value" when the certificate has no key. */
ostra_boxed_mem ostra_cert_get_privkey_data(const ostra_cert *cert, uint8_t format);
/* Whether the certificate carries its private key (false for NULL). */
bool ostra_cert_has_private_key(const ostra_cert *cert);
/* The private key as encrypted PKCS#8 (PBES2: PBKDF2 with HMAC-SHA-256,
 * AES-256-CBC), `passphrase` NUL-terminated and not empty.
 * Owned: free with ostra_boxed_mem_free; "no value" without an error when
 * the certificate has no key. */
ostra_boxed_mem ostra_cert_get_privkey_data_encrypted(const ostra_cert *cert, uint8_t format, const char *passphrase,
                                                      ostra_error **err);
/* The subject key identifier extension's bytes. Owned: free with
 * ostra_boxed_mem_free; "no value" when the certificate has none. */
ostra_boxed_mem ostra_cert_get_subject_key_id(const ostra_cert *cert);
/* The serial number, big-endian, without sign. Owned: free with
 * ostra_boxed_mem_free; "no value" when unreadable. */
ostra_boxed_mem ostra_cert_get_serial_number(const ostra_cert *cert);
/* SHA-256 of the DER certificate (32 bytes). Owned: free with
 * ostra_boxed_mem_free. */
ostra_boxed_mem ostra_cert_fingerprint(const ostra_cert *cert);
/* SHA-256 of the DER SubjectPublicKeyInfo (32 bytes). Owned: free with
 * ostra_boxed_mem_free. */
ostra_boxed_mem ostra_cert_get_spki_sha256(const ostra_cert *cert);
/* The subject's common name, else its organization, else the whole
 * subject (RFC 2253), else "Untitled Certificate". Owned: free with
 * ostra_boxed_str_free. */
ostra_boxed_str ostra_cert_get_display_name(const ostra_cert *cert);
/* notAfter in seconds since 1970-01-01 00:00 UTC; 0 when unreadable. */
int64_t ostra_cert_get_expiration(const ostra_cert *cert);
/* Subject, issuer, serial, validity, SHA-256 fingerprint and whether a key
 * is held, one per line. Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_cert_description(const ostra_cert *cert);

/* Whether the certificate can serve as the CA: it carries its private key
 * ([missing_private_key]) and is a CA certificate allowed to sign
 * certificates ([not_a_certificate_authority]). Answers true when it can. */
bool ostra_cert_validate_ca(const ostra_cert *cert, ostra_error **err);

/* A PKCS#12 file of the DER certificate and DER private key (PKCS#8 or
 * traditional), protected with `password` (NUL-terminated, may be empty):
 * AES-256-CBC with PBKDF2, SHA-256 MAC, friendly name = the display name.
 * Owned: free with ostra_boxed_mem_free. */
ostra_boxed_mem ostra_pkcs12_pack(const uint8_t *cert, size_t cert_len, const uint8_t *key, size_t key_len,
                                  const char *password, ostra_error **err);
/* The certificate of a PKCS#12 file together with its private key. A wrong
 * password fails with [invalid_password]. Owned: free with ostra_cert_free. */
ostra_cert *ostra_pkcs12_unpack(const uint8_t *data, size_t len, const char *password, ostra_error **err);

/* One certificate of a PKCS#12 file, DER. */
typedef struct ostra_pkcs12_item {
    const uint8_t *ptr;
    size_t len;
} ostra_pkcs12_item;

typedef struct ostra_pkcs12_parsed {
    ostra_pkcs12_item *items; /* NULL when count is 0 */
    size_t count;
} ostra_pkcs12_parsed;

/* Every certificate of a PKCS#12 file: the one matching the private key
 * first, then the others in file order. Owned: free with
 * ostra_pkcs12_parsed_free. */
ostra_pkcs12_parsed ostra_pkcs12_unpack_chain(const uint8_t *data, size_t len, const char *password, ostra_error **err);
void ostra_pkcs12_parsed_free(ostra_pkcs12_parsed parsed);

/* The subject of a CA to generate; ptr == NULL (or len 0) leaves a field
 * out. The common name is required; the country must be two letters; each
 * field at most 64 characters. The strings stay the caller's: free the
 * record with ostra_ca_issuer_free. */
typedef struct ostra_ca_issuer {
    ostra_boxed_str country;
    ostra_boxed_str organization;
    ostra_boxed_str organizational_unit;
    ostra_boxed_str common_name;
} ostra_ca_issuer;

/* A new self-signed root CA for TLS interception, with its private key:
 * RSA 2048, SHA-256, valid from a day ago for ten years, basicConstraints
 * critical CA:TRUE pathlen 0, keyUsage critical keyCertSign and cRLSign,
 * subject and authority key identifiers, a random 128-bit serial.
 * Owned: free with ostra_cert_free. */
ostra_cert *ostra_ca_generate(const ostra_ca_issuer *issuer, ostra_error **err);
/* Frees the record's four strings. */
void ostra_ca_issuer_free(ostra_ca_issuer issuer);

/* Makes the DER certificate and DER private key the CA that signs the
 * certificates of intercepted connections from now on (connections already
 * set up keep theirs). Refused, keeping the previous CA, when the key does
 * not belong to the certificate ([key_mismatch]) or the certificate is not
 * a CA that may sign certificates ([not_a_certificate_authority]). Answers
 * true on success. */
bool ostra_ca_set_current(const uint8_t *cert, size_t cert_len, const uint8_t *key, size_t key_len, ostra_error **err);

/* ---- Network addresses ---- */

/* Whether the UTF-8 text (borrowed) is an IP address or a subnet: an IPv4
 * dotted quad without leading zeros, an IPv6 address in its RFC 4291 text
 * forms (no zone), or either followed by "/" and a decimal prefix length
 * within the family's bits (0-32, 0-128, no leading zeros). Host bits below
 * the prefix may be set. No surrounding white space; texts over 64 bytes
 * and a null pointer are not valid. */
bool ostra_ip_or_subnet_is_valid(const uint8_t *text, size_t len);

/* ---- The runtime ---------------------------------------------------------- */

/* Everything the runtime needs for its whole life, handed to
 * ostra_service_init once. */
typedef struct ostra_config ostra_config;

/* A flow: one proxied exchange (request and, once it arrives, response) or
 * one tunnel. Owned: free with ostra_flow_free. Every callback hands over
 * new handles; several handles may stand for the same flow. */
typedef struct ostra_flow ostra_flow;

/* The transfer callbacks, called on the runtime's worker threads, in
 * this order for one flow: new request, request end, new response, response
 * end, tunnel end (only for flows whose request asked for an upgrade or a
 * tunnel). A connection that could not be made, and a decrypted CONNECT
 * whose client gave up the TLS handshake (its error says why), is reported
 * once, complete, through on_connect_fail_exposed instead. Handles passed
 * in are owned by the callee. Flows are reported only while recording is
 * enabled when their request arrives. */
typedef struct ostra_transfer_callbacks {
    void (*on_new_request)(ostra_flow *flow, ostra_message *request);
    void (*on_request_end)(ostra_uuid flow_id);
    void (*on_new_response)(ostra_uuid flow_id, ostra_message *response);
    void (*on_response_end)(ostra_uuid flow_id);
    void (*on_tunnel_end)(ostra_uuid flow_id);
    void (*on_connect_fail_exposed)(ostra_flow *flow, ostra_message *request, ostra_message *response);
    /* Optional. Called on the same thread right after each of the callbacks
     * above, so the application may hold a thread's events until then and
     * hand them on together (a hand-off that does not wait for the worker's
     * turn to end: queueing it there cost the worker one more poll). */
    void (*on_events_flushed)(void);
} ostra_transfer_callbacks;

/* A remote client that no access rule decides on: the request id and the
 * client's IP address (owned: free with ostra_boxed_str_free). Answer with
 * ostra_access_control_resolve_request. */
typedef void (*ostra_access_control_request_callback)(ostra_uuid request_id, ostra_boxed_str network);
/* An HTTP call ended with a response (its status code) or failed (owned:
 * free with ostra_error_free). Exactly one of them per sent call. */
typedef void (*ostra_http_call_success_callback)(ostra_uuid call_id, uint16_t status);
typedef void (*ostra_http_call_failure_callback)(ostra_uuid call_id, ostra_error *error);

/* Owned: free with ostra_config_free. */
ostra_config *ostra_config_new(void);
void ostra_config_free(ostra_config *config);
/* The worker threads' name (NUL-terminated; at most 15 bytes are used). */
void ostra_config_set_rt_thread_name(ostra_config *config, const char *name);
/* The worker threads' stack size in bytes (at least 64 KiB is used). */
void ostra_config_set_rt_thread_stack_size(ostra_config *config, size_t bytes);
/* The logging subsystem (NUL-terminated), e.g. the application identifier. */
void ostra_config_set_log_subsystem(ostra_config *config, const char *subsystem);
/* The rules folder (NUL-terminated path). */
void ostra_config_set_rules_root(ostra_config *config, const char *path);
/* 0 records whole bodies; otherwise at least
 * ostra_msg_body_record_limit_min_bytes(). */
void ostra_config_set_message_body_record_limit_bytes(ostra_config *config, size_t bytes);
void ostra_config_set_access_control_callbacks(ostra_config *config, ostra_access_control_request_callback on_request);
/* The record is copied during the call. */
void ostra_config_set_transfer_callbacks(ostra_config *config, const ostra_transfer_callbacks *callbacks);
void ostra_config_set_http_call_callbacks(ostra_config *config, ostra_http_call_success_callback on_success,
                                          ostra_http_call_failure_callback on_failure);

/* Starts the runtime with the configuration (read during the call). Once
 * per process: later calls change nothing and answer false. */
bool ostra_service_init(const ostra_config *config);
/* Stops the runtime's worker threads for the end of the process: each
 * finishes the handler it runs (the call waits 10 s at most in all), then
 * none runs again; listeners, connections and calls are left unserved. Call
 * it at the end of main, before the program's statics are destroyed, which
 * a worker still running could reach. Nothing the runtime serves works
 * afterwards. Does nothing before ostra_service_init. */
void ostra_service_shutdown(void);

/* The body record limit of messages that start from now on (0: no limit;
 * a smaller non-zero value is raised to the minimum). */
void ostra_set_message_body_record_limit_bytes(size_t bytes);
/* Whether new flows are reported (initially true). Traffic passes either way. */
void ostra_set_recording_enabled(bool enabled);

/* The host name on which the proxy serves its root CA for download:
 * "http://vardun.cert/" through the proxy. */
#define OSTRA_CA_DOWNLOAD_HOST "vardun.cert"

/* ---- Listeners -------------------------------------------------------------- */

typedef struct ostra_proxy_config ostra_proxy_config;
/* Upstream proxies: where the proxy's own connections go. */
typedef struct ostra_upstream_proxy_config ostra_upstream_proxy_config;

/* Owned: free with ostra_proxy_config_free. Defaults: port 0, loopback only,
 * IPv6 on, no upstream proxy. */
ostra_proxy_config *ostra_proxy_config_new(void);
void ostra_proxy_config_free(ostra_proxy_config *config);
void ostra_proxy_config_set_enable_ipv6(ostra_proxy_config *config, bool enabled);
/* 0: a free port chosen by the system. */
void ostra_proxy_config_set_http_proxy_port(ostra_proxy_config *config, uint16_t port);
/* true: every interface; false: 127.0.0.1 and ::1 only. */
void ostra_proxy_config_set_http_proxy_bind_all(ostra_proxy_config *config, bool bind_all);
/* Copies the upstream configuration (the caller still frees its own). */
void ostra_proxy_config_set_upstream_proxy(ostra_proxy_config *config, const ostra_upstream_proxy_config *upstream);
/* The time a client has for a whole request head, from its first byte
 * (default 60 s; missed: 408 and the connection closed), and for the TLS
 * handshake of an intercepted CONNECT, from its first byte (default 30 s;
 * missed: the connection closed). 0: the default. */
void ostra_proxy_config_set_request_head_timeout_ms(ostra_proxy_config *config, uint64_t milliseconds);
void ostra_proxy_config_set_client_handshake_timeout_ms(ostra_proxy_config *config, uint64_t milliseconds);
/* HTTP/2 keep-alive: the silence after which a client's HTTP/2 connection
 * (default 120 s), or one to a server (default 60 s), gets a PING when
 * streams wait on it and a GOAWAY otherwise; a PING unanswered for as long
 * again ends the connection with a GOAWAY. 0: the default. */
void ostra_proxy_config_set_http2_client_idle_timeout_ms(ostra_proxy_config *config, uint64_t milliseconds);
void ostra_proxy_config_set_http2_server_idle_timeout_ms(ostra_proxy_config *config, uint64_t milliseconds);

/* Starts the listeners, then stops the ones running before, and answers the
 * bound port. Fails when the runtime is not started or the port cannot be
 * bound ("address already in use"); the running listeners then go on
 * serving, unless the port asked for was their own; never because of the upstream configuration:
 * an upstream proxy that cannot be used is left out (its traffic goes as
 * though it were not set, direct unless the SOCKS5 proxy carries it). */
uint16_t ostra_start_proxies(const ostra_proxy_config *config, ostra_error **err);
/* The same, and when the listeners started but an upstream proxy was left
 * out, *upstream_err (may be NULL) gets why ("invalid upstream proxy (HTTP):
 * the host is not a host name or IP address"; several joined with "; "). */
uint16_t ostra_start_proxies_reporting_upstream(const ostra_proxy_config *config, ostra_error **upstream_err,
                                                ostra_error **err);
/* Stops the listeners and closes the connections they accepted. Stopping
 * stopped listeners succeeds. */
bool ostra_stop_proxies(ostra_error **err);

/* Owned: free with ostra_upstream_proxy_config_free. Empty: direct. */
ostra_upstream_proxy_config *ostra_upstream_proxy_config_new(void);
void ostra_upstream_proxy_config_free(ostra_upstream_proxy_config *config);
/* Host (NUL-terminated), port, and user name and password (NUL-terminated,
 * both NULL for no authentication). The HTTP proxy carries plain-HTTP
 * requests, the HTTPS proxy tunnels (CONNECT) the encrypted ones; the SOCKS5
 * proxy carries whatever the other two do not. */
void ostra_upstream_proxy_config_set_http_proxy(ostra_upstream_proxy_config *config, const char *host, uint16_t port,
                                                const char *username, const char *password);
void ostra_upstream_proxy_config_set_https_proxy(ostra_upstream_proxy_config *config, const char *host, uint16_t port,
                                                 const char *username, const char *password);
void ostra_upstream_proxy_config_set_socks5_proxy(ostra_upstream_proxy_config *config, const char *host, uint16_t port,
                                                  const char *username, const char *password);
/* A host that bypasses the upstream proxies (NUL-terminated): a host name,
 * a wildcard such as "*.example.com", an IP address or a subnet. */
void ostra_upstream_proxy_config_add_exception(ostra_upstream_proxy_config *config, const char *pattern);
/* Whether names without a dot that are not IP addresses ("intranet") go
 * direct, as with the exception "<local>" (initially false). */
void ostra_upstream_proxy_config_set_exclude_simple_host_names(ostra_upstream_proxy_config *config, bool exclude);
/* Connections made from now on use the configuration (copied). A proxy that
 * cannot be used refuses the whole configuration: false, and the current one
 * stays. */
bool ostra_set_upstream_proxy_config(const ostra_upstream_proxy_config *config, ostra_error **err);
/* Connections made from now on use the configuration (copied) without the
 * proxies that cannot be used, as ostra_start_proxies does; false with why
 * when one was left out (the rest is in force all the same). NULL: direct,
 * and false. */
bool ostra_apply_upstream_proxy_config(const ostra_upstream_proxy_config *config, ostra_error **err);

/* ---- Access control ------------------------------------------------------ */

/* Decision codes: 0 none (no default), 1 deny, 2 allow. Clients from
 * 127.0.0.1 and ::1 are always allowed. */
typedef struct ostra_access_control_snapshot ostra_access_control_snapshot;

/* Owned: free with ostra_access_control_snapshot_free. */
ostra_access_control_snapshot *ostra_access_control_snapshot_new(void);
void ostra_access_control_snapshot_free(ostra_access_control_snapshot *snapshot);
void ostra_access_control_snapshot_set_default_decision(ostra_access_control_snapshot *snapshot, uint32_t decision);
/* An IP address or subnet (NUL-terminated) and its decision (1 or 2). */
bool ostra_access_control_snapshot_add_entry(ostra_access_control_snapshot *snapshot, const char *network,
                                             uint32_t decision, ostra_error **err);
/* Installs a copy of the snapshot; connections from now on are decided by it. */
void ostra_access_control_set_snapshot(const ostra_access_control_snapshot *snapshot);
/* Answers a pending request (decision 1 or 2). False when the id is not
 * pending (answered already, or given up) or the decision is not 1 or 2. */
bool ostra_access_control_resolve_request(ostra_uuid request_id, uint32_t decision);

/* ---- Flow search ------------------------------------------------------------- */

/* Scope bits: 1 URL, 2 request headers, 4 request body, 8 response headers,
 * 16 response body, 32 WebSocket messages. */
typedef struct ostra_search_match {
    const char *context; /* UTF-8, not terminated */
    size_t context_len;
    int64_t start; /* byte offsets of the match in the context */
    int64_t end;
} ostra_search_match;
typedef struct ostra_scope_matches {
    uint32_t scope; /* one scope bit */
    ostra_search_match *matches;
    size_t len;
    size_t cap;
} ostra_scope_matches;
typedef struct ostra_scope_matches_vec {
    ostra_scope_matches *ptr;
    size_t len;
    size_t cap;
} ostra_scope_matches_vec;
/* Searches one flow: header names with `header_name_regex`, header values
 * and every other scope with `regex`. Scopes with matches come in the order
 * of their bits; at most `max_matches` in all; bodies are searched up to
 * `limit` bytes of their text when `limit_present` (else up to the text
 * limit), and only when they are text. Any thread. Owned: free with
 * ostra_scope_matches_vec_free. */
ostra_scope_matches_vec ostra_flow_search(const ostra_flow *flow, const ostra_regex *regex,
                                          const ostra_regex *header_name_regex, uint32_t scope, int64_t max_matches,
                                          bool limit_present, uint64_t limit);
/* The same search for text as it is written: `text` where the search above
 * takes `regex`, `header_name_text` for header names. */
ostra_scope_matches_vec ostra_flow_search_literal(const ostra_flow *flow, const ostra_literal *text,
                                                  const ostra_literal *header_name_text, uint32_t scope,
                                                  int64_t max_matches, bool limit_present, uint64_t limit);
void ostra_scope_matches_vec_free(ostra_scope_matches_vec *vec);

/* ---- Server locations ------------------------------------------------------ */

/* Opens a MaxMind database (country or city edition) for the locations of
 * servers. On failure the previous database stays in use. */
bool ostra_geoip_set_database(const char *path, ostra_error **err);
typedef struct ostra_ip_location ostra_ip_location;
/* Where the flow's server is; NULL without a database, for an unknown
 * address, or before the server was reached. Owned: free with
 * ostra_ip_location_free. */
ostra_ip_location *ostra_flow_get_destination_location(const ostra_flow *flow);
/* The same for an address text ("192.0.2.1", "2001:db8::1"). */
ostra_ip_location *ostra_geoip_lookup(const char *ip);
/* UTF-8 texts owned by the location. Country and ISO code are always
 * present; state and city have ptr == NULL when unknown. */
ostra_str_ref ostra_ip_location_country(const ostra_ip_location *location);
ostra_str_ref ostra_ip_location_country_iso_code(const ostra_ip_location *location);
ostra_str_ref ostra_ip_location_state(const ostra_ip_location *location);
ostra_str_ref ostra_ip_location_city(const ostra_ip_location *location);
void ostra_ip_location_free(ostra_ip_location *location);

/* ---- Rules folder: diagnosis and repair ------------------------------------- */

/* Engine-allocated UTF-8 bytes inside a rules record; ptr == NULL means "no
 * value". Freed with the record that holds them. */
typedef struct slice_boxed_uint8 {
    uint8_t *ptr;
    size_t len;
} slice_boxed_uint8;

/* An optional number: `present` false means none (`value` is then 0).
 * Lines and columns count from 1. */
typedef struct Tuple2_bool_size {
    bool present;
    size_t value;
} Tuple2_bool_size;

/* subject: 0 the rules folder, 1 its state.toml, 2 the active profile,
 * 3 the active profile's state.toml. */
typedef struct ostra_rules_diagnostic_environment_issue {
    uint32_t subject;
    slice_boxed_uint8 path;
    Tuple2_bool_size line;
    Tuple2_bool_size column;
    slice_boxed_uint8 message;
} ostra_rules_diagnostic_environment_issue;

/* subject: 0 a general file (`rule` is its stem: "certificates",
 * "decryption", "dns_override", "logging", "content_mapping"), 1 a rule
 * set's state.toml (`ruleset`), 2 a rule file (`ruleset` and `rule`). */
typedef struct ostra_rules_diagnostic_rule_issue {
    uint32_t subject;
    slice_boxed_uint8 path;
    slice_boxed_uint8 ruleset;
    slice_boxed_uint8 rule;
    Tuple2_bool_size line;
    Tuple2_bool_size column;
    slice_boxed_uint8 message;
} ostra_rules_diagnostic_rule_issue;

typedef struct Vec_ostra_rules_diagnostic_rule_issue {
    ostra_rules_diagnostic_rule_issue *ptr;
    size_t len;
    size_t cap;
} Vec_ostra_rules_diagnostic_rule_issue;

typedef struct ostra_rules_diagnostics {
    bool ok;                                             /* no issue of any kind */
    slice_boxed_uint8 active_profile;                    /* the profile in use */
    ostra_rules_diagnostic_environment_issue *env_issue; /* NULL: none */
    Vec_ostra_rules_diagnostic_rule_issue rule_issues;   /* in the order rules apply */
} ostra_rules_diagnostics;

/* Reads the rules folder at `root` (a plain file-system path): the first
 * problem of the folder, its state file, the active profile and its state
 * file, then the problems of every general file, rule-set state file and
 * rule file that takes part. Blocking; any thread. Never NULL but when
 * memory runs out. Owned: free with ostra_rules_diagnostics_free. */
ostra_rules_diagnostics *ostra_rules_diagnose_active_profile(const char *root);
void ostra_rules_diagnostics_free(ostra_rules_diagnostics *diagnostics);
/* Only the first problem of the folder itself; NULL when there is none.
 * Owned: free with ostra_rules_diagnostic_environment_issue_free. */
ostra_rules_diagnostic_environment_issue *ostra_rules_diagnose_environment_issue(const char *root);
void ostra_rules_diagnostic_environment_issue_free(ostra_rules_diagnostic_environment_issue *issue);

typedef struct ostra_rules_repair_result {
    bool changed;
} ostra_rules_repair_result;
/* scope 0 (environment): creates a missing folder or a "Default" profile,
 * names an existing profile as active, replaces state files that cannot be
 * read (the old file is kept as "state.toml.broken"). scope 1 (scaffold):
 * creates only what is missing and changes no existing file. Other scopes
 * are refused. Rule files are never changed. */
ostra_rules_repair_result ostra_rules_repair_filesystem(const char *root, uint32_t scope, ostra_error **err);

/* The default text of a new profile's file: which 0 "certificates.toml",
 * 1 "decryption.toml", 2 "dns_override.toml", 3 "logging.toml",
 * 4 "content_mapping.toml", 5 the rule template ("Welcome.toml" and every
 * new rule). UTF-8. Borrowed: static, valid for the process's life; ptr ==
 * NULL for any other `which`. Any thread. */
ostra_str_ref ostra_rules_default_text(uint32_t which);

/* ---- Random colours ---------------------------------------------------------- */

/* hue: 0 any, 1 monochrome, 2 red, 3 orange, 4 yellow, 5 green, 6 blue,
 * 7 purple, 8 pink. luminosity: 0 any, 1 random, 2 bright, 3 light, 4 dark.
 * Other values read as 0. alpha: 0-1 (clamped; NaN reads as 1). */
typedef struct ostra_random_color_config {
    uint32_t hue;
    uint32_t luminosity;
    float alpha;
} ostra_random_color_config;
typedef struct ostra_hsl_color {
    uint32_t hue;        /* 0-359 */
    uint32_t saturation; /* 0-100 */
    uint32_t lightness;  /* 0-100 */
} ostra_hsl_color;
typedef struct ostra_rgb_color {
    uint8_t red, green, blue;
} ostra_rgb_color;
typedef struct ostra_rgba_color {
    uint8_t red, green, blue, alpha;
} ostra_rgba_color;
typedef struct ostra_random_color ostra_random_color;
/* Owned: free with ostra_random_color_free. */
ostra_random_color *ostra_random_color_new(ostra_random_color_config config);
/* The same sequence for the same seed and configurations: for tests. */
ostra_random_color *ostra_random_color_new_seeded(ostra_random_color_config config, uint64_t seed);
void ostra_random_color_free(ostra_random_color *generator);
ostra_random_color_config ostra_random_color_get_config(const ostra_random_color *generator);
void ostra_random_color_set_config(ostra_random_color *generator, ostra_random_color_config config);
/* Each draws the next colour. Hex: "#rrggbb", "#rrggbbaa" when alpha < 1.
 * Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_random_color_to_hex(ostra_random_color *generator);
ostra_hsl_color ostra_random_color_to_hsl(ostra_random_color *generator);
ostra_rgb_color ostra_random_color_to_rgb(ostra_random_color *generator);
ostra_rgba_color ostra_random_color_to_rgba(ostra_random_color *generator);

/* ---- Flows ----------------------------------------------------------------- */

void ostra_flow_free(ostra_flow *flow);
/* Moves the handle into `room` and frees its block (NULL: a handle that
 * stands for none); answers the handle that now lives in `room`, valid while
 * the room is and used as any other. End it with ostra_flow_end_in_room,
 * never ostra_flow_free. */
ostra_flow *ostra_flow_move_into(ostra_flow *flow, ostra_handle_room *room);
void ostra_flow_end_in_room(ostra_flow *flow);
/* A second handle on the same flow. Owned: free with ostra_flow_free. */
ostra_flow *ostra_flow_clone(const ostra_flow *flow);
ostra_uuid ostra_flow_get_id(const ostra_flow *flow);
/* The flow's messages; NULL when it has none (yet). Owned: free with
 * ostra_message_free. */
ostra_message *ostra_flow_get_request_message(const ostra_flow *flow);
ostra_message *ostra_flow_get_response_message(const ostra_flow *flow);

typedef struct ostra_flow_number {
    bool present;
    int64_t value;
} ostra_flow_number;
ostra_flow_number ostra_flow_get_number(const ostra_flow *flow);
void ostra_flow_set_number(ostra_flow *flow, int64_t number);

/* The HTTP call that produced the flow, if one did. */
typedef struct ostra_flow_call_id {
    bool present;
    ostra_uuid id;
} ostra_flow_call_id;
ostra_flow_call_id ostra_flow_get_call_id(const ostra_flow *flow);

bool ostra_flow_is_starred(const ostra_flow *flow);
void ostra_flow_set_starred(ostra_flow *flow, bool starred);

/* Bytes that may be absent. When present and start != NULL, release with
 * ostra_bytes_free. */
typedef struct ostra_optional_bytes {
    bool present;
    Bytes bytes;
} ostra_optional_bytes;
/* The user's notes (UTF-8). */
ostra_optional_bytes ostra_flow_get_notes(const ostra_flow *flow);
/* Why the exchange failed (UTF-8), absent when it did not. */
ostra_optional_bytes ostra_flow_get_error(const ostra_flow *flow);
bool ostra_flow_is_rules_modified(const ostra_flow *flow);
/* The Alt-Svc value the server sent (the proxy removes it). Owned: free with
 * ostra_boxed_str_free; ptr == NULL when there was none. */
ostra_boxed_str ostra_flow_get_original_alt_svc(const ostra_flow *flow);
/* The request asked for an upgrade (WebSocket and the like) or a tunnel
 * (CONNECT that is relayed, not decrypted): the flow ends with a tunnel end. */
bool ostra_flow_is_upgrade_requested(const ostra_flow *flow);
/* The TLS version towards the server: 2 TLS 1.2, 3 TLS 1.3, 0 none. */
uint32_t ostra_flow_get_server_tls_version(const ostra_flow *flow);

/* Flows read from an archive or HAR file: `len` flow handles from `ptr`.
 * The vector owns them; take each with ostra_flow_clone, then release the
 * vector once with ostra_archive_imported_flow_vec_free. */
typedef struct ostra_imported_flow_vec {
    ostra_flow **ptr;
    size_t len;
    size_t cap;
} ostra_imported_flow_vec;
void ostra_archive_imported_flow_vec_free(ostra_imported_flow_vec *vec);

/* ---- Session archives ------------------------------------------------------ */

/* Writes `count` flows, in order, to the archive file `path` (UTF-8,
 * NUL-terminated), replacing it only once the new file is complete: on
 * failure an existing file is left as it was. With `limit_present`, bodies
 * of more than `limit` recorded bytes are left out (read back as cut). */
bool ostra_archive_export_file(const char *path, ostra_flow *const *flows, size_t count, bool limit_present,
                               uint64_t limit, ostra_error **err);
/* The flows of an archive file, in their stored order; an empty vector and
 * the error slot set when the file cannot be read. */
ostra_imported_flow_vec ostra_archive_import_file(const char *path, ostra_error **err);
/* The flows as CSV text: a header row, then one row per flow (RFC 4180,
 * CRLF line ends, UTF-8). Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_flows_export_csv(ostra_flow *const *flows, size_t count, ostra_error **err);

/* ---- HAR files -------------------------------------------------------------- */

/* Writes `count` flows, in order, as a HAR 1.2 file at `path` (UTF-8,
 * NUL-terminated), replacing it only once the new file is complete. With
 * `limit_present`, bodies of more than `limit` content-decoded bytes are
 * left out (their sizes kept). */
bool ostra_har_export_file(const char *path, ostra_flow *const *flows, size_t count, bool limit_present, uint64_t limit,
                           ostra_error **err);
/* The flows of a HAR file, in entry order, each complete; an empty vector
 * and the error slot set (naming what is wrong) when the file cannot be read.
 * Release with ostra_archive_imported_flow_vec_free. */
ostra_imported_flow_vec ostra_har_import_file(const char *path, ostra_error **err);

/* ---- Files of flows by what they hold -------------------------------------- */

#define OSTRA_FLOW_FILE_OTHER 0u
#define OSTRA_FLOW_FILE_ARCHIVE 1u
#define OSTRA_FLOW_FILE_HAR 2u

/* What the file at `path` (UTF-8, NUL-terminated) holds, told by its first
 * bytes whatever its name: OSTRA_FLOW_FILE_ARCHIVE a session archive
 * (SQLite's header with Vardun's application id), OSTRA_FLOW_FILE_HAR a HAR
 * file (a JSON object whose first member is "log"), OSTRA_FLOW_FILE_OTHER
 * anything else (also what is no regular file). The error slot is set when
 * the file cannot be read (missing, a folder, no permission). Any thread,
 * several at once; it reads at most the file's first bytes, but blocks on
 * a slow disk or network share: keep it off the main thread where that
 * matters. */
uint8_t ostra_flow_file_kind(const char *path, ostra_error **err);

/* Times: nanoseconds since 1970-01-01 00:00 UTC; the response time is 0
 * until a response head arrived. Durations: nanoseconds, growing until the
 * part they measure ends. */
uint64_t ostra_flow_get_request_time(const ostra_flow *flow);
uint64_t ostra_flow_get_response_time(const ostra_flow *flow);
/* From the request's start to the end of the response (or of the tunnel). */
int64_t ostra_flow_get_duration(const ostra_flow *flow);
/* From the request's start to the end of the response. */
int64_t ostra_flow_get_transaction_duration(const ostra_flow *flow);
/* From the request's start to its last byte. */
int64_t ostra_flow_get_request_duration(const ostra_flow *flow);
/* From the response head to the response's last byte. */
int64_t ostra_flow_get_response_duration(const ostra_flow *flow);

/* Bytes on the wire (heads and bodies as transferred; a tunnel's relayed
 * bytes included): both ways, client to server, server to client. */
int64_t ostra_flow_get_total_transferred_size(const ostra_flow *flow);
int64_t ostra_flow_get_upload_transferred_size(const ostra_flow *flow);
int64_t ostra_flow_get_download_transferred_size(const ostra_flow *flow);
/* The content-decoded body size, 0 when the body was not content-encoded. */
int64_t ostra_flow_get_request_decompressed_size(const ostra_flow *flow);
int64_t ostra_flow_get_response_decompressed_size(const ostra_flow *flow);

/* 0 a process on this machine, 1 a remote client. */
uint32_t ostra_flow_get_client_type(const ostra_flow *flow);

/* Process property kinds: 0 process id, 1 process name, 2 executable path,
 * 3 root process id, 4 root process name, 5 root executable path. Ids are
 * in `number` (-1 when unknown), texts in ptr/len (UTF-8, no terminator;
 * NULL when unknown). Release every record with ostra_process_property_free. */
typedef struct ostra_process_property {
    int32_t number;
    const uint8_t *ptr;
    size_t len;
} ostra_process_property;
ostra_process_property ostra_flow_get_process_info(const ostra_flow *flow, uint32_t kind);
void ostra_process_property_free(ostra_process_property *property);

/* "ip:port" ("[ip]:port" for IPv6) and the IP of the client. Owned: free
 * with ostra_boxed_str_free. */
ostra_boxed_str ostra_flow_get_source_addr(const ostra_flow *flow);
ostra_boxed_str ostra_flow_get_source_ip(const ostra_flow *flow);
/* The client's type and texts in one call, borrowed: valid while the flow
 * lives, no copy made (the per-kind calls above copy each). A text that is
 * unknown has ptr NULL; process texts are UTF-8 as the system gave them. */
typedef struct ostra_client_texts {
    bool is_local;
    ostra_str_ref source_ip;
    ostra_str_ref process_name;
    ostra_str_ref process_path;
    ostra_str_ref root_process_name;
    ostra_str_ref root_process_path;
} ostra_client_texts;
ostra_client_texts ostra_flow_get_client_texts(const ostra_flow *flow);
/* The same of the server, once connected. Owned: free with
 * ostra_boxed_str_free; ptr == NULL before. */
ostra_boxed_str ostra_flow_get_destination_addr(const ostra_flow *flow);
ostra_boxed_str ostra_flow_get_destination_ip(const ostra_flow *flow);

/* ---- HTTP calls ------------------------------------------------------------ */

/* A request of the application's own, built step by step and sent once.
 * Texts are UTF-8 with a byte count, copied. */
typedef struct ostra_http_call ostra_http_call;

/* Owned: free with ostra_http_call_free (a sent call goes on). */
ostra_http_call *ostra_http_call_new(void);
void ostra_http_call_free(ostra_http_call *call);
void ostra_http_call_set_method(ostra_http_call *call, const uint8_t *method, size_t len);
void ostra_http_call_set_url(ostra_http_call *call, const uint8_t *url, size_t len);
void ostra_http_call_add_url_param(ostra_http_call *call, const uint8_t *name, size_t name_len, const uint8_t *value,
                                   size_t value_len);
void ostra_http_call_add_header(ostra_http_call *call, const uint8_t *name, size_t name_len, const uint8_t *value,
                                size_t value_len);
void ostra_http_call_add_form_field(ostra_http_call *call, const uint8_t *name, size_t name_len, const uint8_t *value,
                                    size_t value_len);
/* Text sent as the body; the resource type (OSTRA_RESOURCE_TYPE_) gives the
 * Content-Type when no header sets one. */
void ostra_http_call_set_text_payload(ostra_http_call *call, const uint8_t *text, size_t len, uint32_t resource_type);
/* A file (path) whose contents are the body, read when the call is sent. */
void ostra_http_call_set_file_payload(ostra_http_call *call, const uint8_t *path, size_t len);
/* Takes the record over (the call releases it). */
void ostra_http_call_set_binary_payload(ostra_http_call *call, const Bytes *bytes);
/* Sends "User-Agent: Vardun/<version>" unless a header sets one. */
void ostra_http_call_add_default_user_agent(ostra_http_call *call, bool enabled);
void ostra_http_call_set_follow_redirects(ostra_http_call *call, bool enabled);
/* Whether the servers' certificates are checked (the default); off, any
 * certificate is taken and no TLS session is kept or offered. */
void ostra_http_call_set_validate_tls(ostra_http_call *call, bool enabled);
/* 0: no time limit. */
void ostra_http_call_set_timeout_secs(ostra_http_call *call, uint64_t seconds);
/* 0 HTTP/1.0, 1 HTTP/1.1, 2 HTTP/2. */
void ostra_http_call_set_version(ostra_http_call *call, uint32_t version);
/* Sends the call and answers its id; the outcome arrives through the HTTP
 * call callbacks. Fails, sending nothing, for a missing or malformed method
 * or URL, a header with CR, LF or NUL, a version this engine cannot speak,
 * an unreadable file, or a call sent before. */
ostra_uuid ostra_http_call_send(ostra_http_call *call, ostra_error **err);
/* Ends a sent call; its failure callback reports the cancellation. */
void ostra_http_call_cancel(ostra_uuid call_id);

/* A copy of the bytes as an engine buffer. Owned: release with
 * ostra_bytes_free, or hand it to a function that takes it over. */
Bytes ostra_bytes_from_data(const uint8_t *data, size_t len);

/* ---- WebSocket messages -------------------------------------------------- */

/* The messages of a WebSocket connection the proxy relayed, kept by the flow
 * of its upgrade request: each data message (fragments joined,
 * permessage-deflate undone) and each control frame, in the order they
 * completed. Types: 0 text, 1 binary, 2 ping, 3 pong, 4 close. Directions:
 * 0 inbound (server to client), 1 outbound (client to server). */

/* One message of a polled batch (64 bytes). `data` shares the recorded
 * payload (up to the body record limit); `time`: milliseconds since
 * 1970-01-01 00:00 UTC when it completed, meaningful when time_present. */
typedef struct ostra_websocket_message_view {
    Bytes data;
    uint32_t type;
    uint32_t direction;
    bool time_present;
    uint64_t time;
} ostra_websocket_message_view;

/* A batch: `len` views from `ptr` (non-null, also when empty). The batch
 * owns the views' data: free with ostra_websocket_message_views_free. */
typedef struct ostra_websocket_message_view_vec {
    ostra_websocket_message_view *ptr;
    size_t len;
    size_t cap;
} ostra_websocket_message_view_vec;

/* One reader's place in a flow's messages. Messages recorded after the
 * handle was made are seen too. NULL for a NULL flow.
 * Owned: free with ostra_websocket_messages_free. */
typedef struct ostra_websocket_messages ostra_websocket_messages;
ostra_websocket_messages *ostra_flow_get_websocket_messages(const ostra_flow *flow);
/* Every message from `start_index` (counted from this handle's last clear;
 * below 0 reads as 0) that the flow holds now. Messages another handle's
 * clear dropped are passed over: a caller that adds up what it received
 * asks for the next message, seen once. */
ostra_websocket_message_view_vec ostra_websocket_messages_poll(const ostra_websocket_messages *messages,
                                                               int64_t start_index);
/* As ostra_websocket_messages_poll, but at most `max_count` messages (0:
 * none): a reader catching up with a long conversation takes it in slices,
 * each copied under the log's lock only as far as it goes. */
ostra_websocket_message_view_vec ostra_websocket_messages_poll_limited(const ostra_websocket_messages *messages,
                                                                       int64_t start_index, size_t max_count);
void ostra_websocket_message_views_free(ostra_websocket_message_view_vec *views);
/* Drops every message the flow holds now, for every handle, later ones,
 * archives and exports too (their memory is freed once no batch shares a
 * payload); this handle counts from 0 with the next message. The flow's
 * statistics still count them. */
void ostra_websocket_messages_clear(ostra_websocket_messages *messages);
void ostra_websocket_messages_free(ostra_websocket_messages *messages);

/* One line for a list: text as UTF-8 (ill-formed bytes as U+FFFD) with runs
 * of white space as one space, cut after 256 characters with "…";
 * binary as "Binary (N bytes): " and the first 16 bytes in hex ("…" after
 * when there are more); "Ping", "Pong", "Close" or "Close (code)".
 * Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_websocket_message_preview(uint32_t type, const uint8_t *data, size_t len);
/* 1 JSON (an object or array), 2 XML (well-formed markup), 0 neither. */
uint32_t ostra_websocket_message_text_format_detect(const uint8_t *data, size_t len);
/* The text pretty-printed as `format` (1 JSON, 2 XML); fails when it does
 * not parse or the format is unknown. Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_websocket_message_text_pretty_print(const uint8_t *data, size_t len, uint32_t format,
                                                          ostra_formatting_options options, ostra_error **err);

/* Counts of a WebSocket flow (56 bytes, by value). `origin`: the handshake
 * request's Origin (UTF-8, NUL-terminated), NULL when it had none.
 * `duration`: nanoseconds from the request's start to the connection's end
 * (growing while it is open); -1 when the flow is not a WebSocket.
 * Release with ostra_websocket_statistics_free. */
typedef struct ostra_websocket_statistics {
    const char *origin;
    size_t origin_len;
    int64_t inbound_messages;
    int64_t outbound_messages;
    int64_t inbound_control_frames;
    int64_t outbound_control_frames;
    int64_t duration;
} ostra_websocket_statistics;
ostra_websocket_statistics ostra_flow_get_websocket_statistics(const ostra_flow *flow);
void ostra_websocket_statistics_free(ostra_websocket_statistics *statistics);

/* ---- cURL commands ---------------------------------------------------- */

/* Parses a curl command line (NUL-terminated UTF-8, shell quoting as bash
 * reads it) into the JSON document the application decodes. Fails, naming
 * the option, for what the document cannot hold: an unknown option, --next,
 * -K, several URLs, URL globbing, shell expansions. Owned: free with
 * ostra_boxed_str_free. */
ostra_boxed_str ostra_curl_command_to_json(const char *command, ostra_error **err);

/* line_mode: 0 one line, 1 one option per line ("\" line breaks). */
typedef struct ostra_curl_command_render_options {
    uint32_t line_mode;
    bool include_http_version;
} ostra_curl_command_render_options;

/* One line, no HTTP version option. */
ostra_curl_command_render_options ostra_curl_command_render_options_default(void);

/* The request as a curl command for bash that sends it again: method, URL,
 * headers (not the framing ones), the body as recorded. Fails for a request
 * without a full http(s) URL and for a body not recorded whole. Owned: free
 * with ostra_boxed_str_free. */
ostra_boxed_str ostra_request_to_curl_command(const ostra_message *request, ostra_curl_command_render_options options,
                                              ostra_error **err);

/* ---- Quick query ------------------------------------------------------ */

/* The search bar's query language (docs/query-language.md). Every text
 * parses: what cannot be read is an invalid expression (kind 1), never a
 * failure. Ranges are byte offsets into the parsed text, end exclusive.
 *
 * kind:                1 invalid, 2 text, 3 pair, 4 size, 5 numeric,
 *                      6 ordinal (flow numbers), 7 command.
 * field:               1 url, 2 host, 3 path, 4 query, 5 header,
 *                      6 request-header, 7 response-header, 8 request-body,
 *                      9 response-body, 10 status, 11 mime-type,
 *                      12 remote-ip, 13 notes, 14 size, 15 upload,
 *                      16 download.
 * pattern_operator:    1 wildcard equals, 2 wildcard contains, 3 direct
 *                      equals, 4 direct contains.
 * comparison_operator: 1 =, 2 >, 3 >=, 4 <, 5 <=.
 * command:             1 help.
 *
 * Every pointer in a record borrows from the parse result: valid until
 * ostra_quick_query_free. Texts are UTF-8 without a terminator. */
typedef struct ostra_quick_query ostra_quick_query;

/* The values above by name, one enumeration per member: kind, field,
 * pattern_operator, comparison_operator, command. */
enum {
    OSTRA_QUICK_QUERY_KIND_INVALID = 1,
    OSTRA_QUICK_QUERY_KIND_TEXT = 2,
    OSTRA_QUICK_QUERY_KIND_PAIR = 3,
    OSTRA_QUICK_QUERY_KIND_SIZE = 4,
    OSTRA_QUICK_QUERY_KIND_NUMERIC = 5,
    OSTRA_QUICK_QUERY_KIND_ORDINAL = 6,
    OSTRA_QUICK_QUERY_KIND_COMMAND = 7
};

enum {
    OSTRA_QUICK_QUERY_FIELD_URL = 1,
    OSTRA_QUICK_QUERY_FIELD_HOST = 2,
    OSTRA_QUICK_QUERY_FIELD_PATH = 3,
    OSTRA_QUICK_QUERY_FIELD_QUERY = 4,
    OSTRA_QUICK_QUERY_FIELD_HEADER = 5,
    OSTRA_QUICK_QUERY_FIELD_REQUEST_HEADER = 6,
    OSTRA_QUICK_QUERY_FIELD_RESPONSE_HEADER = 7,
    OSTRA_QUICK_QUERY_FIELD_REQUEST_BODY = 8,
    OSTRA_QUICK_QUERY_FIELD_RESPONSE_BODY = 9,
    OSTRA_QUICK_QUERY_FIELD_STATUS = 10,
    OSTRA_QUICK_QUERY_FIELD_MIME_TYPE = 11,
    OSTRA_QUICK_QUERY_FIELD_REMOTE_IP = 12,
    OSTRA_QUICK_QUERY_FIELD_NOTES = 13,
    OSTRA_QUICK_QUERY_FIELD_SIZE = 14,
    OSTRA_QUICK_QUERY_FIELD_UPLOAD = 15,
    OSTRA_QUICK_QUERY_FIELD_DOWNLOAD = 16
};

enum {
    OSTRA_QUICK_QUERY_PATTERN_WILDCARD_EQUALS = 1,
    OSTRA_QUICK_QUERY_PATTERN_WILDCARD_CONTAINS = 2,
    OSTRA_QUICK_QUERY_PATTERN_DIRECT_EQUALS = 3,
    OSTRA_QUICK_QUERY_PATTERN_DIRECT_CONTAINS = 4
};

enum {
    OSTRA_QUICK_QUERY_COMPARISON_EQUAL_TO = 1,
    OSTRA_QUICK_QUERY_COMPARISON_GREATER_THAN = 2,
    OSTRA_QUICK_QUERY_COMPARISON_GREATER_THAN_OR_EQUAL_TO = 3,
    OSTRA_QUICK_QUERY_COMPARISON_LESS_THAN = 4,
    OSTRA_QUICK_QUERY_COMPARISON_LESS_THAN_OR_EQUAL_TO = 5
};

enum { OSTRA_QUICK_QUERY_COMMAND_HELP = 1 };

typedef struct ostra_quick_query_expression_header {
    uint32_t kind;
    int64_t source_start;
    int64_t source_end;
    bool prefix_present; /* the "#name" that the search bar emphasises */
    int64_t prefix_start;
    int64_t prefix_end;
} ostra_quick_query_expression_header;

/* `regex` compiles with the engine's default configuration (the search
 * adds case-insensitivity, and dot-matches-new-line for bodies and notes),
 * but for a direct pattern (no wildcards), which is found as `text` (an
 * ostra_literal), of any length: its escaped `regex` may be too large to
 * compile. `text` is empty for a wildcard pattern. */
typedef struct ostra_quick_query_pattern {
    const uint8_t *source; /* as written, quotes and escapes included */
    size_t source_len;
    const uint8_t *regex;
    size_t regex_len;
    const uint8_t *text; /* quotes removed and escapes resolved */
    size_t text_len;
    uint32_t pattern_operator;
} ostra_quick_query_pattern;

typedef struct ostra_quick_query_invalid_expression {
    ostra_quick_query_expression_header header;
} ostra_quick_query_invalid_expression;

typedef struct ostra_quick_query_text_expression {
    ostra_quick_query_expression_header header;
    uint32_t field;
    ostra_quick_query_pattern pattern;
} ostra_quick_query_text_expression;

typedef struct ostra_quick_query_pair_expression {
    ostra_quick_query_expression_header header;
    uint32_t field;
    ostra_quick_query_pattern key_pattern;
    ostra_quick_query_pattern value_pattern;
} ostra_quick_query_pair_expression;

typedef struct ostra_quick_query_size_expression {
    ostra_quick_query_expression_header header;
    uint32_t field;
    uint32_t comparison_operator;
    uint64_t bytes;
} ostra_quick_query_size_expression;

/* `values`: `values_len` numbers (NULL when none). With an operator other
 * than `=` there is exactly one. */
typedef struct ostra_quick_query_ordinal_expression {
    ostra_quick_query_expression_header header;
    uint32_t comparison_operator;
    const uint64_t *values;
    size_t values_len;
} ostra_quick_query_ordinal_expression;

typedef struct ostra_quick_query_numeric_expression {
    ostra_quick_query_expression_header header;
    uint32_t field;
    uint32_t comparison_operator;
    const uint64_t *values;
    size_t values_len;
} ostra_quick_query_numeric_expression;

typedef struct ostra_quick_query_command_expression {
    ostra_quick_query_expression_header header;
    uint32_t command;
} ostra_quick_query_command_expression;

/* Never NULL for a valid call (NULL text with len 0 is the empty text).
 * Owned: free with ostra_quick_query_free. */
ostra_quick_query *ostra_quick_query_parse(const uint8_t *text, size_t len);
void ostra_quick_query_free(ostra_quick_query *query);
/* 0 for NULL. */
int64_t ostra_quick_query_get_expression_count(const ostra_quick_query *query);
/* 1 (invalid) for an index out of range. */
uint32_t ostra_quick_query_get_expression_kind(const ostra_quick_query *query, int64_t index);
/* The header of any expression. Each other getter answers its record when
 * the expression is of its kind; otherwise (or out of range) a record of
 * kind 1 whose other values are 0 and pointers NULL. */
ostra_quick_query_invalid_expression ostra_quick_query_get_invalid_expression(const ostra_quick_query *query,
                                                                              int64_t index);
ostra_quick_query_text_expression ostra_quick_query_get_text_expression(const ostra_quick_query *query, int64_t index);
ostra_quick_query_pair_expression ostra_quick_query_get_pair_expression(const ostra_quick_query *query, int64_t index);
ostra_quick_query_size_expression ostra_quick_query_get_size_expression(const ostra_quick_query *query, int64_t index);
ostra_quick_query_ordinal_expression ostra_quick_query_get_ordinal_expression(const ostra_quick_query *query,
                                                                              int64_t index);
ostra_quick_query_numeric_expression ostra_quick_query_get_numeric_expression(const ostra_quick_query *query,
                                                                              int64_t index);
ostra_quick_query_command_expression ostra_quick_query_get_command_expression(const ostra_quick_query *query,
                                                                              int64_t index);

/* A suggestion's kind and field_kind by name. */
enum { OSTRA_QUICK_QUERY_SUGGESTION_FIELD = 0, OSTRA_QUICK_QUERY_SUGGESTION_COMMAND = 1 };
enum {
    OSTRA_QUICK_QUERY_FIELD_FORM_TEXT = 1,
    OSTRA_QUICK_QUERY_FIELD_FORM_PAIR = 2,
    OSTRA_QUICK_QUERY_FIELD_FORM_SIZE = 3,
    OSTRA_QUICK_QUERY_FIELD_FORM_NUMERIC = 4
};

/* One completion of a "#" word. kind: 0 field (field_kind: 1 text, 2 pair,
 * 3 size, 4 numeric; field as above), 1 command (command as above). */
typedef struct ostra_quick_query_suggestion {
    uint32_t kind;
    uint32_t field_kind;
    uint32_t field;
    uint32_t command;
} ostra_quick_query_suggestion;

typedef struct ostra_quick_query_suggestion_vec {
    ostra_quick_query_suggestion *ptr; /* non-null, also when empty */
    size_t len;
    size_t cap;
} ostra_quick_query_suggestion_vec;

/* What may complete "#" followed by `text` (the letters typed after the
 * "#"), in the order to offer them. Owned: free with
 * ostra_quick_query_suggestions_free(&vec). */
ostra_quick_query_suggestion_vec ostra_quick_query_suggestions(const uint8_t *text, size_t len);
/* Frees and empties the record; a second call does nothing. */
void ostra_quick_query_suggestions_free(ostra_quick_query_suggestion_vec *suggestions);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* OSTRA_H */
