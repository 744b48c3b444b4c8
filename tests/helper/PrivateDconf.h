#pragma once

#include "tests/helper/HelperProcess.h"
#include "tests/support/SessionBusUnderTest.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vardun::testing {

// A dconf database of the test's own, written by the service a session bus of
// its own starts, and the programs run on them.
struct PrivateDconf {
    TemporaryDirectory directory;
    ScopedEnv config {"XDG_CONFIG_HOME", (directory.path() / "config").string()};
    SessionBusUnderTest bus;
    std::map<std::string, std::string> environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString()},
                                                      {"GSETTINGS_BACKEND", "dconf"},
                                                      {"XDG_CONFIG_HOME", (directory.path() / "config").string()},
                                                      {"XDG_STATE_HOME", (directory.path() / "state").string()}};

    // Its whole output; it must succeed.
    std::string run(const std::vector<std::string>& arguments) const
    {
        ChildProcess process(arguments, environment);
        std::string output;
        while (auto line = process.waitForLine(""))
            output += *line + "\n";
        EXPECT_EQ(process.waitForExit(), 0) << arguments[0] << " " << arguments[1];
        return output;
    }
};

} // namespace vardun::testing
