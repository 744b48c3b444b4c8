// C entry points of the URI and percent-encoding families.

#include "ffi/Boundary.h"
#include "ostra.h"
#include "url/PercentEncoding.h"
#include "url/UriHandle.h"

#include <cstdlib>
#include <cstring>

namespace {

char* copyText(std::string_view text)
{
    return ostra::boxString(text).ptr;
}

template <class Vec>
void freePairArray(Vec* vec)
{
    if (!vec)
        return;
    delete[] vec->ptr;
    vec->ptr = nullptr;
    vec->len = 0;
    vec->cap = 0;
}

} // namespace

extern "C" {

void ostra_uri_free(ostra_uri* uri)
{
    delete uri;
}

ostra_uri* ostra_uri_parse(const uint8_t* text, size_t text_len, ostra_error** err)
{
    return ostra::guarded(err, static_cast<ostra_uri*>(nullptr), [&] {
        auto uri = ostra::Uri::parse(ostra::textOf(text, text_len));
        if (!uri)
            throw ostra::EngineFailure("invalid URL");
        return ostra::makeUriHandle(std::move(*uri));
    });
}

ostra_uri* ostra_uri_from_request_target(const char* method, const uint8_t* target, size_t target_len, const char* host,
                                         const char* default_scheme)
{
    return ostra::guarded(nullptr, static_cast<ostra_uri*>(nullptr), [&] {
        ostra::Uri::RequestContext context;
        context.method = method ? std::string_view(method) : std::string_view();
        if (host)
            context.host = std::string_view(host);
        context.scheme = default_scheme ? std::string_view(default_scheme) : std::string_view();
        return ostra::makeUriHandle(ostra::Uri::fromRequestTarget(ostra::textOf(target, target_len), context));
    });
}

ostra_boxed_str ostra_uri_string(const ostra_uri* uri)
{
    if (!uri)
        return ostra::noString();
    return ostra::guarded(nullptr, ostra::noString(), [&] { return ostra::boxString(uri->uri.string()); });
}

ostra_str_ref ostra_uri_string_ref(const ostra_uri* uri)
{
    return uri ? ostra::strRef(uri->uri.string()) : ostra::noStrRef();
}

ostra_boxed_str ostra_uri_string_no_query(const ostra_uri* uri)
{
    if (!uri)
        return ostra::noString();
    return ostra::guarded(nullptr, ostra::noString(), [&] { return ostra::boxString(uri->uri.stringWithoutQuery()); });
}

bool ostra_uri_has_scheme(const ostra_uri* uri)
{
    return uri && uri->uri.scheme().has_value();
}

ostra_str_ref ostra_uri_scheme(const ostra_uri* uri)
{
    return uri ? ostra::strRef(uri->uri.scheme()) : ostra::noStrRef();
}

ostra_str_ref ostra_uri_host(const ostra_uri* uri)
{
    return uri ? ostra::strRef(uri->uri.host()) : ostra::noStrRef();
}

bool ostra_uri_has_port(const ostra_uri* uri)
{
    return uri && uri->uri.port().has_value();
}

uint16_t ostra_uri_port(const ostra_uri* uri)
{
    return uri ? uri->uri.port().value_or(0) : 0;
}

ostra_str_ref ostra_uri_hostport(const ostra_uri* uri)
{
    return uri ? ostra::strRef(uri->uri.hostPort()) : ostra::noStrRef();
}

ostra_str_ref ostra_uri_path(const ostra_uri* uri)
{
    return uri ? ostra::strRef(uri->uri.path()) : ostra::noStrRef();
}

bool ostra_uri_has_query(const ostra_uri* uri)
{
    return uri && uri->uri.query().has_value();
}

ostra_str_ref ostra_uri_query(const ostra_uri* uri)
{
    return uri ? ostra::strRef(uri->uri.query()) : ostra::noStrRef();
}

ostra_str_ref ostra_uri_path_and_query(const ostra_uri* uri)
{
    return uri ? ostra::strRef(uri->uri.pathAndQuery()) : ostra::noStrRef();
}

ostra_str_ref ostra_uri_extension(const ostra_uri* uri)
{
    return uri ? ostra::strRef(uri->uri.extension()) : ostra::noStrRef();
}

ostra_boxed_str ostra_uri_filename(const ostra_uri* uri)
{
    if (!uri)
        return ostra::noString();
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        const auto name = uri->uri.filename();
        return name ? ostra::boxString(*name) : ostra::noString();
    });
}

