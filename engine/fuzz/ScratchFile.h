#pragma once

// A fuzz target's one file for its inputs: in memory (/dev/shm) where
// there is one, named for the process so that parallel jobs keep apart.

#include <unistd.h>

#include <filesystem>
#include <string>

inline std::string fuzzScratchPath(const std::string& name)
{
    const char* shm = "/dev/shm";
    const std::filesystem::path dir = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    return (dir / (name + "-" + std::to_string(getpid()))).string();
}
