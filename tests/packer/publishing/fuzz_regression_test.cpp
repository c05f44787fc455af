// Replays the inputs that fuzzing the catalog pages and the request body found
// (tests/data/fuzz/<target>/) and those targets' seeds through the targets' own checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "../../../fuzz/publishing_checks.h"
#include "support/paths.h"

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    void (*check)(std::string_view);
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

const Target TARGETS[] = {
    {"fuzz_catalog_form", fuzz_checks::catalog_form},
    {"fuzz_multipart", fuzz_checks::multipart},
};

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> files;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class PublishingFuzzRegression : public testing::TestWithParam<Target> {};

TEST_P(PublishingFuzzRegression, KeptInputsAndSeedsEndInAnAllowedOutcome) {
    const Target& target = GetParam();
    const auto seeds = files_in(test_support::source_dir() / "fuzz" / "seeds" / target.name);
    ASSERT_FALSE(seeds.empty()) << "no seeds for " << target.name;
    auto inputs = files_in(test_support::test_data_dir() / "fuzz" / target.name);
    inputs.insert(inputs.end(), seeds.begin(), seeds.end());
    for (const fs::path& path : inputs) {
        SCOPED_TRACE(path.string());
        const std::string bytes = test_support::read_file(path);
        try {
            target.check(bytes);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "escaped: " << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, PublishingFuzzRegression, testing::ValuesIn(TARGETS),
                         [](const testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
