// A link put in place of the package between its tests and its read (ptrace, Linux only).
#include "packer/publishing/package.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include "packer/packing/core.h"
#include "support/outcome.h"
#include "support/packages.h"
#include "support/syscall_trace.h"
#include "support/temp_dir.h"

namespace {

using test_support::outcome;
using test_support::TempDir;
namespace pub = packer::publishing;
namespace fsys = std::filesystem;

std::string built() {
    TempDir source;
    test_support::write_source(source.path(), test_support::widget_manifest());
    return packer::packing::core::build_package(source.path(), packer::packing::core::WIDGET).body;
}

TEST(LoadPackage, ALinkSwappedInBeforeTheReadIsNotFollowed) {
    TempDir dir;
    const auto path = dir.write("demo.wg", built());
    // The link's target is a valid package too, so following the link would end in "loaded" and
    // not in some other error.
    const auto elsewhere = dir.write("elsewhere/demo.wg", built());
    bool swapped = false;
    const auto run = test_support::trace_child(
        [&] {
            // An empty outcome means that no exception was thrown; it is turned into a word so
            // that the report tells success from refusal.
            const std::string failure = outcome([&] { pub::load_package(path); });
            return failure.empty() ? std::string("loaded") : failure;
        },
        [&](const std::vector<test_support::Syscall>& calls) {
            const test_support::Syscall& call = calls.back();
            // Acts on the first open of the package only. Both call numbers are tested because a
            // library may use either, and the target's own path is left out since it ends in the
            // same name.
            if (!swapped && call.path.ends_with("demo.wg") && call.path.find("elsewhere") == std::string::npos &&
                (call.nr == SYS_openat || call.nr == SYS_open)) {
                // A symlink can't be created over an existing name, so the file has to go first.
                fsys::remove(path);
                fsys::create_symlink(elsewhere, path);
                swapped = true;
            }
            return test_support::Action{};
        });
    // Without this check, a trace that never matched could not be told from one that did.
    EXPECT_TRUE(swapped);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.report, pub::LOAD_REFUSED);
}

}  // namespace
