// Exports that meet faults, in real child processes: killed at any system call, failing system
// calls, a full file system and read-only folders. The mounts happen in private mount namespaces
// of forked children, so the test process's own mounts never change.

#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "support/large_package.h"
#include "contract/json.h"
#include "contract/widget_packages.h"
#include "contract/zip_archive.h"
#include "packer/packing/core.h"
#include "support/outcome.h"
#include "support/syscall_trace.h"
#include "support/temp_dir.h"

namespace {

namespace fsys = std::filesystem;
using test_support::Action;
using test_support::Syscall;
using test_support::TempDir;
using test_support::trace_child;

const std::string TEMP_PREFIX = ".studio-packer-";
const std::string TARGET = "bench.large.wg";

// A source near the archive limit, so the export writes close to 2 MB.
struct LargeSource {
    // Members are initialised in declaration order, so the folder must stay above the path built
    // from it. Both exist before the constructor body writes the source and builds from it.
    TempDir dir;
    fsys::path path = dir / "src";
    packer::packing::core::Built built;
    LargeSource() {
        bench_support::write_large_source(path);
        built = packer::packing::core::build_package(path, packer::packing::core::WIDGET);
    }
};

// The static is built on the first call and then shared. Each test calls this before it starts a
// traced child, so the child finds the object finished and only reads it.
const LargeSource& large_source() {
    static const auto source = std::make_unique<LargeSource>();
    return *source;
}

// Searching backwards from position 0 can match only at the very start: ".studio-packer-x" counts,
// "a.studio-packer-x" does not.
bool is_temporary(const std::string& name) { return name.rfind(TEMP_PREFIX, 0) == 0; }

// Keeps the reader's order, so comparing two such lists notices a missing, repeated or reordered
// entry as well as changed content.
std::vector<std::pair<std::string, std::string>> entries_of(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> entries;
    const contract::zip_archive::Reader reader(body);
    for (const auto& e : reader.entries()) entries.emplace_back(e.name, reader.read(e, 10'000'000));
    return entries;
}

// An empty text when `path` holds the package that the large source builds, else what differs.
std::string package_fault(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    const auto& source = large_source();
    // A package that cannot be read becomes a text like any other difference. Callers compare with
    // "", so a failed check prints the reason instead of ending the test with an exception.
    try {
        if (!contract::json::equal(contract::widget_packages::read_package_zip(body.str()), source.built.manifest)) {
            return "another manifest";
        }
        // Both bodies go through the same reader and are compared by entry name and content, not
        // as raw archive bytes.
        if (entries_of(body.str()) != entries_of(source.built.body)) return "other entries";
    } catch (const std::exception& e) {
        return std::string("unreadable: ") + e.what();
    }
    return "";
}

// What an export folder holds, sorted by name alone. Whether the target is a whole package is a
// separate question for package_fault.
struct Folder {
    bool target = false;
    int temporaries = 0;
    std::vector<std::string> others;
};

// The order of a directory iteration is unspecified, so the other names are compared reliably only
// when at most one is expected, as the tests here do.
Folder look_into(const fsys::path& dir) {
    Folder folder;
    for (const auto& entry : fsys::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == TARGET) folder.target = true;
        else if (is_temporary(name)) ++folder.temporaries;
        else folder.others.push_back(name);
    }
    return folder;
}

// Newer architectures such as arm64 have no plain link call, so its number is tested only where
// the headers define it. The tests then need not know which of the two the C library chose.
bool is_link(long nr) {
#ifdef SYS_link
    if (nr == SYS_link) return true;
#endif
    return nr == SYS_linkat;
}

// Built like is_link. It looks at the number alone, so callers also check the path to know that
// the temporary file was removed and not something else.
bool is_unlink(long nr) {
#ifdef SYS_unlink
    if (nr == SYS_unlink) return true;
#endif
    return nr == SYS_unlinkat;
}

