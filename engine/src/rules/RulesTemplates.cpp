#include "rules/RulesTemplates.h"

namespace ostra::rules {

namespace {

// Written as they are to new profiles and new rules, and by the rules editor
// when it restores a general file to its default.

constexpr std::string_view kCertificateValidation = R"toml(# Certificate validation
#
# Ignore upstream certificate validation errors for specified hosts.
# Leave ignore empty to keep normal certificate validation.
# "*.example.com" matches "example.com" and its subdomains at any depth.
#
# Priority: app section -> matching client sections from longest to shortest prefix -> default validate section.

[validate]
ignore = ["example.com"]

# [validate]
# ignore = [
#   "*",
#   "*.example.com",
#   "dev.example.com:*",
#   "127.0.0.1:8443",
#   "[::1]:8443",
# ]

# App scoped examples
#
# [validate_app."Safari"]
# ignore = ["dev.example.com"]
#
# [validate_app."*Chrome*"]
# ignore = ["*.internal.example.com"]
#
# [validate_app."re:^Test(App|Tool)$"]
# ignore = ["*.lab.example.com"]

# Client scoped examples
#
# [validate_client."192.168.1.2"]
# ignore = ["*"]
#
# [validate_client."10.0.0.0/16"]
# ignore = ["*.lab.example.com"]
)toml";

// Excluded from decryption by default: the distribution vendor's own
// services (Debian), so that package downloads and security updates are not
// intercepted. In order: main domain; developer-run services (debian.net);
// then, where Debian has no matching service, its infrastructure hosts:
// security archive, package index, package CDN (deb.debian.org), the archive
// (ftp.debian.org) and its China mirror, snapshot archive, install images.
constexpr std::string_view kHttpsDecryption = R"toml(# HTTPS decryption
#
# Choose which HTTPS connections should be decrypted.
# Decryption is enabled only when include matches and exclude does not.
# Leave include empty to keep decryption disabled by default.
# "*.example.com" matches "example.com" and its subdomains at any depth.
#
# Priority: app section -> matching client sections from longest to shortest prefix -> default decrypt section.

[decrypt]
include = ["*"]
exclude = [
  "*.debian.org",
  "*.debian.net",
  "*.security.debian.org",
  "*.packages.debian.org",
  "*.deb.debian.org",
  "*.ftp.debian.org",
  "*.ftp.cn.debian.org",
  "*.snapshot.debian.org",
  "*.cdimage.debian.org",
]

# [decrypt]
# include = [
#   "*.example.com",
#   "dev.example.com:*",
#   "127.0.0.1:8443",
#   "[::1]:8443",
# ]
# exclude = [
#   "*.debian.org",
#   "secure.example.com",
#   "login*.example.com",
# ]

# App scoped examples
#
# [decrypt_app."Safari"]
# include = ["*"]
# exclude = ["*.debian.org"]
#
# [decrypt_app."*Chrome*"]
# include = ["*.internal.example.com"]
#
# [decrypt_app."re:^Test(App|Tool)$"]
# include = ["*.lab.example.com"]

# Client scoped examples
#
# [decrypt_client."192.168.1.2"]
# include = ["*"]
#
# [decrypt_client."10.0.0.0/16"]
# exclude = ["secure.example.com"]
)toml";

constexpr std::string_view kDnsOverride = R"toml(# DNS override
#
# Resolve specified hostnames to fixed IP addresses.
# "*.example.com" matches "example.com" and its subdomains at any depth.
# Host rules are matched in declaration order; the first match wins.
#
# Priority: app section -> matching client sections from longest to shortest prefix -> default override section.

[override]
"example.com" = "127.0.0.1"

# [override]
# "example.com" = "127.0.0.1"
# "*.internal.example.com" = "10.0.0.10"
# "ipv6.example.com" = "::1"

# App scoped examples
#
# [override_app."Safari"]
# "api.example.com" = "127.0.0.1"
#
# [override_app."*Chrome*"]
# "*.dev.example.com" = "10.0.0.20"
#
# [override_app."re:^Test(App|Tool)$"]
# "api.example.com" = "127.0.0.1"

