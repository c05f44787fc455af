/*
 * Does the file-system work through Win32 handles. Folder keeps its absolute path beside a handle
 * that bars deletion, so entries can be opened by path while the folder stays in place. Opens that
 * must not follow a link go through open_no_follow(), which looks for a reparse point before and
 * after opening; the other reads open once and judge that handle. Both writers fill and flush a
 * temporary file in the target's folder, then move it over the old file or hard-link it under a
 * free name.
 */
#include "packer/system/files.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <string_view>

#include "contract/errors.h"
#include "packer/system/windows_text.h"

// Every call takes the wide (UTF-16) form of a path; names cross the interface as UTF-8.
namespace packer::system::files {

namespace {

using windows_text::utf8;
using windows_text::wide;

std::string shown(const std::filesystem::path& path) { return utf8(path.native()); }

// The system's message without its final full stop, as a name follows it.
std::string message(DWORD err) {
    std::string text = windows_text::message(err);
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

[[noreturn]] void fail(const std::string& what, DWORD err) {
    throw contract::errors::IoError(message(err) + ": " + what);
}

// Owns one handle and closes it on scope exit. Only INVALID_HANDLE_VALUE, the failure value of
// CreateFileW, counts as invalid; a null handle would not, so calls that report failure another
// way must be checked before their handle is wrapped.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) ::CloseHandle(handle_);
    }
    // Lets a function return a Handle by value; the source is left invalid, so the handle is
    // closed once.
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE release() {
        HANDLE h = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return h;
    }

private:
    HANDLE handle_;
};

// INVALID_HANDLE_VALUE is -1 as an integer, so the -1 that marks a closed Folder fits both
// systems.
HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A name that Windows does not allow cannot exist, so it counts as missing too.
bool missing(DWORD err) {
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME;
}

Status from_attributes(DWORD attributes, std::uint64_t size) {
    Status s;
    s.size = size;
    // Every reparse point (symbolic link, junction, mount point) counts as a link.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) s.type = Type::symlink;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY) s.type = Type::directory;
    else if (attributes & FILE_ATTRIBUTE_DEVICE) s.type = Type::other;
    else s.type = Type::regular;
    // A size has a meaning only for regular files here, so the other types report 0.
    if (s.type != Type::regular) s.size = 0;
    return s;
}

// The entry itself, a link not followed; nothing when it cannot be examined.
bool path_attributes(const std::filesystem::path& path, WIN32_FILE_ATTRIBUTE_DATA& data, DWORD& err) {
    if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return true;
    err = ::GetLastError();
    return false;
}

// The high half is widened before the shift, since shifting 32 bits by 32 is undefined: high 1 and
// low 5 give 4294967301.
std::uint64_t size_of(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

// Opens an entry without following a final reparse point. A link shows either in the entry's
// own attributes or in those of the handle; Wine reports unix links only in the former, Windows
// in both, and the handle's answer has no window between the test and the open.
Handle open_no_follow(const std::filesystem::path& path, DWORD access, bool& is_link) {
    // An invalid result has two meanings: with is_link set the entry is a link, otherwise the open
    // failed and GetLastError() holds the reason.
    is_link = false;
    WIN32_FILE_ATTRIBUTE_DATA before{};
    DWORD err = 0;
    // If the attributes cannot be read, the open below is still tried and reports its own error.
    if (path_attributes(path, before, err) && (before.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        is_link = true;
        return Handle(INVALID_HANDLE_VALUE);
    }
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target, and
    // FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened at all.
    Handle handle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) return handle;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        is_link = true;
        return Handle(INVALID_HANDLE_VALUE);
    }
    return handle;
}

// Reads up to `cap` bytes into a buffer sized from the reported length. A 20-byte file with a cap
// of 11 gets min(11, 20 - 0 + 1) = 11 bytes, and the loop ends once they are filled; a shorter
// file ends at a read of 0 bytes.
Bytes read_handle(HANDLE handle, std::size_t cap, const std::string& what) {
    constexpr std::size_t STEP = 65536;
    std::size_t expected = 0;
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(handle, &size) && size.QuadPart > 0) expected = static_cast<std::size_t>(size.QuadPart);
    Bytes out;
    std::size_t done = 0;
    while (done < cap) {
        if (out.size() == done) out.resize(done + std::min(cap - done, done < expected ? expected - done + 1 : STEP));
        // ReadFile counts in 32 bits, so one call asks for at most 1 GiB (1 << 30).
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(handle, out.data() + done, want, &got, nullptr)) fail(what, ::GetLastError());
        // Success with no bytes is how ReadFile marks the end of a file.
        if (got == 0) break;
        done += got;
    }
    out.resize(done);
    return out;
}

