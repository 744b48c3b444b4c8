#pragma once

// Rule books made by hand for the proxy's tests, and a fixture whose proxy
// follows rules of its own: nothing is left installed for a later test.

#include "ProxyTestSupport.h"

#include "rules/LiveRules.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace proxytest {

inline ostra::rules::MatchBlock hosts(std::initializer_list<const char*> patterns)
{
    ostra::rules::MatchBlock block;
    for (const char* pattern : patterns)
        block.hosts.emplace_back(pattern);
    return block;
}

inline ostra::rules::MatchBlock urls(std::initializer_list<const char*> patterns)
{
    ostra::rules::MatchBlock block;
    for (const char* pattern : patterns)
        block.urls.emplace_back(pattern);
    return block;
}

inline ostra::rules::MatchBlock apps(std::initializer_list<const char*> patterns)
{
    ostra::rules::MatchBlock block;
    for (const char* pattern : patterns)
        block.apps.emplace_back(pattern);
    return block;
}

inline ostra::rules::Rule makeRule(std::string name, std::vector<ostra::rules::MatchBlock> match,
                                   std::vector<ostra::rules::Action> actions)
{
    ostra::rules::Rule rule;
    rule.ruleSet = "Tests";
    rule.name = std::move(name);
    rule.match = std::move(match);
    rule.actions = std::move(actions);
    return rule;
}

class RulesTestBase : public ProxyTestBase {
protected:
    RulesTestBase() { rules_ = liveRules_; }

    void install(std::vector<ostra::rules::Rule> ruleList, ostra::rules::GeneralRules general = {})
    {
        liveRules_->install(std::make_shared<const ostra::rules::RuleBook>(std::move(general), std::move(ruleList)));
    }

    const std::shared_ptr<ostra::rules::LiveRules> liveRules_ = std::make_shared<ostra::rules::LiveRules>();
};

} // namespace proxytest
