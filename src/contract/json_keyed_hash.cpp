/*
 * Hashes a string to 64 bits under a random key, following the SipHash-1-3 scheme: one mixing
 * round per eight-byte word, three to finish. The key is drawn on the first call and shared by all
 * later ones, so equal strings hash alike within a run but not across runs; results must not be
 * stored.
 */
#include "contract/json_keyed_hash.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <random>

namespace contract::json::detail {

namespace {

// Needs b between 1 and 63; with 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct HashKey {
    std::uint64_t k0, k1;
};

HashKey hash_key() {
    try {
        std::random_device device;
        auto draw = [&] { return (static_cast<std::uint64_t>(device()) << 32) ^ device(); };
        return {draw(), draw()};
    } catch (const std::runtime_error&) {  // what std::random_device raises
        // No entropy source: the clock still keeps the key from being known in advance.
        const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return {now * 0x9E3779B97F4A7C15ULL, rotl(now, 29) ^ 0xD6E8FEB86659FD93ULL};
    }
}

}  // namespace

std::uint64_t keyed_hash(std::string_view s) {
    static const HashKey key = hash_key();
    std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL;
    std::uint64_t v1 = key.k1 ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ULL;
    std::uint64_t v3 = key.k1 ^ 0x7465646279746573ULL;
    auto round = [&] {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    };
    const std::size_t whole = s.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m;
        // Copying avoids an unaligned read, as the string may start at any address.
        std::memcpy(&m, s.data() + i, 8);
        v3 ^= m;
        round();
        v0 ^= m;
    }
    // The length's low byte sits on top and at most seven leftover bytes fill the rest: for 11
    // bytes, whole is 8 and the tail shifts are 0, 8 and 16. This separates strings differing only
    // in trailing zero bytes.
    std::uint64_t last = static_cast<std::uint64_t>(s.size()) << 56;
    for (std::size_t i = whole; i < s.size(); ++i) {
        last |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i])) << (8 * (i - whole));
    }
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace contract::json::detail
