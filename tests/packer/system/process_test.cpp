/*
 * Runs small shell scripts through process::run and checks the exit status, both output streams,
 * the time-out flag and the failures that arrive as IoError. The tests write their scripts with
 * script() into a temporary folder of their own, so none depends on another. The time-out tests
 * let the script leave a process id in a file, read it once run has returned and probe it with
 * signal 0. The last test covers find_program, which gets the search path as an argument.
 */
#include "packer/system/process.h"

#include <gtest/gtest.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "contract/errors.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace process = packer::system::process;

std::filesystem::path script(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
    const auto path = dir / name;
    // The unnamed stream closes at the end of this statement, so the script is complete before it
    // is started; Linux refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(Process, PassesArgumentsUnchangedAndCapturesOutputAndStatus) {
    test_support::TempDir dir;
    const auto prog =
        script(dir.path(), "p", "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo oops >&2; exit 3\n");
    // A shell in between would split, expand or drop some of these; the brackets printed by the
    // script show where each argument begins and ends, the empty one included.
    const auto r = process::run(prog, {"a b", "$HOME", "'; rm -rf x", "", "ä"});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "[a b][$HOME]['; rm -rf x][][ä]");
    EXPECT_EQ(r.err, "oops\n");
}

TEST(Process, SetsEnvironmentOnTopOfOurs) {
    test_support::TempDir dir;
    const auto prog =
        script(dir.path(), "p", "printf '%s %s' \"$PACKER_PROCESS_TEST_KEPT\" \"$PACKER_PROCESS_TEST_SET\"\n");
    process::Options options;
    // Ours is what the entry read; the process's own variables are not looked at.
    options.base = {{"PACKER_PROCESS_TEST_KEPT", "kept"}, {"PACKER_PROCESS_TEST_SET", "old"}};
    options.environment = {{"PACKER_PROCESS_TEST_SET", "new"}};
    EXPECT_EQ(process::run(prog, {}, options).out, "kept new");
}

TEST(Process, KillsAndReapsAChildThatOverrunsItsLimit) {
    test_support::TempDir dir;
    const auto pidfile = dir.path() / "pid";
    // exec puts sleep in the shell's place under the same process id, so the file names the direct
    // child.
    const auto prog = script(dir.path(), "p", "echo $$ > '" + pidfile.string() + "'; exec sleep 30\n");
    process::Options options;
    options.timeout = 300ms;
    const auto started = std::chrono::steady_clock::now();
    const auto r = process::run(prog, {}, options);
    EXPECT_TRUE(r.timed_out);
    // Well under the 30 seconds of the sleep, so the call cannot have returned just because the
    // program finished.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    std::ifstream in(pidfile);
    pid_t pid = 0;
    in >> pid;
    // Signal 0 sent to process id 0 would address the test's own group, so the probe below needs a
    // real id.
    ASSERT_GT(pid, 0);
    // Reaped, not a zombie: the process id no longer exists.
    EXPECT_EQ(::kill(pid, 0), -1);
}

// A time-out ends what the program started as well, not only the program itself.
TEST(Process, ATimeOutEndsTheWholeProcessGroup) {
    test_support::TempDir dir;
    const auto pidfile = dir.path() / "grandchild";
    // $! is the id of the background sleep; wait keeps the shell alive, so both are running when
    // the limit strikes.
    const auto prog = script(dir.path(), "p", "sleep 30 & echo $! > '" + pidfile.string() + "'; wait\n");
    process::Options options;
    options.timeout = 500ms;
    EXPECT_TRUE(process::run(prog, {}, options).timed_out);
    std::ifstream in(pidfile);
    pid_t pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    // Killed; once its parent is gone, init reaps it.
    bool gone = false;
    // At most 200 probes 10 ms apart, about 2 seconds: a killed process still answers signal 0
    // until it is reaped.
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = ::kill(pid, 0) == -1;
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone);
}

// Output beyond the cap is a failure of the call; the program is ended, not waited for.
TEST(Process, OutputOverTheCapFails) {
    test_support::TempDir dir;
    const auto prog = script(dir.path(), "p", "while :; do printf '%01000d' 0; done\n");
    process::Options options;
    options.max_output = 1 << 20;
    // Far off, so that the cap ends the endless script: 1048576 bytes are passed in the 1049th
    // round of 1000.
    options.timeout = 60s;
    try {
        process::run(prog, {}, options);
        ADD_FAILURE() << "no failure";
    } catch (const contract::errors::IoError& e) {
        EXPECT_STREQ(e.what(), "p: Ausgabe ist größer als 1 MB.");
    }
}

// Arguments and environment values reach the program byte for byte, also where they are not UTF-8.
TEST(Process, BytesThatAreNotUtf8ReachTheProgram) {
    test_support::TempDir dir;
    const auto prog = script(dir.path(), "p", "printf '%s|%s' \"$1\" \"$PACKER_PROCESS_TEST_BYTES\"\n");
    process::Options options;
    options.environment = {{"PACKER_PROCESS_TEST_BYTES", "b\xfc"}};
    // The bar also ends the escape \xff; a b directly after it would be read as another hex digit.
    EXPECT_EQ(process::run(prog, {"a\xff"}, options).out, "a\xff|b\xfc");
}

TEST(Process, ProgramThatCannotStartIsAnIoError) {
    test_support::TempDir dir;
    const auto not_executable = dir.path() / "plain";
    std::ofstream(not_executable) << "data";
    EXPECT_THROW(process::run(dir.path() / "missing", {}), contract::errors::IoError);
    EXPECT_THROW(process::run(not_executable, {}), contract::errors::IoError);
}

TEST(Process, FindsProgramsOnTheGivenSearchPathOnly) {
    test_support::TempDir a, b;
    script(b.path(), "tool", "exit 0\n");
    // The first folder holds the name without execute permission, so the search has to pass over
    // it and go on to the second.
    std::ofstream(a.path() / "tool") << "not executable";
    const std::string path = a.path().string() + ":" + b.path().string();
    EXPECT_EQ(process::find_program("tool", path), b.path() / "tool");
    EXPECT_EQ(process::find_program("tool", a.path().string()), std::nullopt);
    EXPECT_EQ(process::find_program("tool", std::string()), std::nullopt);
    EXPECT_TRUE(process::find_program("sh", std::getenv("PATH")).has_value());
}

}  // namespace