// The index of the call that created the temporary file in `dir`, once it has returned.
std::optional<std::size_t> temporary_creation(const std::vector<Syscall>& calls, const fsys::path& dir) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& call = calls[i];
        // The result means something only once the call has finished, and a negative one is a
        // failed open. For the folder /tmp/a the path must begin with "/tmp/a/.studio-packer-", so
        // opening the source or a library does not match.
        if (call.nr == SYS_openat && call.finished && call.result >= 0 &&
            call.path.rfind((dir / TEMP_PREFIX).string(), 0) == 0) {
            return i;
        }
    }
    return std::nullopt;
}

// The first argument is a descriptor for write, fsync, fdatasync and close, but not for calls such
// as openat's path or a link. Callers therefore combine this with a check of the call's number.
bool uses_fd(const Syscall& call, std::int64_t fd) { return call.args[0] == static_cast<std::uint64_t>(fd); }

// The export's outcome ("" for success, "IoError: ..." and so on). Runs in the child; the source
// is made by the parent beforehand, so that the child's system calls are the export's alone.
std::string export_into(const LargeSource& source, const fsys::path& dir) {
    return test_support::outcome(
        [&] { packer::packing::core::export_package(source.path, dir, packer::packing::core::WIDGET); });
}

// Reads errno, so it must be called directly after the failed call, before anything else can
// overwrite it.
std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// In the child: its own mount namespace, with no mount event reaching the parent's.
std::string private_mounts() {
    if (::unshare(CLONE_NEWNS) != 0) return system_error("unshare(CLONE_NEWNS)");
    // A new namespace starts as a copy whose mounts may still be shared with the original. Making
    // the whole tree private, recursively, must come before the first mount, or that mount could
    // spread back to the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return system_error("MS_PRIVATE");
    return "";
}

// Call this after private_mounts has succeeded, otherwise the mount lands in the namespace of the
// test process. An empty result means success, as in private_mounts.
std::string mount_tmpfs(const fsys::path& dir, const char* options) {
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
        return system_error("mount tmpfs");
    }
    return "";
}

bool mounted_here(const fsys::path& dir) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // The mount point is a field between spaces. Searching with both spaces keeps "/tmp/a/ro"
        // from matching a mount at "/tmp/a/ro2".
        if (line.find(" " + dir.string() + " ") != std::string::npos) return true;
    }
    return false;
}

// "IoError: <the platform's text for err>: <dir>": the export folder, never the temporary file,
// which the user never sees.
void expect_io_error_naming_the_folder(const std::string& outcome, int err, const fsys::path& dir) {
    EXPECT_EQ(outcome, "IoError: " + std::string(std::strerror(err)) + ": " + dir.string());
}

TEST(ExportUnderFaults, TheDataIsOnDiskBeforeTheTargetNameExists) {
    const auto& source = large_source();
    TempDir out;
    const auto run = trace_child([&] { return export_into(source, out.path()); }, [](const auto&) { return Action{}; });
    ASSERT_EQ(run.report, "");
    EXPECT_EQ(package_fault(out / TARGET), "");

    // From the temporary file's creation on: its writes, its fsync, its close, the link, the unlink.
    const auto created = temporary_creation(run.calls, out.path());
    // The index is dereferenced from here on, so the test has to stop if no temporary file was
    // created.
    ASSERT_TRUE(created);
    const std::string temp = run.calls[*created].path;
    const std::int64_t fd = run.calls[*created].result;
    std::size_t written = 0;
    // Each index starts at -1, so a missing step breaks the chain of comparisons below. Without an
    // fsync, for example, a last write at 12 would have to be less than -1. A run without writes
    // is caught by the byte count instead.
    long last_write = -1, fsynced = -1, closed = -1, linked = -1, unlinked = -1;
    for (std::size_t i = *created + 1; i < run.calls.size(); ++i) {
        const auto& call = run.calls[i];
        // The kernel hands out a closed descriptor's number again, so calls with this number
        // belong to the temporary file only until its close.
        const bool on_temp = closed < 0 && uses_fd(call, fd);
        // Bytes written after the fsync are not added, so data that missed the fsync makes the
        // total too small.
        if (call.nr == SYS_write && on_temp && fsynced < 0) {
            last_write = static_cast<long>(i);
            // Adds what the kernel accepted, not what was asked for, so the sum is right even if
            // the body goes out in several writes.
            written += static_cast<std::size_t>(call.result);
        }
        // Either call puts the data on disk, but a failed one proves nothing and is not counted.
        if ((call.nr == SYS_fsync || call.nr == SYS_fdatasync) && on_temp && call.result == 0) {
            fsynced = static_cast<long>(i);
        }
        if (call.nr == SYS_close && on_temp) closed = static_cast<long>(i);
        // The link is recognised by its source, the temporary file. Its second path must be the
        // final name, which thus appears in one step and with the complete content.
        if (is_link(call.nr) && call.path == temp) {
            linked = static_cast<long>(i);
            EXPECT_EQ(call.path2, (out / TARGET).string());
        }
        if (is_unlink(call.nr) && call.path == temp) unlinked = static_cast<long>(i);
    }
    EXPECT_EQ(written, source.built.body.size());
    EXPECT_LT(last_write, fsynced);
    EXPECT_LT(fsynced, closed);
    EXPECT_LT(closed, linked);
    EXPECT_LT(linked, unlinked);
}

