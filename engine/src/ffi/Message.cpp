#include "ffi/Boundary.h"
#include "ffi/FieldVector.h"
#include "http/Cookie.h"
#include "http/Message.h"
#include "ostra.h"
#include "url/UriHandle.h"

#include <new>

using ostra::guarded;
using ostra::http::Message;

namespace {

const Message* msg(const ostra_message* m)
{
    return m ? m->message.get() : nullptr;
}

ostra::ResourceType toType(uint32_t value)
{
    return ostra::resourceTypeFromEngineValue(value);
}

} // namespace

extern "C" {

void ostra_message_free(ostra_message* message)
{
    delete message;
}

static_assert(sizeof(ostra_message) <= sizeof(ostra_handle_room)
              && alignof(ostra_message) <= alignof(ostra_handle_room));

ostra_message* ostra_message_move_into(ostra_message* message, ostra_handle_room* room)
{
    if (!room)
        return nullptr;
    // None stays none: an empty handle, which every function reads as none.
    auto* placed = new (static_cast<void*>(room->words))
        ostra_message {message ? std::move(message->message) : nullptr};
    delete message;
    return placed;
}

void ostra_message_end_in_room(ostra_message* message)
{
    if (message)
        message->~ostra_message();
}

uint32_t ostra_message_get_version(const ostra_message* message)
{
    const auto* m = msg(message);
    return m ? static_cast<uint32_t>(m->version) : 1;
}

namespace {

ostra_header_field_vec fieldVector(const ostra_message* message, const ostra::http::HeaderList& headers)
{
    // The texts stay the message's; the vector keeps the message alive.
    auto* fields = ostra::allocateFields<ostra_header_field>(headers.size(), message->message);
    for (size_t i = 0; i < headers.size(); ++i) {
        fields[i] = ostra_header_field {
            reinterpret_cast<const uint8_t*>(headers[i].name.data()), headers[i].name.size(),
            reinterpret_cast<const uint8_t*>(headers[i].value.data()), headers[i].value.size()};
    }
    return ostra_header_field_vec {fields, headers.size(), headers.size()};
}

} // namespace

ostra_header_field_vec ostra_message_get_trailers(const ostra_message* message)
{
    const ostra_header_field_vec none {nullptr, 0, 0};
    if (!message)
        return none;
    return guarded(nullptr, none, [&] {
        static const ostra::http::HeaderList empty;
        const ostra::http::HeaderList* trailers = message->message->trailers();
        return fieldVector(message, trailers ? *trailers : empty);
    });
}

ostra_header_field_vec ostra_message_get_headers(const ostra_message* message)
{
    const ostra_header_field_vec none {nullptr, 0, 0};
    if (!message)
        return none;
    return guarded(nullptr, none, [&] {
        const auto& headers = message->message->headers;
        // The texts stay the message's; the vector keeps the message alive.
        auto* fields = ostra::allocateFields<ostra_header_field>(headers.size(), message->message);
        for (size_t i = 0; i < headers.size(); ++i) {
            fields[i] = ostra_header_field {
                reinterpret_cast<const uint8_t*>(headers[i].name.data()), headers[i].name.size(),
                reinterpret_cast<const uint8_t*>(headers[i].value.data()), headers[i].value.size()};
        }
        return ostra_header_field_vec {fields, headers.size(), headers.size()};
    });
}

bool ostra_message_any_header(const ostra_message* message, bool (*test)(const ostra_header_field*, void*),
                              void* context)
{
    if (!message || !test)
        return false;
    return guarded(nullptr, false, [&] {
        for (const auto& header : message->message->headers) {
            const ostra_header_field field {reinterpret_cast<const uint8_t*>(header.name.data()), header.name.size(),
                                            reinterpret_cast<const uint8_t*>(header.value.data()), header.value.size()};
            if (test(&field, context))
                return true;
        }
        return false;
    });
}

bool ostra_message_header_value_is_utf8(const ostra_message* message, size_t index)
{
    const auto* m = msg(message);
    if (!m || index >= m->headers.size())
        return false;
    return guarded(nullptr, false,
                   [&] { return ostra::http::headerValueReadsAsUtf8(m->headers[index].value, m->fileFacts(), index); });
}

bool ostra_message_trailer_value_is_utf8(const ostra_message* message, size_t index)
{
    const auto* m = msg(message);
    const ostra::http::HeaderList* trailers = m ? m->trailers() : nullptr;
    if (!trailers || index >= trailers->size())
        return false;
    return guarded(nullptr, false,
                   [&] { return ostra::http::headerValueReadsAsUtf8((*trailers)[index].value, nullptr, index); });
}

void ostra_header_fields_free(ostra_header_field_vec* vec)
{
    if (!vec)
        return;
    ostra::freeFields(vec->ptr);
    *vec = ostra_header_field_vec {nullptr, 0, 0};
}

ostra_cookie_vec ostra_message_get_cookies(const ostra_message* message)
{
    const ostra_cookie_vec none {nullptr, 0, 0};
    if (!message)
        return none;
    return guarded(nullptr, none, [&] {
        const Message& m = *message->message;
        std::vector<ostra::CookiePtr> cookies;
        if (m.kind == Message::Kind::request) {
            for (auto value : m.headerValues("Cookie"))
                ostra::parseRequestCookies(value, cookies);
        } else {
            for (auto value : m.headerValues("Set-Cookie")) {
                if (auto c = ostra::parseSetCookie(value, m.receivedAt()))
                    cookies.push_back(std::move(c));
            }
        }
        return ostra::makeCookieVec(std::move(cookies));
    });
}

ostra_boxed_str ostra_message_get_content_encoding(const ostra_message* message)
{
    const auto* m = msg(message);
    if (!m || m->body->contentEncoding().empty())
        return ostra::noString();
    return guarded(nullptr, ostra::noString(), [&] { return ostra::boxString(m->body->contentEncoding()); });
}

bool ostra_message_body_held_decoded(const ostra_message* message)
{
    const auto* m = msg(message);
    return m && guarded(nullptr, false, [&] { return m->bodyHeldDecoded(); });
}

bool ostra_message_body_left_out_by_file(const ostra_message* message)
{
    const auto* m = msg(message);
    return m && guarded(nullptr, false, [&] { return m->bodyLeftOutByFile(); });
}

bool ostra_message_body_partly_in_file(const ostra_message* message)
{
    const auto* m = msg(message);
    return m && guarded(nullptr, false, [&] { return m->bodyPartlyInFile(); });
}

ostra_mime* ostra_message_get_mime_type(const ostra_message* message)
{
    const auto* m = msg(message);
    if (!m || !m->mime)
        return nullptr;
    return guarded(nullptr, static_cast<ostra_mime*>(nullptr), [&] { return ostra::makeMimeHandle(*m->mime); });
}

uint32_t ostra_message_get_resource_type(const ostra_message* message)
{
    const auto* m = msg(message);
    if (!m)
        return 0;
    // The Content-Type's type alone (the detection's `detected`): fixed
    // with the head, it needs none of the body, which may live on disk.
    return guarded(nullptr, 0u, [&] {
        return static_cast<uint32_t>(m->mime ? ostra::resourceTypeForMime(*m->mime) : ostra::ResourceType::none);
    });
}

bool ostra_message_has_json_like_content(const ostra_message* message)
{
    const auto* m = msg(message);
    return m && guarded(nullptr, false, [&] { return m->hasJsonLikeContent(); });
}

uint32_t ostra_message_get_resource_type_user_override(const ostra_message* message)
{
    const auto* m = msg(message);
    return m ? m->userOverride.load() : 0;
}

void ostra_message_set_resource_type_user_override(ostra_message* message, uint32_t resource_type)
{
    if (message)
        message->message->userOverride.store(static_cast<uint8_t>(toType(resource_type)));
}

ostra_resource_type_resolution ostra_message_get_resource_type_resolution(const ostra_message* message)
{
    const ostra_resource_type_resolution none {false, 0, 0};
    const auto* m = msg(message);
    if (!m)
        return none;
    return guarded(nullptr, none, [&] {
        return ostra::resolveResourceType(toType(m->userOverride.load()), toType(m->contentMapping.load()),
                                          m->detection());
    });
}

ostra_msg_body* ostra_message_get_body(const ostra_message* message)
{
    if (!message)
        return nullptr;
    return guarded(nullptr, static_cast<ostra_msg_body*>(nullptr),
                   [&] { return new ostra_msg_body {message->message->body.share(message->message)}; });
}

ostra_boxed_str ostra_message_get_mime_derived_file_extension(const ostra_message* message)
{
    const auto* m = msg(message);
    if (!m)
        return ostra::noString();
    return guarded(nullptr, ostra::noString(), [&] {
        auto ext = m->mimeDerivedFileExtension();
        return ext ? ostra::boxString(*ext) : ostra::noString();
    });
}

ostra_str_ref ostra_request_get_method(const ostra_message* request)
{
    const auto* m = msg(request);
    if (!m)
        return ostra::noStrRef();
    return ostra::strRef(m->method);
}

ostra_uri* ostra_request_get_uri(const ostra_message* request)
{
    const auto* m = msg(request);
    if (!m || !m->uri)
        return nullptr;
    return guarded(nullptr, static_cast<ostra_uri*>(nullptr), [&] { return ostra::makeUriHandle(*m->uri); });
}

ostra_request_host_parts ostra_request_get_host_parts(const ostra_message* request)
{
    ostra_request_host_parts parts {};
    const auto* m = msg(request);
    if (!m || !m->uri)
        return parts;
    const ostra::Uri& uri = *m->uri;
    parts.has_uri = true;
    parts.scheme = ostra::strRef(uri.scheme());
    parts.host = ostra::strRef(uri.host());
    parts.host_port = ostra::strRef(uri.hostPort());
    parts.ip_address = ostra::strRef(uri.ipAddress());
    parts.registrable_domain = ostra::strRef(uri.registrableDomain());
    return parts;
}

ostra_request_uri_text ostra_request_get_uri_text(const ostra_message* request)
{
    ostra_request_uri_text text {};
    const auto* m = msg(request);
    if (!m || !m->uri)
        return text;
    text.has_uri = true;
    text.has_scheme = m->uri->scheme().has_value();
    text.text = ostra::strRef(m->uri->string());
    return text;
}

bool ostra_request_is_websocket_handshake(const ostra_message* request)
{
    const auto* m = msg(request);
    return m && m->isWebSocketHandshake();
}

uint16_t ostra_response_get_status_code(const ostra_message* response)
{
    const auto* m = msg(response);
    return m ? m->status : 0;
}

ostra_boxed_str ostra_response_get_status_text(const ostra_message* response)
{
    const auto* m = msg(response);
    if (!m || !m->reason())
        return ostra::noString();
    return guarded(nullptr, ostra::noString(), [&] { return ostra::boxString(*m->reason()); });
}

bool ostra_response_is_websocket_handshake(const ostra_message* response)
{
    const auto* m = msg(response);
    return m && m->isWebSocketHandshake();
}

} // extern "C"