# Client scoped examples
#
# [override_client."192.168.1.2"]
# "api.example.com" = "127.0.0.1"
#
# [override_client."192.168.1.0/24"]
# "*.lab.example.com" = "10.0.0.30"
#
# [override_client."2001:db8::1"]
# "api.example.com" = "::1"
#
# [override_client."2001:db8::/32"]
# "*.lab.example.com" = "::1"
)toml";

// The first policy repeats two of the decryption exclusions (main domain and
// archive); the second names our own API host.
constexpr std::string_view kLogging = R"toml(# Logging
#
# Choose which captured traffic to record.
# Policies are evaluated in order.
# When `policy_override` is enabled, later matching policies override earlier ones.
# The top-level `log` value is the default when no policy matches.
# "*.example.com" matches "example.com" and its subdomains at any depth.

log = true
# policy_override = true

# [[policy]]
# log = false
# match = {
#   host = ["*.debian.org", "*.ftp.debian.org", "example.com:8080"],
# }
#
# [[policy]]
# log = true
# match = { url = "https://api.vardun.app/*" }
#
# [[policy]]
# log = false
# match = {
#   app = "*Chrome*",
#   url = [
#     "*://example.com/private/*",
#     "re:^https://api\\.example\\.com/v\\d+/debug/",
#   ],
# }
#
# [[policy]]
# log = false
# match = { client = ["192.168.1.10", "10.0.0.0/24"] }
)toml";

constexpr std::string_view kContentMapping = R"toml(# Content mapping
#
# Tell Vardun how to treat request or response bodies.
# Request and response are resolved independently; the first matching line for each direction wins.
# A string value maps response content; an inline table can map request and response separately.
#
# Priority: app section -> matching client sections from longest to shortest prefix -> default mapping section.

[mapping]
"*://example.com/*" = "html"

# [mapping]
# "*://example.com/*.json" = "json"
# "https://example.com/login" = { request = "form" }
# "https://example.com/api" = { response = "json" }
# "https://example.com/upload" = { request = "multipart", response = "json" }
# 're:^https://api\.example\.com/.+\.xml$' = "xml"

# App scoped examples
#
# [mapping_app."Safari"]
# "*://example.com/*.html" = "html"
#
# [mapping_app."*Chrome*"]
# "https://example.com/upload" = { request = "form", response = "json" }
#
# [mapping_app."re:^Test(App|Tool)$"]
# "*://example.com/*.xml" = "xml"

# Client scoped examples
#
# [mapping_client."192.168.1.2"]
# "*://example.com/*.txt" = "plaintext"
#
# [mapping_client."192.168.1.0/24"]
# "*://example.com/*.css" = "css"
)toml";

constexpr std::string_view kRule = R"toml(# Use this rule to match traffic and apply one or more actions.
# Without a match block, the rule matches all eligible traffic.
#
# Match behavior:
# - Use [match] for one match block, or [[match]] for multiple match blocks.
# - Fields inside one match block must all match.
# - Multiple [[match]] blocks mean "match any of these blocks".
# - url / app support plain strings, * ? wildcards, and re: prefixed regexes.
# - "*.example.com" matches "example.com" and its subdomains at any depth.
# - client supports IP addresses and CIDR ranges.
#
# Action behavior:
# - Use [action] for one action, or [[action]] for multiple actions.
# - Put stop last when you want this rule to stop later rules from being evaluated.
#
# Priority: rules run in list order; actions inside one rule run from top to bottom.

# description is optional.
description = "Example rule"

[match]
host = ["example.com"]

[[action]]
set_request_header = { name = "x-vardun-rule", value = "example" }

# More match examples
#
# Single match block form. Use this form when the rule has only one match block.
# Replace the active [match] block above with this example.
#
# [match]
# url = [
#   "https://api.example.com/v1/users",
#   "*://*.example.com/api/*",
#   "re:^https://api\\.example\\.com/v[0-9]+/",
# ]
# app = ["Safari"]
#
# Multiple match block form. Use this form when any block should match.
# Do not mix [match] and [[match]] in the same rule.
#
# [[match]]
# host = [
#   "api.example.com",
#   "dev.example.com:*",
#   "*.internal.example.com",
#   "127.0.0.1:8443",
#   "[::1]:8443",
# ]
#
# [[match]]
# app = [
#   "Safari",
#   "*Chrome*",
#   "re:^(Safari|Google Chrome)$",
# ]
#
# [[match]]
# client = [
#   "127.0.0.1",
#   "192.168.1.0/24",
#   "::1",
#   "2001:db8::/32",
# ]
#
# [[match]]
# host = ["api.example.com"]
# app = ["Safari"]