// Memory calls come and go with the heap each child inherits; they touch no file, so the kill
// points skip them and the remaining calls repeat exactly from run to run.
bool is_memory_call(long nr) {
    return nr == SYS_brk || nr == SYS_mmap || nr == SYS_munmap || nr == SYS_mremap || nr == SYS_madvise ||
           nr == SYS_mprotect;
}

// Keeps the numbers and drops paths and results, since each run exports into a folder of its own
// and its paths differ.
std::vector<long> file_calls(const std::vector<Syscall>& calls) {
    std::vector<long> out;
    for (const auto& call : calls) {
        if (!is_memory_call(call.nr)) out.push_back(call.nr);
    }
    return out;
}

TEST(ExportUnderFaults, ASigkillAtAnySystemCallNeverLeavesAPartialTarget) {
    const auto& source = large_source();
    TempDir out;
    fsys::create_directory(out / "full");
    // An undisturbed run supplies the reference sequence. Its length decides how many killed runs
    // follow.
    const auto full =
        trace_child([&] { return export_into(source, out / "full"); }, [](const auto&) { return Action{}; });
    ASSERT_EQ(full.report, "");
    const std::vector<long> expected = file_calls(full.calls);

    // Run k is killed at the entry of its k-th call; a kill after a call's end is the same as one
    // at the next call's entry. Every combination of (temporary name, target) must occur on the way.
    int phases[2][2] = {};
    int leftovers = 0;
    for (std::size_t k = 1; k <= expected.size(); ++k) {
        const fsys::path dir = out / ("k" + std::to_string(k));
        fsys::create_directory(dir);
        const auto run = trace_child([&] { return export_into(source, dir); },
                                     [k](const auto& so_far) {
                                         // The call now being entered is the last in the trace.
                                         // With openat, mmap, read, write and k = 3, the mmap is
                                         // left out, so the child dies on entering write. The
                                         // first test keeps a memory call from being taken for the
                                         // k-th call.
                                         const bool here =
                                             !is_memory_call(so_far.back().nr) && file_calls(so_far).size() == k;
                                         return here ? Action{Action::kill} : Action{};
                                     });
        ASSERT_TRUE(run.killed) << "call " << k;
        const std::vector<long> so_far(expected.begin(), expected.begin() + static_cast<long>(k));
        // The trace must equal the first k calls of the reference, including the one it died in.
        // Otherwise the run took another path and its kill point would not be the one that k
        // stands for.
        ASSERT_EQ(file_calls(run.calls), so_far) << "call " << k;

        // What the child had done when it died decides what may be there.
        bool linked = false, temp_alive = false;
        for (const auto& call : run.calls) {
            // The call in which the child was killed never finished and had no effect, so it must
            // not change the expected state.
            if (!call.finished) continue;
            if (is_link(call.nr) && call.result == 0) linked = true;
            if (call.nr == SYS_openat && call.result >= 0 && call.path.find(TEMP_PREFIX) != std::string::npos) {
                temp_alive = true;
            }
            if (is_unlink(call.nr) && call.path.find(TEMP_PREFIX) != std::string::npos) temp_alive = false;
        }
        const Folder folder = look_into(dir);
        const std::string at =
            "killed at call " + std::to_string(k) + " (" + test_support::syscall_name(expected[k - 1]) + ")";
        EXPECT_TRUE(folder.others.empty()) << at;
        // Checked in both directions: the target is there exactly when a link had succeeded. A
        // target without a link, or a lost one after it, fails alike.
        EXPECT_EQ(folder.target, linked) << at;
        if (folder.target) {
            EXPECT_EQ(package_fault(dir / TARGET), "") << at;
        }
        EXPECT_EQ(folder.temporaries, temp_alive ? 1 : 0) << at;
        // The comparison and the flag serve as indices 0 or 1: the first says whether a temporary
        // file is left, the second whether the target exists.
        ++phases[folder.temporaries > 0][folder.target];
        leftovers += folder.temporaries;
        // A leftover or target can be close to 2 MB, so each run's folder is removed before the
        // next one.
        fsys::remove_all(dir);
    }
    // In the order of an export: nothing yet, the temporary file alone, both names, the target
    // alone. A kill on entering the unlink, for example, finds both and counts in phases[1][1]. A
    // zero would mean that the kill points had missed a stage.
    EXPECT_GT(phases[0][0], 0);
    EXPECT_GT(phases[1][0], 0);
    EXPECT_GT(phases[1][1], 0);
    EXPECT_GT(phases[0][1], 0);
    std::cout << expected.size()
              << " runs killed at successive system calls; temporary files left behind: " << leftovers << "\n";
    RecordProperty("killed_runs", static_cast<int>(expected.size()));
    RecordProperty("temporary_files_left", leftovers);
}

