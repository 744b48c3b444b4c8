/*
 * libOstraCore: cookies of captured messages.
 */
#ifndef OSTRA_FRAGMENT_COOKIE_H
#define OSTRA_FRAGMENT_COOKIE_H

#include "ostra.h"
#include "ostra_fragments/url.h" /* ostra_str_ref */

#ifdef __cplusplus
extern "C" {
#endif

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
ostra_cookie_vec ostra_cookie_vec_parse(const uint8_t *header, size_t header_len, bool set_cookie,
                                        int64_t received_at);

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

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* OSTRA_FRAGMENT_COOKIE_H */
