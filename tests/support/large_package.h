#pragma once

// A largest-allowed package source: a manifest near the manifest limit with 64 widgets and images
// that bring the archive near the archive limit.

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench_support {

inline std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

// A 256 x 256 RGB PNG of exactly `size` bytes (the chunk walk never inflates, so IDAT holds filler).
inline std::string png_of_size(std::size_t size) {
    const std::string head = std::string("\x89PNG\r\n\x1a\n", 8) +
                             png_chunk("IHDR", be32(256) + be32(256) + std::string("\x08\x02\x00\x00\x00", 5));
    const std::string tail = png_chunk("IEND", "");
    std::string data(size - head.size() - tail.size() - 12, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
    return head + png_chunk("IDAT", data) + tail;
}

// An SVG of about `size` bytes made of many small paths.
inline std::string svg_of_size(std::size_t size) {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256"><title>Gross</title>)";
    const std::string end = "</svg>";
    for (int i = 0; svg.size() + 120 + end.size() < size; ++i) {
        svg += "\n  <path d=\"M" + std::to_string(i % 256) + " 10 L" + std::to_string((i * 7) % 256) +
               " 200 C 10,20 30,40 50,60 Z\" fill=\"#27c7b6\" stroke-width=\"2\" />";
    }
    return svg + "\n" + end;
}

// A widget manifest of `widgets` widgets and about `target` bytes; widget i names icons[i] if given.
inline std::string large_manifest(std::size_t target, int widgets = 64, const std::vector<std::string>& icons = {}) {
    // One field with its default costs about 100 bytes.
    const int fields = static_cast<int>(target / (static_cast<std::size_t>(widgets) * 100));
    std::string m = R"({"id":"bench.large","name":"Grosses Paket","format":"tavolin-widget-package",)"
                    R"("license":"MIT","version":"1.0.0","apiVersion":"0.2","widgets":[)";
    for (int w = 0; w < widgets; ++w) {
        if (w > 0) m += ",";
        m += R"({"type":"bench.large/w)" + std::to_string(w) + R"(","label":"Widget )" + std::to_string(w) + "\",";
        if (static_cast<std::size_t>(w) < icons.size()) m += R"("icon":")" + icons[w] + "\",";
        m += R"("render":{"kind":"chart","valueKey":"f0"},"defaults":{)";
        for (int f = 0; f < fields; ++f) {
            m += (f ? "," : "") + std::string("\"f") + std::to_string(f) + "\":" + std::to_string(f % 50);
        }
        m += R"(},"propertyGroups":[)";
        for (int f = 0; f < fields; ++f) {
            if (f % 30 == 0)
                m += std::string(f ? "]}," : "") + R"({"label":"Gruppe )" + std::to_string(f / 30) + R"(","fields":[)";
            else m += ",";
            m += R"({"key":"f)" + std::to_string(f) + R"(","type":"range","label":"Eigenschaft )" + std::to_string(f) +
                 R"(","min":0,"max":100,"step":1})";
        }
        m += "]}]}";
    }
    m += "]}";
    return m;
}

// Writes the largest-allowed source folder: a manifest near 500000 bytes and images of ~1.45 MB.
inline void write_large_source(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "icons");
    std::vector<std::string> icons;
    for (int i = 0; i < 30; ++i) {
        const bool svg = i % 3 == 0;
        const std::string name = "icons/i" + std::to_string(i) + (svg ? ".svg" : ".png");
        std::ofstream(dir / name, std::ios::binary) << (svg ? svg_of_size(45000) : png_of_size(49000));
        icons.push_back(name);
    }
    std::string manifest = large_manifest(495000, 64, icons);
    if (manifest.size() < 499000) manifest += std::string(499000 - manifest.size(), ' ');
    std::ofstream(dir / "manifest.json", std::ios::binary) << manifest;
}

}  // namespace bench_support
