/*
 * Runs the tool package checks on each fuzzer input and replaces libFuzzer's default mutation with
 * mutate_zip, which can change entries inside an archive and rewrite it.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/fuzz_checks.h"
#include "mutators.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_checks::read_tool_package_zip(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned seed) {
    return fuzz_checks::mutate_zip(data, size, max_size, seed);
}
