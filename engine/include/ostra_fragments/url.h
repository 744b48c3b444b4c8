/*
 * libOstraCore: request URIs and percent encoding.
 */
#ifndef OSTRA_FRAGMENT_URL_H
#define OSTRA_FRAGMENT_URL_H

#include "ostra.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Text that an engine object keeps (a URI's parts, a MIME type's fields, a
 * cookie's name): UTF-8, no terminator guaranteed; ptr == NULL means "no
 * value". Borrowed: valid while the object that answered it lives. */
typedef struct ostra_str_ref {
    const char *ptr;
    size_t len;
} ostra_str_ref;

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
ostra_uri *ostra_uri_from_request_target(const char *method, const uint8_t *target, size_t target_len,
                                         const char *host, const char *default_scheme);

/* The whole URL text, and the same without its query (and fragment).
 * Owned: free with ostra_boxed_str_free. Never "no value". */
ostra_boxed_str ostra_uri_string(const ostra_uri *uri);
ostra_boxed_str ostra_uri_string_no_query(const ostra_uri *uri);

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

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* OSTRA_FRAGMENT_URL_H */
