// C entry points of the cookie family.

#include "ffi/Boundary.h"
#include "http/Cookie.h"

extern "C" {

void ostra_cookie_vec_free(ostra_cookie_vec* vec)
{
    if (!vec)
        return;
    for (size_t i = 0; vec->ptr && i < vec->len; ++i)
        delete vec->ptr[i];
    delete[] vec->ptr;
    *vec = ostra_cookie_vec {nullptr, 0, 0};
}

ostra_cookie_vec ostra_cookie_vec_parse(const uint8_t* header, size_t header_len, bool set_cookie, int64_t received_at)
{
    return ostra::guarded(nullptr, ostra_cookie_vec {nullptr, 0, 0}, [&] {
        const std::string_view text = header ? std::string_view(reinterpret_cast<const char*>(header), header_len)
                                             : std::string_view();
        std::vector<ostra::CookiePtr> cookies;
        if (set_cookie) {
            auto cookie = ostra::parseSetCookie(text,
                                                received_at >= 0 ? std::optional<int64_t>(received_at) : std::nullopt);
            if (cookie)
                cookies.push_back(std::move(cookie));
        } else {
            ostra::parseRequestCookies(text, cookies);
        }
        return ostra::makeCookieVec(std::move(cookies));
    });
}

ostra_boxed_str ostra_cookie_string(const ostra_cookie* cookie)
{
    if (!cookie)
        return ostra::noString();
    return ostra::guarded(nullptr, ostra::noString(), [&] { return ostra::boxString(cookie->raw); });
}

ostra_str_ref ostra_cookie_name(const ostra_cookie* cookie)
{
    return cookie ? ostra::strRef(cookie->name) : ostra::noStrRef();
}

ostra_str_ref ostra_cookie_value(const ostra_cookie* cookie)
{
    return cookie ? ostra::strRef(cookie->value) : ostra::noStrRef();
}

ostra_str_ref ostra_cookie_domain(const ostra_cookie* cookie)
{
    return cookie ? ostra::strRef(cookie->domain) : ostra::noStrRef();
}

ostra_str_ref ostra_cookie_path(const ostra_cookie* cookie)
{
    return cookie ? ostra::strRef(cookie->path) : ostra::noStrRef();
}

ostra_cookie_expiration ostra_cookie_expires(const ostra_cookie* cookie)
{
    return cookie ? cookie->expires : ostra_cookie_expiration {OSTRA_COOKIE_EXPIRES_NONE, 0};
}

int64_t ostra_cookie_max_age(const ostra_cookie* cookie)
{
    return cookie ? cookie->maxAge : -1;
}

bool ostra_cookie_secure(const ostra_cookie* cookie)
{
    return cookie && cookie->secure;
}

bool ostra_cookie_http_only(const ostra_cookie* cookie)
{
    return cookie && cookie->httpOnly;
}

int32_t ostra_cookie_same_site(const ostra_cookie* cookie)
{
    return cookie ? cookie->sameSite : OSTRA_COOKIE_SAME_SITE_UNSPECIFIED;
}

} // extern "C"
