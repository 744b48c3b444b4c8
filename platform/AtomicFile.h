#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vardun::platform {

class FileError : public std::runtime_error {
public:
    FileError(const std::string& what, int errorNumber)
        : std::runtime_error(what), errorNumber_(errorNumber)
    {
    }
    int errorNumber() const { return errorNumber_; }

private:
    int errorNumber_;
};

// Replaces the file at `path` with `contents` so that a reader, or the file
// after a crash, holds either the old or the new contents and never a mix:
// a temporary file beside it is written, flushed to disk and renamed over it,
// then the folder is flushed. The folder must exist. A symbolic link at
// `path` is kept and the file it points to is replaced. Throws FileError.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0644);

// The two halves of writeFileAtomically, for replacing several files
// together: write (and flush) a temporary file beside `path`, then rename
// it over `path`. Until the commit, `path` is untouched; a temporary file
// that is not committed should be removed (discardTemporaryFile).
std::filesystem::path writeTemporaryFile(const std::filesystem::path& path, std::string_view contents,
                                         mode_t mode = 0644);
void commitTemporaryFile(const std::filesystem::path& temporary, const std::filesystem::path& path);
void discardTemporaryFile(const std::filesystem::path& temporary) noexcept;

// Puts the folder `from` in the place of `to` in one step (the old `to`,
// if any, ends up at `from`), then flushes the parent folder. Throws
// FileError.
void replaceDirectory(const std::filesystem::path& from, const std::filesystem::path& to);

// Reads a whole file; std::nullopt-like semantics are left to callers:
// throws FileError (errorNumber ENOENT when it does not exist).
std::string readFile(const std::filesystem::path& path);

// Renames `path` aside as "<name>.broken-<UTC timestamp>" and returns the new
// path, so that a file we cannot read is kept for the user instead of being
// overwritten. Throws FileError.
std::filesystem::path moveAside(const std::filesystem::path& path);

// Creates the folder and its missing parents with `mode`; an existing folder
// is left as it is. Throws FileError, also when a file stands there.
void createDirectories(const std::filesystem::path& path, mode_t mode = 0755);

} // namespace vardun::platform
