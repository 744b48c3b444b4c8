// The C entry points of HTTP calls: a builder that copies what it is given,
// and the send that hands a snapshot of it to the engine.

#include "call/CallSettings.h"
#include "call/HttpCall.h"
#include "ffi/Boundary.h"

#include <mutex>

struct ostra_http_call {
    std::mutex mutex;
    ostra::call::CallSettings settings;
    bool sent = false;
};

namespace {

std::string text(const uint8_t* bytes, size_t len)
{
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), len) : std::string();
}

template <class F>
void edit(ostra_http_call* call, F&& change)
{
    if (!call)
        return;
    ostra::guardedVoid(nullptr, [&] {
        std::lock_guard lock(call->mutex);
        change(call->settings);
    });
}

} // namespace

extern "C" {

ostra_http_call* ostra_http_call_new(void)
{
    return ostra::guarded(nullptr, static_cast<ostra_http_call*>(nullptr), [] { return new ostra_http_call; });
}

void ostra_http_call_free(ostra_http_call* call)
{
    delete call;
}

void ostra_http_call_set_method(ostra_http_call* call, const uint8_t* method, size_t len)
{
    edit(call, [&](auto& settings) { settings.method = text(method, len); });
}

void ostra_http_call_set_url(ostra_http_call* call, const uint8_t* url, size_t len)
{
    edit(call, [&](auto& settings) { settings.url = text(url, len); });
}

void ostra_http_call_add_url_param(ostra_http_call* call, const uint8_t* name, size_t name_len, const uint8_t* value,
                                   size_t value_len)
{
    edit(call, [&](auto& settings) { settings.urlParams.emplace_back(text(name, name_len), text(value, value_len)); });
}

void ostra_http_call_add_header(ostra_http_call* call, const uint8_t* name, size_t name_len, const uint8_t* value,
                                size_t value_len)
{
    edit(call, [&](auto& settings) { settings.headers.emplace_back(text(name, name_len), text(value, value_len)); });
}

void ostra_http_call_add_form_field(ostra_http_call* call, const uint8_t* name, size_t name_len, const uint8_t* value,
                                    size_t value_len)
{
    edit(call, [&](auto& settings) {
        auto* form = std::get_if<ostra::call::FormPayload>(&settings.payload);
        if (!form)
            form = &settings.payload.template emplace<ostra::call::FormPayload>();
        form->fields.emplace_back(text(name, name_len), text(value, value_len));
    });
}

void ostra_http_call_set_text_payload(ostra_http_call* call, const uint8_t* body, size_t len, uint32_t resource_type)
{
    edit(call, [&](auto& settings) { settings.payload = ostra::call::TextPayload {text(body, len), resource_type}; });
}

void ostra_http_call_set_file_payload(ostra_http_call* call, const uint8_t* path, size_t len)
{
    edit(call, [&](auto& settings) { settings.payload = ostra::call::FilePayload {text(path, len)}; });
}

void ostra_http_call_set_binary_payload(ostra_http_call* call, const Bytes* bytes)
{
    if (!bytes)
        return;
    // The record is ours from here on, whatever happens to it.
    std::shared_ptr<const ostra::call::OwnedBytes> owned;
    ostra::guardedVoid(nullptr, [&] { owned = std::make_shared<const ostra::call::OwnedBytes>(*bytes); });
    if (!owned) {
        ostra_bytes_free(bytes);
        return;
    }
    if (!bytes->start)
        return; // an empty record: no body
    edit(call, [&](auto& settings) { settings.payload = ostra::call::BinaryPayload {owned}; });
}

void ostra_http_call_add_default_user_agent(ostra_http_call* call, bool enabled)
{
    edit(call, [&](auto& settings) { settings.defaultUserAgent = enabled; });
}

void ostra_http_call_set_follow_redirects(ostra_http_call* call, bool enabled)
{
    edit(call, [&](auto& settings) { settings.followRedirects = enabled; });
}

void ostra_http_call_set_validate_tls(ostra_http_call* call, bool enabled)
{
    edit(call, [&](auto& settings) { settings.validateTls = enabled; });
}

void ostra_http_call_set_timeout_secs(ostra_http_call* call, uint64_t seconds)
{
    edit(call, [&](auto& settings) { settings.timeoutSeconds = seconds; });
}

void ostra_http_call_set_version(ostra_http_call* call, uint32_t version)
{
    edit(call, [&](auto& settings) { settings.version = version; });
}

ostra_uuid ostra_http_call_send(ostra_http_call* call, ostra_error** err)
{
    return ostra::guarded(err, ostra_uuid {}, [&] {
        if (!call)
            throw ostra::EngineFailure("no call to send");
        std::lock_guard lock(call->mutex);
        if (call->sent)
            throw ostra::EngineFailure("the call was sent already");
        const auto id = ostra::call::send(call->settings);
        call->sent = true;
        return ostra::flow::toFfi(id);
    });
}

void ostra_http_call_cancel(ostra_uuid call_id)
{
    ostra::guardedVoid(nullptr, [&] { ostra::call::cancel(ostra::flow::fromFfi(call_id)); });
}

Bytes ostra_bytes_from_data(const uint8_t* data, size_t len)
{
    if (!data && len > 0)
        return ostra::noBytes();
    return ostra::guarded(nullptr, ostra::noBytes(), [&] { return ostra::makeBytes(text(data, len)); });
}

} // extern "C"