std::string random_part() {
    unsigned char raw[12];
    // The null algorithm handle is allowed only together with this flag. The call returns its own
    // status and does not set GetLastError(), so a general error code is reported.
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, raw, sizeof raw, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        fail("BCryptGenRandom", ERROR_GEN_FAILURE);
    return temp_name_part(raw, sizeof raw);
}

}  // namespace

// "C:\a\.\" loses the last separator, then the dot, then the next separator, and ends as "C:\a".
// "C:\." loses only its dot, because the remaining "C:\" is a drive root.
std::filesystem::path final_name(const std::filesystem::path& path) {
    std::wstring text = path.native();
    // A drive root keeps its separator: "C:" alone would name the drive's current folder.
    const auto is_drive_root = [&] { return text.size() == 3 && text[1] == L':' && is_separator(text[2]); };
    for (;;) {
        const std::size_t n = text.size();
        if (n > 1 && is_separator(text.back()) && !is_drive_root()) {
            text.pop_back();
        } else if (n > 2 && text.back() == L'.' && is_separator(text[n - 2])) {
            text.pop_back();
        } else {
            break;
        }
    }
    return text;
}

bool Folder::open(const std::filesystem::path& path) {
    const std::filesystem::path name = final_name(path);
    if (name.empty()) return false;  // absolute() would make it the working folder
    std::error_code ec;
    // Entries are later opened by this path, so it must not depend on the working folder, which
    // may change.
    std::filesystem::path absolute = std::filesystem::absolute(name, ec);
    if (ec) return false;
    bool is_link = false;
    // No FILE_SHARE_DELETE: the folder cannot be renamed or removed while it is held.
    Handle handle = open_no_follow(absolute, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, is_link);
    if (is_link || !handle.valid()) return false;
    // The open succeeds for an ordinary file as well, so the attributes decide whether this is a
    // folder.
    FILE_BASIC_INFO info{};
    if (!::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &info, sizeof info) ||
        !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // Ownership passes to the object only after every check; on the earlier returns the local
    // Handle closes it.
    handle_ = reinterpret_cast<std::intptr_t>(handle.release());
    path_ = std::move(absolute);
    return true;
}

bool Folder::open(const Folder& parent, const std::string& name) {
    // A closed parent has an empty path_, and the name would then be looked up in the working
    // folder.
    if (parent.handle_ == -1) return false;
    return open(parent.path_ / wide(name));
}

Folder::~Folder() {
    if (handle_ != -1) ::CloseHandle(as_handle(handle_));
}

std::vector<std::string> Folder::list() const {
    WIN32_FIND_DATAW entry{};
    const std::filesystem::path pattern = path_ / L"*";
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    std::vector<std::string> names;
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        // A drive root has no "." and "..", so an empty one matches nothing; that is an empty
        // list, not an error.
        if (err == ERROR_FILE_NOT_FOUND) return names;
        fail("listdir " + shown(path_), err);
    }
    DWORD err = ERROR_NO_MORE_FILES;
    do {
        const std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(utf8(name));
    } while (::FindNextFileW(find, &entry) || (err = ::GetLastError()) != ERROR_NO_MORE_FILES);
    ::FindClose(find);
    if (err != ERROR_NO_MORE_FILES) fail("listdir " + shown(path_), err);
    return names;
}

