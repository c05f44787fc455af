#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace contract::json::detail {

// SipHash-1-3 under a key drawn once per process: member names in a package cannot be chosen to
// collide in the decoder's member index, which would make large objects quadratic again. Our own
// because the seeded hashes at hand cost more than the index saves: with Qt's qHash, or with an
// ordered std::map instead of a hash, decoding the largest manifest takes a tenth of the window's
// refresh longer.
std::uint64_t keyed_hash(std::string_view s);

struct KeyedHasher {
    std::size_t operator()(std::string_view s) const noexcept { return static_cast<std::size_t>(keyed_hash(s)); }
};

// A lookup table by member name, for names that a package chooses.
template <typename Value>
using MemberIndex = std::unordered_map<std::string_view, Value, KeyedHasher>;

}  // namespace contract::json::detail
