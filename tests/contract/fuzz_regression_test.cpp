// Replays the inputs that fuzzing found (tests/data/fuzz/<target>/) and the fuzz seeds through the
// fuzz targets' own checks, so a finding stays fixed in every build, sanitizers or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "../../fuzz/fuzz_checks.h"
#include "support/paths.h"

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    void (*check)(std::string_view);
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

const Target TARGETS[] = {
    {"fuzz_manifest_decode", fuzz_checks::manifest_decode},
    {"fuzz_sanitize_svg", fuzz_checks::sanitize_svg},
    {"fuzz_validate_png", fuzz_checks::validate_png},
    {"fuzz_read_package_zip", fuzz_checks::read_package_zip},
    {"fuzz_read_tool_package_zip", fuzz_checks::read_tool_package_zip},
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

class FuzzRegression : public testing::TestWithParam<Target> {};

TEST_P(FuzzRegression, KeptInputsAndSeedsEndInAnAllowedOutcome) {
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

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, testing::ValuesIn(TARGETS),
                         [](const testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