Status Folder::status(const std::string& name) const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    DWORD err = 0;
    if (!path_attributes(path_ / wide(name), data, err)) {
        // Only a missing entry is a normal answer here; other errors are raised, unlike in the
        // free status().
        if (missing(err)) return {};
        fail(name, err);
    }
    return from_attributes(data.dwFileAttributes, size_of(data.nFileSizeHigh, data.nFileSizeLow));
}

Bytes Folder::read(const std::string& name, std::size_t cap) const {
    bool is_link = false;
    Handle handle = open_no_follow(path_ / wide(name), GENERIC_READ, is_link);
    if (is_link) throw SymlinkError(name);
    if (!handle.valid()) fail(name, ::GetLastError());
    FILE_BASIC_INFO info{};
    if (!::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &info, sizeof info)) fail(name, ::GetLastError());
    // The open accepts folders too, so they are refused here, together with pipes and devices.
    if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(handle.get()) != FILE_TYPE_DISK)
        throw NotRegularError(name);
    return read_handle(handle.get(), cap, name);
}

Status status(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    DWORD err = 0;
    if (!path_attributes(final_name(path), data, err)) return {};
    return from_attributes(data.dwFileAttributes, size_of(data.nFileSizeHigh, data.nFileSizeLow));
}

Status status_followed(const std::filesystem::path& path) {
    // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows links to their target. Asking for
    // attributes alone, with all sharing allowed, keeps it from clashing with programs that have
    // the file open.
    Handle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info)) return {};
    // The link has been followed already; if the bit stayed, a target that carries it would be
    // reported as a symlink.
    return from_attributes(info.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_REPARSE_POINT},
                           size_of(info.nFileSizeHigh, info.nFileSizeLow));
}

// The folder's access list asked for the right to add a file, as the current user's token
// holds it; the read-only attribute means nothing for folders.
bool may_write(const std::filesystem::path& dir) {
    const DWORD attributes = ::GetFileAttributesW(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;

    const SECURITY_INFORMATION wanted =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    // The first call has no buffer and serves only to learn the size; `needed` stays 0 when the
    // descriptor cannot be read.
    DWORD needed = 0;
    ::GetFileSecurityW(dir.c_str(), wanted, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<unsigned char> descriptor(needed);
    if (!::GetFileSecurityW(dir.c_str(), wanted, descriptor.data(), needed, &needed)) return false;

    HANDLE process_token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process_token)) return false;
    Handle process(process_token);
    HANDLE impersonation_token = nullptr;
    // AccessCheck works only with an impersonation token, while a process holds a primary one, so
    // a duplicate is made; this is why the token was opened with TOKEN_DUPLICATE.
    if (!::DuplicateToken(process.get(), SecurityImpersonation, &impersonation_token)) return false;
    Handle impersonation(impersonation_token);

    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    // AccessCheck takes no generic rights. FILE_ADD_FILE is a specific one already, so the mapping
    // leaves it unchanged.
    DWORD access = FILE_ADD_FILE;
    ::MapGenericMask(&access, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privileges_size = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    // The return value tells whether the check could be made, `allowed` what it found; both must
    // be true.
    if (!::AccessCheck(descriptor.data(), impersonation.get(), access, &mapping, &privileges, &privileges_size,
                       &granted, &allowed))
        return false;
    return allowed == TRUE;
}

Bytes read_capped(const std::filesystem::path& path, std::size_t cap) {
    // Without FILE_FLAG_BACKUP_SEMANTICS the open fails for a folder, so no separate test is
    // needed.
    Handle handle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) fail(shown(path), ::GetLastError());
    // A pipe or console has no fixed end, and reading it could wait for input.
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) fail(shown(path), ERROR_BAD_FILE_TYPE);
    // The extra byte tells a file of exactly `cap` bytes from a longer one.
    return read_handle(handle.get(), cap + 1, shown(path));
}

