// The runtime's configuration and start.

#include "ffi/Boundary.h"
#include "http/Message.h"
#include "runtime/Runtime.h"

struct ostra_config {
    ostra::runtime::Settings settings;
};

namespace {

size_t effectiveRecordLimit(size_t bytes)
{
    if (bytes == 0)
        return 0;
    return std::max(bytes, ostra::http::MessageBody::kRecordLimitMinBytes);
}

} // namespace

extern "C" {

ostra_config* ostra_config_new(void)
{
    return ostra::guarded(nullptr, static_cast<ostra_config*>(nullptr), [] { return new ostra_config {}; });
}

void ostra_config_free(ostra_config* config)
{
    delete config;
}

void ostra_config_set_rt_thread_name(ostra_config* config, const char* name)
{
    ostra::guardedVoid(nullptr, [&] {
        if (config && name)
            config->settings.threadName = name;
    });
}

void ostra_config_set_rt_thread_stack_size(ostra_config* config, size_t bytes)
{
    if (config)
        config->settings.threadStackSize = bytes;
}

void ostra_config_set_log_subsystem(ostra_config* config, const char* subsystem)
{
    ostra::guardedVoid(nullptr, [&] {
        if (config && subsystem)
            config->settings.logSubsystem = subsystem;
    });
}

void ostra_config_set_rules_root(ostra_config* config, const char* path)
{
    ostra::guardedVoid(nullptr, [&] {
        if (config && path)
            config->settings.rulesRoot = path;
    });
}

void ostra_config_set_message_body_record_limit_bytes(ostra_config* config, size_t bytes)
{
    if (config)
        config->settings.recordLimit = effectiveRecordLimit(bytes);
}

void ostra_config_set_access_control_callbacks(ostra_config* config, ostra_access_control_request_callback on_request)
{
    if (config)
        config->settings.onAccessRequest = on_request;
}

void ostra_config_set_transfer_callbacks(ostra_config* config, const ostra_transfer_callbacks* callbacks)
{
    if (config && callbacks)
        config->settings.transfer = *callbacks;
}

void ostra_config_set_http_call_callbacks(ostra_config* config, ostra_http_call_success_callback on_success,
                                          ostra_http_call_failure_callback on_failure)
{
    if (config) {
        config->settings.onCallSuccess = on_success;
        config->settings.onCallFailure = on_failure;
    }
}

bool ostra_service_init(const ostra_config* config)
{
    return ostra::guarded(nullptr, false, [&] {
        if (!config)
            return false;
        return ostra::runtime::Runtime::start(config->settings);
    });
}

void ostra_service_shutdown(void)
{
    ostra::guardedVoid(nullptr, [] { ostra::runtime::Runtime::stopForExit(); });
}

void ostra_set_message_body_record_limit_bytes(size_t bytes)
{
    ostra::http::setBodyRecordLimit(effectiveRecordLimit(bytes));
}

} // extern "C"
