#pragma once

// Checks a HAR file against the HAR 1.2 schema with Debian's
// python3-jsonschema.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace proxytest {

inline const std::filesystem::path& harSchemaPath()
{
    static const std::filesystem::path path =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "har-1.2.schema.json";
    return path;
}

// Empty when the file is a valid HAR 1.2 document, else the validator's words.
inline std::string schemaViolations(const std::filesystem::path& har)
{
    const auto report = har.string() + ".schema-report";
    const std::string command =
        "/usr/bin/python3 -c 'import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "document = json.load(open(sys.argv[2], encoding=\"utf-8\"))\n"
        "errors = [e.message + \" at \" + \"/\".join(map(str, e.absolute_path))"
        " for e in jsonschema.Draft7Validator(schema).iter_errors(document)]\n"
        "print(\"\\n\".join(errors[:10]))' '"
        + harSchemaPath().string() + "' '" + har.string() + "' >'" + report + "' 2>&1";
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