Bounded read_bounded(const std::filesystem::path& path, std::size_t cap) {
    Bounded result;
    result.cap = cap;
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open, so that it is reported as a directory instead
    // of raising an error.
    Handle handle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) {
        const DWORD err = ::GetLastError();
        if (missing(err)) return result;
        fail(shown(path), err);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info)) fail(shown(path), ::GetLastError());
    result.status = from_attributes(info.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_REPARSE_POINT},
                                    size_of(info.nFileSizeHigh, info.nFileSizeLow));
    // What is not on a disk becomes `other` whatever its attributes say, so it is not read.
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) result.status = Status{Type::other, 0};
    if (result.status.type != Type::regular || result.status.size > cap) return result;
    // With a cap of 10, a file that reported 10 bytes but has grown to 15 gives 11 here, and
    // read() is false.
    result.bytes = read_handle(handle.get(), cap + 1, shown(path));
    return result;
}

namespace {

// A new exclusively created file in `dir` holding `body`, flushed to the device; its name is
// removed when the object goes, so a failure leaves nothing behind.
struct TempFile {
    std::filesystem::path path;
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!path.empty()) ::DeleteFileW(path.c_str());
    }
};

// Creates, fills, flushes and closes the file, and leaves its removal to the caller's `temp`. That
// object must outlive this call, since the caller still has to publish the file.
void write_temp(TempFile& temp, const std::filesystem::path& dir, const Bytes& body) {
    std::filesystem::path name;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && created == INVALID_HANDLE_VALUE; ++attempt) {
        name = dir / wide(std::string(TEMP_PREFIX) + random_part());
        // CREATE_NEW refuses any existing entry, a link included.
        created = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (created == INVALID_HANDLE_VALUE) {
            // Only a name collision is worth another random name; any other error would come back
            // on each attempt.
            const DWORD err = ::GetLastError();
            if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) fail(shown(dir), err);
        }
    }
    if (created == INVALID_HANDLE_VALUE) fail(shown(dir), ERROR_FILE_EXISTS);
    // From here on `temp` removes the file on failure. `file` below is destroyed first, and it has
    // to be: with a share mode of 0 the file cannot be deleted while it is open.
    temp.path = name;

    Handle file(created);
    std::size_t done = 0;
    while (done < body.size()) {
        // WriteFile counts in 32 bits, so a large body goes out in pieces of at most 1 GiB.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(body.size() - done, 1u << 30));
        DWORD wrote = 0;
        if (!::WriteFile(file.get(), body.data() + done, want, &wrote, nullptr)) fail(shown(dir), ::GetLastError());
        done += wrote;
    }
    // The data must be on the device before the caller publishes the name, or a crash could leave
    // that name on an incomplete file.
    if (!::FlushFileBuffers(file.get())) fail(shown(dir), ::GetLastError());
    // Closed here and not in the destructor, so that a failure is reported and the caller can move
    // or link the file, which its share mode bars while it is open.
    if (!::CloseHandle(file.release())) fail(shown(dir), ::GetLastError());
}

}  // namespace

void write_replacing(const std::filesystem::path& path, const Bytes& body) {
    // A bare file name has no parent. The temporary file must be in the target's own folder, so
    // that the move is a rename within one volume and not a copy.
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(L".");
    TempFile temp;
    write_temp(temp, dir, body);
    if (!::MoveFileExW(temp.path.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(shown(path), ::GetLastError());
    // The temporary name no longer exists after the move, so the destructor must not delete it.
    temp.path.clear();
}

std::filesystem::path write_new(const std::filesystem::path& dir, const std::string& name, const Bytes& body) {
    // Its path stays set on success too: the destructor deletes the temporary name, and the file
    // lives on under the hard link.
    TempFile temp;
    write_temp(temp, dir, body);

    // A hard link is created only when the name is free; it never replaces an entry.
    const std::filesystem::path target = dir / wide(name);
    if (!::CreateHardLinkW(target.c_str(), temp.path.c_str(), nullptr)) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
            // Thrown and caught at once so that the system's message with the full path travels
            // nested inside TargetExistsError, which itself carries just the name.
            try {
                fail(shown(target), err);
            } catch (const contract::errors::IoError&) {
                std::throw_with_nested(TargetExistsError(name));
            }
        }
        fail(shown(target), err);
    }
    return target;
}

}  // namespace packer::system::files
