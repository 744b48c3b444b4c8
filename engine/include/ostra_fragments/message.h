#ifndef OSTRA_FRAGMENT_MESSAGE_H
#define OSTRA_FRAGMENT_MESSAGE_H

#include "ostra.h"
#include "ostra_fragments/cookie.h"
#include "ostra_fragments/format.h"
#include "ostra_fragments/mime.h"
#include "ostra_fragments/url.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Messages ------------------------------------------------------------ */

/* One captured request or response. Its head never changes; its body may
 * still grow while it is read. */
typedef struct ostra_message ostra_message;
/* The body of one message. */
typedef struct ostra_msg_body ostra_msg_body;

void ostra_message_free(ostra_message *message);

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
void ostra_header_fields_free(ostra_header_field_vec *vec);

/* A request's Cookie pairs, or a response's Set-Cookie cookies with their
 * attributes. Owned: free with ostra_cookie_vec_free. */
ostra_cookie_vec ostra_message_get_cookies(const ostra_message *message);

/* The Content-Encoding header's value(s) joined by ", ". Owned: free with
 * ostra_boxed_str_free; ptr == NULL when there is none. */
ostra_boxed_str ostra_message_get_content_encoding(const ostra_message *message);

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
 * of that type. */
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

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* OSTRA_FRAGMENT_MESSAGE_H */
