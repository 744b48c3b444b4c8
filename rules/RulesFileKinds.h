#pragma once

// What stands at a path, without following a final symbolic link. A path
// whose kind cannot be read answers false.

#include <filesystem>

namespace vardun {

bool isRealDirectory(const std::filesystem::path& path);
bool isRealRegularFile(const std::filesystem::path& path);
bool isSymbolicLink(const std::filesystem::path& path);
// Anything at all, a dangling link included.
bool itemExists(const std::filesystem::path& path);

} // namespace vardun
