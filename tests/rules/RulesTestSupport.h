#pragma once

#include "platform/AtomicFile.h"

#include <QString>

#include <filesystem>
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

} // namespace vardun::testing
