/*
 * libOstraCore: media types and resource types.
 */
#ifndef OSTRA_FRAGMENT_MIME_H
#define OSTRA_FRAGMENT_MIME_H

#include "ostra.h"
#include "ostra_fragments/url.h" /* ostra_str_ref */

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* OSTRA_FRAGMENT_MIME_H */
