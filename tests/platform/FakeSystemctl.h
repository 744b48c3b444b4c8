#pragma once

#include "platform/PrivilegedHelperTool.h"

#include <string>
#include <vector>

namespace vardun::testing {

// systemctl as the tests want it: the answer of is-enabled and whether
// enable and disable succeed; every command is noted. As systemctl does,
// unmask leaves masked units disabled and a good enable enables disabled
// ones.
struct FakeSystemctl {
    std::string isEnabled = "enabled";
    int enableStatus = 0;
    int disableStatus = 0;
    std::vector<std::vector<std::string>> commands;

    platform::PrivilegedHelperTool::CommandRunner runner()
    {
        return [this](const std::vector<std::string>& arguments) {
            commands.push_back(arguments);
            const std::string& verb = arguments.at(2);
            if (verb == "is-enabled")
                return platform::PrivilegedHelperTool::CommandResult {isEnabled == "enabled" ? 0 : 1, isEnabled + "\n"};
            if (verb == "unmask" && isEnabled == "masked")
                isEnabled = "disabled";
            if (verb == "enable" && enableStatus == 0 && isEnabled == "disabled")
                isEnabled = "enabled";
            if (verb == "enable")
                return platform::PrivilegedHelperTool::CommandResult {enableStatus, ""};
            if (verb == "disable")
                return platform::PrivilegedHelperTool::CommandResult {disableStatus, ""};
            return platform::PrivilegedHelperTool::CommandResult {0, ""};
        };
    }
};

} // namespace vardun::testing
