#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "contract/errors.h"

// The few file-system calls the standard library lacks: no-follow opens relative to an opened
// folder, exclusive creation, fsync, a link that never replaces, and the write-permission question.
// Failures are contract::errors::IoError with the platform's message unless stated otherwise.
namespace packer::system::files {

using Bytes = std::string;

enum class Type { missing, regular, directory, symlink, other };

struct Status {
    Type type = Type::missing;
    std::uint64_t size = 0;
};

// An open folder; entries are examined and opened relative to it, never through a link.
class Folder {
public:
    // Opens `path` as a folder without following a final symbolic link, also when the path ends in
    // "/"; returns false (and stays closed) when it is missing, not a folder, a link, or unreadable.
    bool open(const std::filesystem::path& path);
    // Opens the sub-folder `name` of this folder, under the same rules.
    bool open(const Folder& parent, const std::string& name);
    ~Folder();
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Entry names in the order the file system lists them, without "." and "..".
    std::vector<std::string> list() const;
    // lstat of an entry.
    Status status(const std::string& name) const;
    // Reads a regular file through a no-follow descriptor, at most `cap` bytes. A link that appeared
    // since status() raises SymlinkError; a non-regular file raises NotRegularError.
    Bytes read(const std::string& name, std::size_t cap) const;

private:
    // A descriptor on POSIX, a HANDLE on Windows. Windows opens entries by name below the folder,
    // which the open handle keeps from being renamed or removed meanwhile.
    std::intptr_t handle_ = -1;
    std::filesystem::path path_;
};

struct SymlinkError : contract::errors::IoError {
    using contract::errors::IoError::IoError;
};
struct NotRegularError : contract::errors::IoError {
    using contract::errors::IoError::IoError;
};

// `path` without trailing "/" and "/." steps, which would make the system follow a final link:
// "a/b/" and "a/b/." become "a/b"; "/" stays. On Windows "\" separates as well and a root such
// as "C:\" stays.
std::filesystem::path final_name(const std::filesystem::path& path);

// lstat of final_name(path); a path that cannot be examined counts as missing.
Status status(const std::filesystem::path& path);
// stat, following links; a path that cannot be examined counts as missing.
Status status_followed(const std::filesystem::path& path);

// Whether the operating system reports that the current user may create files in `dir`.
bool may_write(const std::filesystem::path& dir);

// Reads a regular file (following links) of at most `cap` bytes; more bytes give a result of cap+1.
Bytes read_capped(const std::filesystem::path& path, std::size_t cap);

// A file judged and read through one open, following links and never waiting on a FIFO or a
// device: `status` is what that open found (missing when nothing could be opened there), and
// `bytes` holds at most cap+1 of its bytes, read only when it is a regular file whose reported
// size is within `cap`. So the verdict, the size and a digest all come from the same bytes.
struct Bounded {
    Status status;
    Bytes bytes;
    std::size_t cap = 0;
    // A regular file read whole, within the cap.
    bool read() const { return status.type == Type::regular && status.size <= cap && bytes.size() <= cap; }
};
// Failures to open other than a missing path, and read failures, raise IoError.
Bounded read_bounded(const std::filesystem::path& path, std::size_t cap);

// Writes `body` to a new exclusively created 0600 file in `dir`, flushed and synced, and gives it
// the name `name` through link(2), which never replaces an existing entry. The temporary name is
// removed on every path, and failures name `dir` or the target, never the temporary file. Raises
// TargetExistsError when `name` is taken.
struct TargetExistsError : contract::errors::IoError {
    using contract::errors::IoError::IoError;
};
std::filesystem::path write_new(const std::filesystem::path& dir, const std::string& name, const Bytes& body);

// Replaces `path` with `body` in one step: a new file beside it, with the user's usual mode, is
// flushed and renamed over the old one, so no half-written file ever has the name and an old
// file's mode is not passed on. Failures name `path` or its folder, never the temporary file.
void write_replacing(const std::filesystem::path& path, const Bytes& body);

inline constexpr const char* TEMP_PREFIX = ".studio-packer-";

// The random part of a temporary name: two characters of a portable file-name alphabet per byte.
inline std::string temp_name_part(const unsigned char* raw, std::size_t size) {
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(ALPHABET[raw[i] % 37]);
        out.push_back(ALPHABET[(raw[i] / 37) % 37]);
    }
    return out;
}

}  // namespace packer::system::files
