#include "rules/RulesFileKinds.h"

namespace vardun {

namespace {

std::filesystem::file_type kindAt(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    return ec ? std::filesystem::file_type::none : status.type();
}

} // namespace

bool isRealDirectory(const std::filesystem::path& path)
{
    return kindAt(path) == std::filesystem::file_type::directory;
}
bool isRealRegularFile(const std::filesystem::path& path)
{
    return kindAt(path) == std::filesystem::file_type::regular;
}
bool isSymbolicLink(const std::filesystem::path& path)
{
    return kindAt(path) == std::filesystem::file_type::symlink;
}

bool itemExists(const std::filesystem::path& path)
{
    const auto kind = kindAt(path);
    return kind != std::filesystem::file_type::none && kind != std::filesystem::file_type::not_found;
}

} // namespace vardun
