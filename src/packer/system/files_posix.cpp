/*
 * Does the file-system work on POSIX descriptors. Reads open the entry first and judge it by fstat
 * on that descriptor, so type and bytes belong to one file even if the name changes meanwhile.
 * Folder reaches its entries relative to the descriptor it holds. Both writers fill and sync a
 * temporary file in the target's folder, then publish it by rename where replacing is wanted and
 * by link where it is not.
 */
#include "packer/system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "contract/errors.h"

namespace packer::system::files {

namespace {

[[noreturn]] void fail(const std::string& what, int err) {
    throw contract::errors::IoError(std::string(std::strerror(err)) + ": " + what);
}

// The size is st_size whatever the type, so it tells how much can be read only for a regular file.
Status from_stat(const struct stat& st) {
    Status s;
    s.size = static_cast<std::uint64_t>(st.st_size);
    if (S_ISLNK(st.st_mode)) s.type = Type::symlink;
    else if (S_ISREG(st.st_mode)) s.type = Type::regular;
    else if (S_ISDIR(st.st_mode)) s.type = Type::directory;
    else s.type = Type::other;
    return s;
}

// Owns one descriptor, so that the throwing calls between open and close cannot leak it. A
// negative value stands for a failed open and is not closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership without closing, for a caller that must see the result of close() itself.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Reads up to cap bytes from an open descriptor.
Bytes read_fd(int fd, std::size_t cap, const std::string& what) {
    // Read straight into the result, sized for the whole file plus one byte to see its end; a
    // file that grows meanwhile is followed in steps.
    constexpr std::size_t STEP = 65536;
    // Only a hint: if fstat fails or reports 0, the buffer simply grows by STEP.
    std::size_t expected = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) expected = static_cast<std::size_t>(st.st_size);
    Bytes out;
    std::size_t size = 0;
    while (size < cap) {
        // A 100-byte file with a cap of 1000 gets min(1000, 100 - 0 + 1) = 101 bytes: the first
        // read returns 100, the second has one byte of room, returns 0 and ends the loop without
        // another resize.
        if (out.size() == size) out.resize(size + std::min(cap - size, size < expected ? expected - size + 1 : STEP));
        const ssize_t n = ::read(fd, out.data() + size, out.size() - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(what, errno);
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    out.resize(size);
    return out;
}

std::string random_part() {
    // 12 bytes become 24 characters of the name.
    unsigned char raw[12];
    std::size_t got = 0;
    while (got < sizeof raw) {
        const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("getrandom", errno);
        }
        got += static_cast<std::size_t>(n);
    }
    return temp_name_part(raw, sizeof raw);
}

}  // namespace

// "a/b/./" loses "/", then "/.", and ends as "a/b". The size limits leave "/" and "/." as they
// are, so the root never becomes an empty path.
std::filesystem::path final_name(const std::filesystem::path& path) {
    std::string text = path.native();
    for (;;) {
        if (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        } else if (text.size() > 2 && text.ends_with("/.")) {
            text.resize(text.size() - 2);
        } else {
            break;
        }
    }
    return text;
}

namespace {
int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }
}  // namespace

