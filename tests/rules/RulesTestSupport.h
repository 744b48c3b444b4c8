#pragma once

#include "platform/AtomicFile.h"
#include "rules/RulesError.h"

#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace vardun::testing {

inline void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    platform::writeFileAtomically(file, text);
}

inline std::string readText(const std::filesystem::path& file)
{
    return platform::readFile(file);
}

// Every item under a folder by its relative path: "dir", a link's target,
// or a file's bytes. Two equal maps are the same tree, byte for byte.
inline std::map<std::string, std::string> folderContents(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> contents;
    if (!fs::exists(fs::symlink_status(folder)))
        return contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink())
            contents[path] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            contents[path] = "dir";
        else
            contents[path] = "file " + readText(entry.path());
    }
    return contents;
}

// The kind of RulesError `run` throws, with its message.
struct ThrownRulesError {
    RulesError::Kind kind;
    QString message;
};
inline ThrownRulesError rulesErrorOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const RulesError& error) {
        return {error.kind(), error.localizedDescription()};
    }
    ADD_FAILURE() << "no RulesError";
    return {RulesError::Kind::ruleNotFound, {}};
}

} // namespace vardun::testing
