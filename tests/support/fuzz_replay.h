#pragma once

// Replays the inputs that fuzzing found (tests/data/fuzz/<target>/) and a target's seeds
// (fuzz/seeds/<target>/) through the target's own check, so a finding stays fixed in every build,
// sanitizers or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/paths.h"

namespace test_support {

struct FuzzTarget {
    const char* name;
    void (*check)(std::string_view);
};

inline void PrintTo(const FuzzTarget& target, std::ostream* out) { *out << target.name; }

// The test name of a parameter: the target's name.
inline std::string fuzz_target_name(const testing::TestParamInfo<FuzzTarget>& info) { return info.param.name; }

inline std::vector<std::filesystem::path> regular_files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(dir)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every kept input and every seed ends in an outcome the check allows; a target without seeds fails.
inline void replay_fuzz_inputs(const FuzzTarget& target) {
    const auto seeds = regular_files_in(source_dir() / "fuzz" / "seeds" / target.name);
    ASSERT_FALSE(seeds.empty()) << "no seeds for " << target.name;
    auto inputs = regular_files_in(test_data_dir() / "fuzz" / target.name);
    inputs.insert(inputs.end(), seeds.begin(), seeds.end());
    for (const std::filesystem::path& path : inputs) {
        SCOPED_TRACE(path.string());
        const std::string bytes = read_file(path);
        try {
            target.check(bytes);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "escaped: " << e.what();
        }
    }
}

}  // namespace test_support
