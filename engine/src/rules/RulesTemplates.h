#pragma once

// The default texts of a profile's files: the five general files and the
// rule template that "Welcome.toml" and every new rule start from. Constant
// UTF-8 texts, every line ending with a line feed.

#include <array>
#include <string_view>

namespace ostra::rules {

// One general file: identifier stem (also its key in the profile's
// state.toml), file name and default text.
struct GeneralRuleFile {
    std::string_view id;
    std::string_view fileName;
    std::string_view templateText;
};

// The five general files in their fixed order: certificates, decryption,
// dns_override, logging, content_mapping.
const std::array<GeneralRuleFile, 5>& generalRuleFiles();

std::string_view certificateValidationTemplate();
std::string_view httpsDecryptionTemplate();
std::string_view dnsOverrideTemplate();
std::string_view loggingTemplate();
std::string_view contentMappingTemplate();
std::string_view ruleTemplate();

} // namespace ostra::rules
