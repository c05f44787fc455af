// The catalog page and request body fuzz targets: their kept inputs and seeds replayed through the
// targets' own checks.
#include <gtest/gtest.h>

#include "support/publishing_checks.h"
#include "support/fuzz_replay.h"

namespace {

using test_support::FuzzTarget;

const FuzzTarget TARGETS[] = {
    {"fuzz_catalog_form", fuzz_checks::catalog_form},
    {"fuzz_multipart", fuzz_checks::multipart},
};

class PublishingFuzzRegression : public testing::TestWithParam<FuzzTarget> {};

TEST_P(PublishingFuzzRegression, KeptInputsAndSeedsEndInAnAllowedOutcome) {
    test_support::replay_fuzz_inputs(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Targets, PublishingFuzzRegression, testing::ValuesIn(TARGETS), test_support::fuzz_target_name);

}  // namespace
