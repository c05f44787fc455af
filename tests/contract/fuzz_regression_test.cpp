// The contract's fuzz targets: their kept inputs and seeds replayed through the targets' own checks.
#include <gtest/gtest.h>

#include "support/fuzz_checks.h"
#include "support/fuzz_replay.h"

namespace {

using test_support::FuzzTarget;

const FuzzTarget TARGETS[] = {
    {"fuzz_manifest_decode", fuzz_checks::manifest_decode},
    {"fuzz_sanitize_svg", fuzz_checks::sanitize_svg},
    {"fuzz_validate_png", fuzz_checks::validate_png},
    {"fuzz_read_package_zip", fuzz_checks::read_package_zip},
    {"fuzz_read_tool_package_zip", fuzz_checks::read_tool_package_zip},
};

class FuzzRegression : public testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzRegression, KeptInputsAndSeedsEndInAnAllowedOutcome) { test_support::replay_fuzz_inputs(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, testing::ValuesIn(TARGETS), test_support::fuzz_target_name);

}  // namespace
