#pragma once

// Rule files and general files compiled from their parsed TOML into the rule
// book's values. The check (RuleFileCheck.h) decides what a file may hold and
// the loader compiles only files it passes; these functions still throw
// EngineFailure for anything they cannot use rather than guess. Entries whose
// order matters (DNS overrides, content mappings, sections, headers) keep the
// order they are written in, not toml++'s sorted key order.

#include "rules/RuleBook.h"

#include <toml++/toml.h>

#include <string>

namespace ostra::rules {

Rule compileRule(const toml::table& root, std::string ruleSet, std::string name);

Scoped<CertificateSettings> compileCertificates(const toml::table& root);
Scoped<DecryptionSettings> compileDecryption(const toml::table& root);
Scoped<DnsOverrides> compileDnsOverride(const toml::table& root);
LoggingSettings compileLogging(const toml::table& root);
Scoped<ContentMappings> compileContentMapping(const toml::table& root);

} // namespace ostra::rules
