#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vardun::platform {

class FileError : public std::runtime_error {
public:
    FileError(const std::string& what, int errorNumber) : std::runtime_error(what), errorNumber_(errorNumber) {}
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

// The same for a file that must not be a link (one the user's folder may
// hold but the program owns): a symbolic link at `path` is refused with
// FileError ELOOP and its target left alone; a link put there meanwhile is
// itself replaced, never followed.
void writeFileAtomicallyNoFollow(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0644);

// The two halves of writeFileAtomically, for replacing several files
// together: write (and flush) a temporary file beside `path`, then rename
// it over `path`. Until the commit, `path` is untouched; a temporary file
// that is not committed should be removed (discardTemporaryFile).
std::filesystem::path writeTemporaryFile(const std::filesystem::path& path, std::string_view contents,
                                         mode_t mode = 0644);
void commitTemporaryFile(const std::filesystem::path& temporary, const std::filesystem::path& path);
void discardTemporaryFile(const std::filesystem::path& temporary) noexcept;

// Puts the folder `from` in the place of `to` (the old `to`, if any, ends
// up at `from`), then flushes the parent folder. Throws FileError, leaving
// the old `to` in place. In one step where the file system can exchange two
// names; NFS, CIFS and many FUSE mounts cannot, and there the old `to` is
// first renamed aside (a hidden ".<name>.old-<random>" beside it), `from`
// renamed in, and the old one moved to `from`. A crash between those steps
// can leave the aside copy: recoverReplacedDirectory(to) puts it right.
void replaceDirectory(const std::filesystem::path& from, const std::filesystem::path& to);

// Undoes what a replaceDirectory(…, to) cut short left behind: when `to` is
// missing, the newest aside copy of it is moved back (and any other
// removed); when `to` exists, the aside copies are removed. Answers whether
// an old `to` was moved back. Throws FileError only when one cannot be
// moved back; a copy that cannot be removed is left.
bool recoverReplacedDirectory(const std::filesystem::path& to);

// Tests: makes replaceDirectory behave as on a file system that cannot
// exchange two names (tmpfs and ext4 can). Not for concurrent use.
void setDirectoryExchangeUnsupportedForTesting(bool unsupported);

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
