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

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* OSTRA_H */