bool Folder::open(const std::filesystem::path& path) {
    handle_ = ::open(final_name(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return handle_ >= 0;
}

bool Folder::open(const Folder& parent, const std::string& name) {
    handle_ = ::openat(fd_of(parent.handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return handle_ >= 0;
}

Folder::~Folder() {
    if (handle_ >= 0) ::close(fd_of(handle_));
}

std::vector<std::string> Folder::list() const {
    // fdopendir takes ownership, so list through a duplicate.
    const int dup = ::fcntl(fd_of(handle_), F_DUPFD_CLOEXEC, 0);
    if (dup < 0) fail("listdir", errno);
    // The duplicate shares its read position with handle_, so without the rewind below a second
    // list() would start where the first one stopped.
    DIR* dir = ::fdopendir(dup);
    if (!dir) {
        const int err = errno;
        ::close(dup);
        fail("listdir", err);
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error. Only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) fail("listdir", err);
    return names;
}

Status Folder::status(const std::string& name) const {
    struct stat st {};
    if (::fstatat(fd_of(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only a missing entry is a normal answer here; other errors are raised, unlike in the
        // free status().
        if (errno == ENOENT) return {};
        fail(name, errno);
    }
    return from_stat(st);
}

Bytes Folder::read(const std::string& name, std::size_t cap) const {
    // O_NONBLOCK keeps the open from waiting if the entry has become a FIFO since it was examined;
    // the type test below then refuses it.
    Fd fd(::openat(fd_of(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        // ELOOP is how O_NOFOLLOW reports a final link.
        if (errno == ELOOP) throw SymlinkError(name);
        fail(name, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(name, errno);
    if (!S_ISREG(st.st_mode)) throw NotRegularError(name);
    return read_fd(fd.get(), cap, name);
}

Status status(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(final_name(path).c_str(), &st) != 0) return {};
    return from_stat(st);
}

Status status_followed(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return from_stat(st);
}

// Adding an entry to a folder takes search permission as well as write permission, hence X_OK.
bool may_write(const std::filesystem::path& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

Bytes read_capped(const std::filesystem::path& path, std::size_t cap) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) fail(path.string(), errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(path.string(), errno);
    // A folder can be opened read-only, so it is refused here with the error a read would give.
    if (S_ISDIR(st.st_mode)) fail(path.string(), EISDIR);
    // The extra byte tells a file of exactly `cap` bytes from a longer one.
    return read_fd(fd.get(), cap + 1, path.string());
}

Bounded read_bounded(const std::filesystem::path& path, std::size_t cap) {
    Bounded result;
    result.cap = cap;
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        // With these errors the path leads to nothing, so the result keeps its default type,
        // missing.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG) return result;
        fail(path.string(), errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(path.string(), errno);
    result.status = from_stat(st);
    if (result.status.type != Type::regular || result.status.size > cap) return result;
    // A file that grew past the cap after fstat yields cap + 1 bytes, which makes read() false.
    result.bytes = read_fd(fd.get(), cap + 1, path.string());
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
        if (!path.empty()) ::unlink(path.c_str());
    }
};

void write_temp(TempFile& temp, const std::filesystem::path& dir, const Bytes& body, mode_t mode) {
    std::filesystem::path name;
    int raw = -1;
    for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
        name = dir / (std::string(TEMP_PREFIX) + random_part());
        raw = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (raw < 0 && errno != EEXIST) fail(dir.string(), errno);
    }
    if (raw < 0) fail(dir.string(), EEXIST);
    // From here on the caller's TempFile removes the file if anything below throws.
    temp.path = name;

    Fd fd(raw);
    std::size_t done = 0;
    while (done < body.size()) {
        const ssize_t n = ::write(fd.get(), body.data() + done, body.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(dir.string(), errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must be on the device before the caller publishes the name, or a crash could leave
    // that name on an incomplete file.
    if (::fsync(fd.get()) != 0) fail(dir.string(), errno);
    // close() can still report a write error, so it is called and checked here instead of in the
    // destructor.
    if (::close(fd.release()) != 0) fail(dir.string(), errno);
}

}  // namespace

void write_replacing(const std::filesystem::path& path, const Bytes& body) {
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    TempFile temp;
    // The process's umask takes its bits off 0666, which gives the usual mode.
    write_temp(temp, dir, body, 0666);
    if (::rename(temp.path.c_str(), path.c_str()) != 0) fail(path.string(), errno);
    // The temporary name no longer exists after the rename, so the destructor must not unlink it.
    temp.path.clear();
}

std::filesystem::path write_new(const std::filesystem::path& dir, const std::string& name, const Bytes& body) {
    // Its path stays set on success too: the destructor then drops the temporary name, and the
    // target remains as the file's only name.
    TempFile temp;
    write_temp(temp, dir, body, 0600);

    const std::filesystem::path target = dir / name;
    if (::link(temp.path.c_str(), target.c_str()) != 0) {
        const int err = errno;
        if (err == EEXIST) {
            // Thrown and caught at once so that the system's message with the full path travels
            // nested inside TargetExistsError, which itself carries just the name.
            try {
                fail(target.string(), err);
            } catch (const contract::errors::IoError&) {
                std::throw_with_nested(TargetExistsError(name));
            }
        }
        fail(target.string(), err);
    }
    // Make the new name durable as well; a folder that cannot be synced is no failure.
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return target;
}

}  // namespace packer::system::files
