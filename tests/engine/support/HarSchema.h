#pragma once

// Checks a HAR file against the HAR 1.2 schema with Debian's
// python3-jsonschema, formats (the request URL's "uri") included, and that
// each entry's time is the sum of its timings (data/har-schema-check.py).

#include "tests/support/TestSupport.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace proxytest {

inline const std::filesystem::path& harSchemaPath()
{
    static const std::filesystem::path path = vardun::testing::sourceRoot() / "tests/engine/data/har-1.2.schema.json";
    return path;
}

// Empty when the file is a valid HAR 1.2 document, else the validator's
// words, one problem a line (at most `limit`), each ending with its place
// ("at log/entries/3/request/url").
inline std::string schemaViolations(const std::filesystem::path& har, int limit = 10)
{
    const auto report = har.string() + ".schema-report";
    const auto script = harSchemaPath().parent_path() / "har-schema-check.py";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + harSchemaPath().string() + "' '"
                                + har.string() + "' " + std::to_string(limit) + " >'" + report + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(report, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string out = text.str();
    in.close();
    std::filesystem::remove(report);
    if (status != 0 && out.empty())
        out = "the validator did not run";
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace proxytest
