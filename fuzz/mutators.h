#pragma once

// Structure-aware mutations. Byte mutations almost always break a CRC-32 or a size, so they
// rarely get past the ZIP layer or a PNG chunk walk. Half of the time these mutators repair the
// checksums after mutating: the PNG mutator recomputes every chunk CRC; the ZIP mutator opens the
// archive, changes one entry's content, name or presence, and writes a fresh archive, so that
// manifests and images inside packages get fuzzed as well.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "contract/images.h"
#include "contract/zip_archive.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace fuzz_checks {

// Byte mutation of `bytes` in place, allowed to grow it by half (at least 64 bytes).
inline void mutate_bytes(std::string& bytes) {
    const std::size_t size = bytes.size();
    bytes.resize(std::max(size + size / 2, size + 64));
    bytes.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(bytes.data()), size, bytes.size()));
}

// Recomputes the CRC-32 of every complete chunk after the signature.
inline void repair_png_checksums(std::string& png) {
    if (!std::string_view(png).starts_with(contract::images::PNG_SIGNATURE)) return;
    std::size_t at = contract::images::PNG_SIGNATURE.size();
    while (png.size() - at >= 12) {
        const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(png[i])}; };
        const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        if (length > png.size() - at - 12) return;
        const std::uint32_t crc = contract::zip_archive::crc32(std::string_view(png).substr(at + 4, 4 + length));
        for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

inline std::size_t mutate_png(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed) {
    size = LLVMFuzzerMutate(data, size, max_size);
    if (std::minstd_rand(seed)() % 2 == 0) {
        std::string png(reinterpret_cast<const char*>(data), size);
        repair_png_checksums(png);
        std::memcpy(data, png.data(), size);
    }
    return size;
}

inline std::size_t mutate_zip(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed) {
    std::minstd_rand random(seed);
    if (random() % 2 == 0) return LLVMFuzzerMutate(data, size, max_size);
    std::vector<contract::zip_archive::NewEntry> entries;
    try {
        const contract::zip_archive::Reader archive(std::string_view(reinterpret_cast<const char*>(data), size));
        for (const auto& entry : archive.entries()) entries.push_back({entry.name, archive.read(entry, max_size)});
    } catch (const std::exception&) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    if (entries.empty()) return LLVMFuzzerMutate(data, size, max_size);

    const std::size_t chosen = random() % entries.size();
    switch (random() % 8) {
    case 0: {
        std::string name = entries[chosen].name;
        mutate_bytes(name);
        if (!name.empty() && name.back() != '/') entries[chosen].name = name;
        break;
    }
    case 1:
        if (entries.size() > 1) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(chosen));
        break;
    case 2: entries.push_back(entries[chosen]); break;
    default:
        mutate_bytes(entries[chosen].data);
        if (entries[chosen].name.ends_with(".png")) repair_png_checksums(entries[chosen].data);
        break;
    }
    std::string out;
    try {
        out = contract::zip_archive::write_stored(entries, {});
    } catch (const std::exception&) {
        return LLVMFuzzerMutate(data, size, max_size);
    }
    if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

}  // namespace fuzz_checks
