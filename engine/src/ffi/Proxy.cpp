// The listeners and the recording switch.

#include "ffi/Boundary.h"
#include "proxy/ProxyServer.h"
#include "runtime/Runtime.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

struct ostra_proxy_config {
    ostra::proxy::ListenerConfig config;
};

namespace {

// 0 is the default; a caller's "never" (a huge count) must not wrap into a
// deadline already past: beyond a year is a year.
ostra::proxy::Clock::duration timeOr(uint64_t milliseconds, ostra::proxy::Clock::duration fallback)
{
    constexpr uint64_t kYear = uint64_t {365} * 24 * 3600 * 1000;
    return milliseconds == 0 ? fallback : std::chrono::milliseconds(std::min(milliseconds, kYear));
}

} // namespace

extern "C" {

ostra_proxy_config* ostra_proxy_config_new(void)
{
    return ostra::guarded(nullptr, static_cast<ostra_proxy_config*>(nullptr), [] { return new ostra_proxy_config {}; });
}

void ostra_proxy_config_free(ostra_proxy_config* config)
{
    delete config;
}

void ostra_proxy_config_set_enable_ipv6(ostra_proxy_config* config, bool enabled)
{
    if (config)
        config->config.enableIpv6 = enabled;
}

void ostra_proxy_config_set_http_proxy_port(ostra_proxy_config* config, uint16_t port)
{
    if (config)
        config->config.port = port;
}

void ostra_proxy_config_set_http_proxy_bind_all(ostra_proxy_config* config, bool bind_all)
{
    if (config)
        config->config.bindAll = bind_all;
}

void ostra_proxy_config_set_upstream_proxy(ostra_proxy_config* config, const ostra_upstream_proxy_config* upstream)
{
    ostra::guardedVoid(nullptr, [&] {
        if (!config)
            return;
        if (upstream)
            config->config.upstream = upstream->config;
        else
            config->config.upstream.reset();
    });
}

void ostra_proxy_config_set_request_head_timeout_ms(ostra_proxy_config* config, uint64_t milliseconds)
{
    if (config)
        config->config.requestHeadDeadline = timeOr(milliseconds, ostra::proxy::timeouts::requestHead);
}

void ostra_proxy_config_set_client_handshake_timeout_ms(ostra_proxy_config* config, uint64_t milliseconds)
{
    if (config)
        config->config.clientHandshakeDeadline = timeOr(milliseconds, ostra::proxy::timeouts::clientHandshake);
}

void ostra_proxy_config_set_http2_client_idle_timeout_ms(ostra_proxy_config* config, uint64_t milliseconds)
{
    if (config)
        config->config.http2ClientIdle = timeOr(milliseconds, ostra::proxy::timeouts::clientIdle);
}

void ostra_proxy_config_set_http2_server_idle_timeout_ms(ostra_proxy_config* config, uint64_t milliseconds)
{
    if (config)
        config->config.http2ServerIdle = timeOr(milliseconds, ostra::proxy::timeouts::pooledIdle);
}

uint16_t ostra_start_proxies(const ostra_proxy_config* config, ostra_error** err)
{
    return ostra_start_proxies_reporting_upstream(config, nullptr, err);
}

uint16_t ostra_start_proxies_reporting_upstream(const ostra_proxy_config* config, ostra_error** upstream_err,
                                                ostra_error** err)
{
    std::string problem;
    const uint16_t port = ostra::guarded(err, static_cast<uint16_t>(0), [&] {
        if (!config)
            throw ostra::EngineFailure("no listener configuration");
        return ostra::runtime::Runtime::current().proxyServer().start(config->config, &problem);
    });
    if (port != 0 && !problem.empty())
        ostra::guardedVoid(nullptr, [&] { ostra::setError(upstream_err, problem); });
    return port;
}

bool ostra_stop_proxies(ostra_error** err)
{
    return ostra::guarded(err, false, [&] {
        ostra::runtime::Runtime::current().proxyServer().stop();
        return true;
    });
}

void ostra_set_recording_enabled(bool enabled)
{
    if (auto* runtime = ostra::runtime::Runtime::instance())
        runtime->setRecording(enabled);
}

} // extern "C"