// One row of the table: the kind of call to change, what is done to it, and the error that the
// export must then report.
struct Injection {
    const char* title;
    long nr;
    Action action;
    int expected_errno;  // 0: the export succeeds
};

// GoogleTest finds this function by the parameter's type and prints the title in its messages
// instead of the raw bytes of the struct.
void PrintTo(const Injection& injection, std::ostream* out) { *out << injection.title; }

class FailingCall : public testing::TestWithParam<Injection> {};

// The first call of that kind on the temporary file (for a link: the first link, whichever of
// link and linkat the C library uses) is changed.
TEST_P(FailingCall, FailsWithThePlatformsMessageAndLeavesNothing) {
    const auto& source = large_source();
    const Injection& injection = GetParam();
    TempDir out;
    out.write("keep.txt", "keep");
    bool done = false;
    const auto run = trace_child([&] { return export_into(source, out.path()); },
                                 [&](const std::vector<Syscall>& so_far) {
                                     const Syscall& call = so_far.back();
                                     const auto created = temporary_creation(so_far, out.path());
                                     // The temporary file's descriptor is known only once its
                                     // openat has returned. The check of created must stay in
                                     // front of uses_fd, which dereferences it.
                                     const bool matches = is_link(injection.nr)
                                                              ? is_link(call.nr)
                                                              : call.nr == injection.nr && created &&
                                                                    uses_fd(call, so_far[*created].result);
                                     // Only one call is changed. A write repeated after EINTR, or
                                     // the rest after a shortened one, therefore goes through, and
                                     // the rows expecting success can succeed.
                                     if (done || !matches) return Action{};
                                     done = true;
                                     return injection.action;
                                 });
    // Without this check, a row expecting success would also pass if its fault had never been
    // injected.
    ASSERT_TRUE(done) << "no " << test_support::syscall_name(injection.nr) << " call to change";
    const Folder folder = look_into(out.path());
    EXPECT_EQ(folder.others, std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(folder.temporaries, 0);
    // These faults are ones the export has to absorb: it must report success and the target must
    // hold the complete package.
    if (injection.expected_errno == 0) {
        EXPECT_EQ(run.report, "");
        EXPECT_EQ(package_fault(out / TARGET), "");
        return;
    }
    EXPECT_FALSE(folder.target);
    // A failed link is reported with the path of the target. Failures on the temporary file itself
    // name the folder.
    if (is_link(injection.nr)) {
        EXPECT_EQ(run.report,
                  "IoError: " + std::string(std::strerror(injection.expected_errno)) + ": " + (out / TARGET).string());
    } else {
        expect_io_error_naming_the_folder(run.report, injection.expected_errno, out.path());
    }
}

// The title becomes part of the test's name, so it must be unique in the table and consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(ExportUnderFaults, FailingCall,
                         testing::Values(Injection{"ShortWrite", SYS_write, {Action::shorten}, 0},
                                         Injection{"InterruptedWrite", SYS_write, {Action::fail, EINTR}, 0},
                                         Injection{"NoSpaceAtFsync", SYS_fsync, {Action::fail, ENOSPC}, ENOSPC},
                                         Injection{"IoErrorAtFsync", SYS_fsync, {Action::fail, EIO}, EIO},
                                         Injection{"NoSpaceAtClose", SYS_close, {Action::fail, ENOSPC}, ENOSPC},
                                         Injection{"NoHardLinks", SYS_linkat, {Action::fail, EPERM}, EPERM}),
                         [](const testing::TestParamInfo<Injection>& info) { return std::string(info.param.title); });

