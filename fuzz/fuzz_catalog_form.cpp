/*
 * Hands each fuzzer input, as a view of its raw bytes, to the catalog form checks.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/publishing_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_checks::catalog_form(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
