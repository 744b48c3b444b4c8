/*
 * libOstraCore: parsed JSON documents, walked lazily, queried with JSONPath.
 * Same conventions as ostra.h.
 *
 * A document keeps its source text: numbers come back exactly as written,
 * objects keep their members in document order, duplicate keys included.
 * Values are handles into the document; each handle keeps the document
 * alive, so handles may outlive the value they were taken from.
 */
#ifndef OSTRA_FRAGMENT_JSON_H
#define OSTRA_FRAGMENT_JSON_H

#include "ostra.h"
#include "ostra_fragments/format.h"
#include "ostra_fragments/text.h"

#ifdef __cplusplus
extern "C" {
#endif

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

/* ---- Text ------------------------------------------------------------- */

/* The value as compact JSON; strings and numbers as written in the source.
 * Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_json_to_string(const ostra_json_value *value);
/* The value pretty-printed: one member or element per line, empty
 * containers as {} and [], and an array of scalars on one line when it
 * fits the line width. Owned: free with ostra_boxed_str_free. */
ostra_boxed_str ostra_json_to_string_formatted(const ostra_json_value *value, ostra_formatting_options options);
/* The same text as a web string; NULL only for a NULL value.
 * Owned: free with ostra_web_string_free. */
ostra_web_string *ostra_json_to_web_string_formatted(const ostra_json_value *value,
                                                     ostra_formatting_options options);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* OSTRA_FRAGMENT_JSON_H */