TEST(ExportUnderFaults, AFullFileSystemEndsInAnIoErrorAndLeavesNothing) {
    const auto& source = large_source();
    TempDir out;
    const fsys::path dir = out / "small";
    fsys::create_directory(dir);
    const auto run = trace_child(
        [&]() -> std::string {
            // A failed setup is returned without a line break, while a real outcome always has one
            // after it. The parent tells the two apart by that.
            if (auto failure = private_mounts(); !failure.empty()) return failure;
            // 64 KiB are 65,536 bytes, far less than the body of close to 2 MB, so the space runs
            // out in the middle of the data.
            if (auto failure = mount_tmpfs(dir, "size=64k"); !failure.empty()) return failure;
            // The folder is listed in the child because the parent cannot see into this mount.
            return export_into(source, dir) + "\n" + test_support::list_names(dir);
        },
        [](const auto&) { return Action{}; });
    // Text before the line break is the export's outcome, text after it the names left in the
    // folder. For "IoError: ...\n" the second part is empty, as it should be.
    const auto newline = run.report.find('\n');
    ASSERT_NE(newline, std::string::npos) << run.report;
    expect_io_error_naming_the_folder(run.report.substr(0, newline), ENOSPC, dir);
    EXPECT_EQ(run.report.substr(newline + 1), "") << "left in the full folder";

    // The space ran out while writing: a first write was cut short, the next one failed.
    const auto created = temporary_creation(run.calls, dir);
    ASSERT_TRUE(created);
    std::vector<std::int64_t> writes;
    for (std::size_t i = *created + 1; i < run.calls.size(); ++i) {
        const auto& call = run.calls[i];
        if (call.nr == SYS_write && uses_fd(call, run.calls[*created].result)) writes.push_back(call.result);
    }
    // Exactly two writes also means that the export gave up after the first refusal and did not
    // try again.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_GT(writes[0], 0);
    EXPECT_LT(writes[0], static_cast<std::int64_t>(source.built.body.size()));
    // The trace holds the kernel's own results, so a failure is the negated error number and not
    // -1 with errno.
    EXPECT_EQ(writes[1], -ENOSPC);

    // The parent's view: no mount came through, and the folder beneath it received nothing.
    EXPECT_FALSE(mounted_here(dir));
    EXPECT_TRUE(fsys::is_empty(dir));
}

// One way to make a folder unwritable. The setup returns an empty text when the folder is ready,
// else the reason, which then ends the test.
struct ReadOnly {
    const char* title;
    std::function<std::string(const fsys::path&)> setup;  // runs in the child
    int expected_errno;
};

void PrintTo(const ReadOnly& folder, std::ostream* out) { *out << folder.title; }

class ReadOnlyFolder : public testing::TestWithParam<ReadOnly> {};

