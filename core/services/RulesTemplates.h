#pragma once

// The default texts of a new profile's files, as the engine keeps them, so
// that a profile the rules store creates and one the engine's start-up
// repair creates hold the same content.

#include <string_view>

namespace vardun {

// The five general files in their fixed order, then the rule template.
enum class RulesDefaultText { certificates, decryption, dnsOverride, logging, contentMapping, rule };

// UTF-8, every line ending with a line feed; static, any thread.
std::string_view rulesDefaultText(RulesDefaultText which);

} // namespace vardun
