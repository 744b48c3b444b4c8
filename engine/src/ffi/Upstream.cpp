// C entry points of the upstream proxy configuration.

#include "ffi/Boundary.h"
#include "net/Upstream.h"
#include "ostra.h"

namespace {

std::optional<std::string> optionalText(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// Empty host and port 0 are kept and refused when the configuration is set.
ostra::net::UpstreamProxy makeProxy(const char* host, uint16_t port, const char* username, const char* password)
{
    ostra::net::UpstreamProxy proxy;
    proxy.host = host ? host : "";
    proxy.port = port;
    if (username || password) {
        proxy.username = optionalText(username).value_or("");
        proxy.password = optionalText(password).value_or("");
    }
    return proxy;
}

} // namespace

extern "C" {

ostra_upstream_proxy_config* ostra_upstream_proxy_config_new(void)
{
    return ostra::guarded(nullptr, static_cast<ostra_upstream_proxy_config*>(nullptr),
                          [] { return new ostra_upstream_proxy_config(); });
}

void ostra_upstream_proxy_config_free(ostra_upstream_proxy_config* config)
{
    delete config;
}

void ostra_upstream_proxy_config_set_http_proxy(ostra_upstream_proxy_config* config, const char* host, uint16_t port,
                                                const char* username, const char* password)
{
    if (config)
        ostra::guardedVoid(nullptr, [&] { config->config.http = makeProxy(host, port, username, password); });
}

void ostra_upstream_proxy_config_set_https_proxy(ostra_upstream_proxy_config* config, const char* host, uint16_t port,
                                                 const char* username, const char* password)
{
    if (config)
        ostra::guardedVoid(nullptr, [&] { config->config.https = makeProxy(host, port, username, password); });
}

void ostra_upstream_proxy_config_set_socks5_proxy(ostra_upstream_proxy_config* config, const char* host, uint16_t port,
                                                  const char* username, const char* password)
{
    if (config)
        ostra::guardedVoid(nullptr, [&] { config->config.socks5 = makeProxy(host, port, username, password); });
}

void ostra_upstream_proxy_config_add_exception(ostra_upstream_proxy_config* config, const char* pattern)
{
    if (config && pattern)
        ostra::guardedVoid(nullptr, [&] { config->config.exceptions.emplace_back(pattern); });
}

void ostra_upstream_proxy_config_set_exclude_simple_host_names(ostra_upstream_proxy_config* config, bool exclude)
{
    if (config)
        config->config.excludeSimpleHostnames = exclude;
}

bool ostra_apply_upstream_proxy_config(const ostra_upstream_proxy_config* config, ostra_error** err)
{
    return ostra::guarded(err, false, [&] {
        std::string problem;
        auto usable = std::make_shared<const ostra::net::UpstreamProxyConfig>(
            config ? config->config.withoutUnusableProxies(&problem) : ostra::net::UpstreamProxyConfig {});
        ostra::net::setCurrentUpstreamConfig(std::move(usable));
        if (!config)
            throw ostra::EngineFailure("invalid upstream proxy configuration: none was given");
        if (!problem.empty())
            throw ostra::EngineFailure(problem);
        return true;
    });
}

bool ostra_set_upstream_proxy_config(const ostra_upstream_proxy_config* config, ostra_error** err)
{
    return ostra::guarded(err, false, [&] {
        if (!config)
            throw ostra::EngineFailure("invalid upstream proxy configuration: none was given");
        config->config.validate();
        ostra::net::setCurrentUpstreamConfig(std::make_shared<const ostra::net::UpstreamProxyConfig>(config->config));
        return true;
    });
}

} // extern "C"