TEST_P(ReadOnlyFolder, EndsInAnIoErrorAndLeavesTheFolderAsItWas) {
    const auto& source = large_source();
    TempDir out;
    const fsys::path dir = out / "ro";
    fsys::create_directory(dir);
    out.write("ro/keep.txt", "keep");
    const auto run = trace_child(
        [&]() -> std::string {
            // The setup changes mounts or user ids of the calling process, so it must run in the
            // child and before the export.
            if (auto failure = GetParam().setup(dir); !failure.empty()) return failure;
            return export_into(source, dir) + "\n" + test_support::list_names(dir);
        },
        [](const auto&) { return Action{}; });
    const auto newline = run.report.find('\n');
    ASSERT_NE(newline, std::string::npos) << run.report;
    expect_io_error_naming_the_folder(run.report.substr(0, newline), GetParam().expected_errno, dir);
    // The child looks at the folder as the export saw it. The last check repeats this from the
    // parent, outside any mount made by the setup.
    EXPECT_EQ(run.report.substr(newline + 1), "keep.txt");
    EXPECT_FALSE(mounted_here(dir));
    EXPECT_EQ(test_support::list_names(dir), "keep.txt");
}

INSTANTIATE_TEST_SUITE_P(ExportUnderFaults, ReadOnlyFolder,
                         testing::Values(ReadOnly{"ReadOnlyBindMount",
                                                  [](const fsys::path& dir) {
                                                      if (auto failure = private_mounts(); !failure.empty())
                                                          return failure;
                                                      // Binding the folder to itself makes it a mount
                                                      // point of its own, which can then get its own
                                                      // read-only flag.
                                                      if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND,
                                                                  nullptr) != 0) {
                                                          return system_error("bind");
                                                      }
                                                      // A bind mount ignores the read-only flag when it is
                                                      // created, hence this second call. MS_BIND limits
                                                      // the change to this mount; without it the remount
                                                      // would aim at the whole underlying file system.
                                                      if (::mount(nullptr, dir.c_str(), nullptr,
                                                                  MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                                                          return system_error("remount read-only");
                                                      }
                                                      return std::string();
                                                  },
                                                  EROFS},
                                         ReadOnly{"TmpfsRemountedReadOnly",
                                                  [](const fsys::path& dir) {
                                                      if (auto failure = private_mounts(); !failure.empty())
                                                          return failure;
                                                      if (auto failure = mount_tmpfs(dir, "size=4m"); !failure.empty())
                                                          return failure;
                                                      // The new tmpfs hides the parent's keep.txt, so the
                                                      // child writes its own. The unnamed stream closes at
                                                      // the end of the statement, which matters because a
                                                      // remount to read-only fails while a file is open
                                                      // for writing.
                                                      std::ofstream(dir / "keep.txt") << "keep";
                                                      if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                                                                  nullptr) != 0) {
                                                          return system_error("remount read-only");
                                                      }
                                                      return std::string();
                                                  },
                                                  EROFS},
                                         // Root ignores mode bits, so the child gives up its privileges first.
                                         ReadOnly{"NoWritePermissionForAnOrdinaryUser",
                                                  [](const fsys::path& dir) {
                                                      // The mode must change before the user id does,
                                                      // since the child would afterwards no longer own the
                                                      // folder. Mode 0555 still allows listing, which the
                                                      // check of the names needs.
                                                      if (::chmod(dir.c_str(), 0555) != 0) return system_error("chmod");
                                                      const gid_t nobody = 65534;
                                                      // Supplementary groups go first, then the group id,
                                                      // and the user id last: once root is given up, the
                                                      // process may no longer change its groups.
                                                      if (::setgroups(0, nullptr) != 0)
                                                          return system_error("setgroups");
                                                      if (::setresgid(nobody, nobody, nobody) != 0)
                                                          return system_error("setresgid");
                                                      // Real, effective and saved id are set together, so
                                                      // that no way back to root remains while the export
                                                      // runs.
                                                      if (::setresuid(nobody, nobody, nobody) != 0)
                                                          return system_error("setresuid");
                                                      return std::string();
                                                  },
                                                  EACCES}),
                         [](const testing::TestParamInfo<ReadOnly>& info) { return std::string(info.param.title); });

}  // namespace