# Control and visibility actions
#
# [[action]]
# hide = true
#
# [[action]]
# block = true
#
# phase is optional: "request" or "response"; default is "response".
# [[action]]
# delay = { ms = 500, phase = "request" }

# Upstream / local response actions
#
# Supported placeholders: ${url}, ${origin}, ${scheme}, ${host}, ${port}, ${path}, ${query}, ${path_and_query}
#
# [[action]]
# map_remote = { url = "https://api.example.com${path_and_query}" }
#
# [[action]]
# map_remote = { url = "${scheme}://backup.example.com${path_and_query}" }
#
# [[action]]
# map_local = { path = "/Users/example/Rules/www", content_type = "text/html" }
#
# [[action]]
# map_local = {
#   path = "/Users/example/Rules/www/index.html",
#   status = 200,
#   headers = { "x-rule" = "map-local" },
#   content_type = "text/html; charset=utf-8",
# }
#
# [[action]]
# respond = { status = 204 }
#
# [[action]]
# respond = {
#   status = 200,
#   headers = { "content-type" = "application/json" },
#   body = "{\"ok\":true}",
# }

# Request URL actions
#
# [[action]]
# set_scheme = { value = "https" }
#
# [[action]]
# set_host = { value = "api.example.com" }
#
# [[action]]
# set_host = { value = "::1" }
#
# [[action]]
# set_port = { value = 8443 }
#
# [[action]]
# set_authority = { value = "api.example.com:8443" }
#
# [[action]]
# set_path = { value = "/v2/users" }
#
# [[action]]
# set_path_and_query = { value = "/v2/users?debug=1" }
#
# [[action]]
# replace_in_path = { search = "/v1/", replacement = "/v2/" }
#
# [[action]]
# replace_in_path_regex = {
#   pattern = "^/api/v[0-9]+/",
#   replacement = "/api/latest/",
# }
#
# [[action]]
# set_query = { name = "debug", value = "1" }
#
# [[action]]
# remove_query = { name = "utm_source" }

# Header and status actions
#
# [[action]]
# set_request_header = { name = "X-Debug", value = "1" }
#
# [[action]]
# remove_request_header = { name = "X-Debug" }
#
# [[action]]
# set_status = { code = 200 }
#
# [[action]]
# set_response_header = { name = "X-Rule", value = "matched" }
#
# [[action]]
# remove_response_header = { name = "X-Rule" }

# Body actions
#
# [[action]]
# set_body = { value = "{\"ok\":true}" }
#
# [[action]]
# replace_in_body = { search = "old", replacement = "new" }
#
# [[action]]
# replace_in_body_regex = {
#   pattern = "\"debug\"\\s*:\\s*false",
#   replacement = "\"debug\":true",
# }
#
# Stop evaluating later rules after this rule finishes.
# [[action]]
# stop = true
)toml";

} // namespace

const std::array<GeneralRuleFile, 5>& generalRuleFiles()
{
    static constexpr std::array<GeneralRuleFile, 5> files {{
        {"certificates", "certificates.toml", kCertificateValidation},
        {"decryption", "decryption.toml", kHttpsDecryption},
        {"dns_override", "dns_override.toml", kDnsOverride},
        {"logging", "logging.toml", kLogging},
        {"content_mapping", "content_mapping.toml", kContentMapping},
    }};
    return files;
}

std::string_view certificateValidationTemplate()
{
    return kCertificateValidation;
}
std::string_view httpsDecryptionTemplate()
{
    return kHttpsDecryption;
}
std::string_view dnsOverrideTemplate()
{
    return kDnsOverride;
}
std::string_view loggingTemplate()
{
    return kLogging;
}
std::string_view contentMappingTemplate()
{
    return kContentMapping;
}
std::string_view ruleTemplate()
{
    return kRule;
}

} // namespace ostra::rules