void ostra_uri_query_pairs(const ostra_uri* uri, ostra_uri_query_pair_vec* out)
{
    if (!out)
        return;
    *out = ostra_uri_query_pair_vec {nullptr, 0, 0};
    if (!uri)
        return;
    ostra::guardedVoid(nullptr, [&] {
        const auto pairs = uri->uri.queryPairs();
        if (pairs.empty())
            return;
        ostra_uri_query_pair_vec vec {new ostra_uri_query_pair[pairs.size()](), pairs.size(), pairs.size()};
        try {
            for (size_t i = 0; i < pairs.size(); ++i) {
                vec.ptr[i].key = copyText(pairs[i].key);
                vec.ptr[i].key_len = pairs[i].key.size();
                vec.ptr[i].value = copyText(pairs[i].value);
                vec.ptr[i].value_len = pairs[i].value.size();
            }
        } catch (...) {
            ostra_uri_query_pair_vec_free(&vec);
            throw;
        }
        *out = vec;
    });
}

void ostra_uri_query_pair_vec_free(ostra_uri_query_pair_vec* vec)
{
    if (!vec)
        return;
    for (size_t i = 0; vec->ptr && i < vec->len; ++i) {
        std::free(const_cast<char*>(vec->ptr[i].key));
        std::free(const_cast<char*>(vec->ptr[i].value));
    }
    freePairArray(vec);
}

void ostra_uri_query_pairs_encoded(const ostra_uri* uri, ostra_uri_query_pair_ref_vec* out)
{
    if (!out)
        return;
    *out = ostra_uri_query_pair_ref_vec {nullptr, 0, 0};
    if (!uri)
        return;
    ostra::guardedVoid(nullptr, [&] {
        const auto pairs = uri->uri.encodedQueryPairs();
        if (pairs.empty())
            return;
        auto* elements = new ostra_uri_query_pair[pairs.size()];
        for (size_t i = 0; i < pairs.size(); ++i) {
            const auto key = ostra::strRef(pairs[i].key);
            const auto value = ostra::strRef(pairs[i].value);
            elements[i] = ostra_uri_query_pair {key.ptr, key.len, value.ptr, value.len};
        }
        *out = ostra_uri_query_pair_ref_vec {elements, pairs.size(), pairs.size()};
    });
}

void ostra_uri_query_pair_ref_vec_free(ostra_uri_query_pair_ref_vec* vec)
{
    freePairArray(vec);
}

bool ostra_uri_host_is_ip(const ostra_uri* uri)
{
    return uri && uri->uri.hostIsIP();
}

ostra_str_ref ostra_uri_ipaddr(const ostra_uri* uri)
{
    return uri ? ostra::strRef(uri->uri.ipAddress()) : ostra::noStrRef();
}

ostra_str_ref ostra_uri_etld_plus1(const ostra_uri* uri)
{
    return uri ? ostra::strRef(uri->uri.registrableDomain()) : ostra::noStrRef();
}

ostra_boxed_str ostra_percent_decode_for_url_query_part(const uint8_t* text, size_t text_len)
{
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        return ostra::boxString(ostra::percentDecodeQueryPart(ostra::textOf(text, text_len)));
    });
}

ostra_boxed_str ostra_percent_encode_for_url_query_part(const uint8_t* text, size_t text_len)
{
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        return ostra::boxString(ostra::percentEncodeQueryPart(ostra::textOf(text, text_len)));
    });
}

ostra_boxed_str ostra_percent_decode_for_form_urlencoded_part(const uint8_t* text, size_t text_len)
{
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        return ostra::boxString(ostra::percentDecodeFormPart(ostra::textOf(text, text_len)));
    });
}

ostra_boxed_str ostra_percent_encode_for_form_urlencoded_part(const uint8_t* text, size_t text_len)
{
    return ostra::guarded(nullptr, ostra::noString(), [&] {
        return ostra::boxString(ostra::percentEncodeFormPart(ostra::textOf(text, text_len)));
    });
}

ostra_boxed_str ostra_boxed_str_from_str(const uint8_t* text, size_t text_len)
{
    return ostra::guarded(nullptr, ostra::noString(), [&] { return ostra::boxString(ostra::textOf(text, text_len)); });
}

} // extern "C"
