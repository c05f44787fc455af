#pragma once

// Structured values read from a fuzzer's bytes. It reads exactly as libFuzzer's
// FuzzedDataProvider does (integers from the end, strings from the front with "\\" as an escaped
// backslash and "\" before any other byte ending the string), so inputs kept for the regression
// tests mean the same cases; it is our own so that no build needs clang's headers.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace fuzz_checks {

class FuzzInput {
public:
    explicit FuzzInput(std::string_view bytes) : bytes_(bytes) {}

    // A value in [min, max], from as few bytes at the end as the range needs.
    template <typename T>
    T integral_in_range(T min, T max) {
        static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(std::uint64_t));
        if (min > max) std::abort();
        const std::uint64_t range = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
        std::uint64_t result = 0;
        for (std::size_t bits = 0; bits < sizeof(T) * CHAR_BIT && (range >> bits) > 0 && !bytes_.empty();
             bits += CHAR_BIT) {
            result = (result << CHAR_BIT) | static_cast<unsigned char>(bytes_.back());
            bytes_.remove_suffix(1);
        }
        if (range != std::numeric_limits<std::uint64_t>::max()) result %= range + 1;
        return static_cast<T>(static_cast<std::uint64_t>(min) + result);
    }

    // Up to max_length bytes from the front.
    std::string random_length_string(std::size_t max_length) {
        std::string out;
        for (std::size_t i = 0; i < max_length && !bytes_.empty(); ++i) {
            char next = take();
            if (next == '\\' && !bytes_.empty()) {
                next = take();
                if (next != '\\') break;
            }
            out += next;
        }
        return out;
    }

    std::string remaining() {
        std::string out(bytes_);
        bytes_ = {};
        return out;
    }

private:
    char take() {
        const char c = bytes_.front();
        bytes_.remove_prefix(1);
        return c;
    }

    std::string_view bytes_;
};

}  // namespace fuzz_checks
