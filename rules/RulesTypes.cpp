#include "rules/RulesTypes.h"

namespace vardun {

const char* rawValue(RulesGeneralRuleID id)
{
    switch (id) {
    case RulesGeneralRuleID::certificates:
        return "certificates";
    case RulesGeneralRuleID::decryption:
        return "decryption";
    case RulesGeneralRuleID::dnsOverride:
        return "dns_override";
    case RulesGeneralRuleID::logging:
        return "logging";
    case RulesGeneralRuleID::contentMapping:
        return "content_mapping";
    }
    return "";
}

QString fileName(RulesGeneralRuleID id)
{
    return QString::fromLatin1(rawValue(id)) + QStringLiteral(".toml");
}

} // namespace vardun
