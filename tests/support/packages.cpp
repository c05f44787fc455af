/*
 * Builds small package sources in memory: JSON manifests joined from literals, a PNG assembled
 * chunk by chunk and a fixed SVG; write_source puts a manifest and its icons on disk. Ids and icon
 * names go into the JSON unescaped, so callers pass text without quotes, backslashes or control
 * characters.
 */
#include "support/packages.h"

#include <fstream>

#include <zlib.h>

namespace test_support {

namespace {

// Most significant byte first, as PNG stores its integers: be32(1) gives 00 00 00 01.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
    // The CRC covers type and data but not the length, and the length counts the data alone. An
    // empty IEND therefore has length 0 and takes 12 bytes in all.
    const std::string body = type + data;
    const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

// The member brings its own trailing comma, so it must stand in front of another member; without
// an icon it vanishes and the JSON stays valid.
std::string icon_member(const std::string& icon) { return icon.empty() ? "" : R"("icon":")" + icon + R"(",)"; }

}  // namespace

std::string widget_manifest(const std::string& id, const std::string& icon) {
    return R"({"id":")" + id + R"(","name":"Demo","format":"tavolin-widget-package","license":"MIT",)" +
           icon_member(icon) + R"("version":"1.0.0","apiVersion":"0.1","widgets":[{"type":")" + id + R"(/clock",)" +
           icon_member(icon) +
           R"("label":"Uhr","render":{"kind":"text","valueKey":"text"},"defaults":{"text":"hi"},)"
           R"("propertyGroups":[{"label":"Inhalt","fields":[{"key":"text","type":"text","label":"Text"}]}]}]})";
}

std::string widget_manifest(int widgets, const std::vector<std::string>& icons) {
    // Index 0 is the package's image and i + 1 that of widget i. With two icons and three widgets,
    // the package gets icons[0], widget 0 gets icons[1], and widgets 1 and 2 get no icon member.
    const auto image = [&](std::size_t i) { return i < icons.size() ? icon_member("icons/" + icons[i]) : ""; };
    std::string list;
    for (int i = 0; i < widgets; ++i) {
        // The running number keeps the widget types distinct: demo.widgets/clock0,
        // demo.widgets/clock1 and so on.
        list += (i > 0 ? "," : "") + std::string(R"({"type":"demo.widgets/clock)") + std::to_string(i) + R"(",)" +
                image(static_cast<std::size_t>(i) + 1) +
                R"("label":"Uhr","render":{"kind":"text","valueKey":"text"},"defaults":{"text":"hi"},)"
                R"("propertyGroups":[{"label":"Inhalt","fields":[{"key":"text","type":"text","label":"Text"}]}]})";
    }
    return R"({"id":"demo.widgets","name":"Demo","format":"tavolin-widget-package","license":"MIT",)" + image(0) +
           R"("version":"1.0.0","apiVersion":"0.1","widgets":[)" + list + "]}";
}

std::string tool_manifest(const std::string& id, const std::string& icon) {
    return R"({"format":"tavolin-tool-package","apiVersion":"0.1","id":")" + id +
           R"(","name":"Demo Tools","version":"1.0.0","license":"MIT",)" + icon_member(icon) + R"("tools":[{"id":")" +
           id + R"(/background",)" + icon_member(icon) +
           R"("definitionVersion":"0.1","label":"Hintergrund","description":"Setzt die Hintergrundfarbe",)"
           R"("context":"page","capabilities":["project.read","project.write"],)"
           R"("action":{"kind":"set-page-background","defaultColor":"#224466"}}]})";
}

std::string tiny_png() {
    // Width, height, then bit depth 8, colour type 0 (greyscale) and three zero bytes, 13 bytes
    // together. The explicit length 5 is needed because the literal holds NUL bytes and would
    // otherwise end after \x08.
    const std::string ihdr = be32(1) + be32(1) + std::string("\x08\x00\x00\x00\x00", 5);
    // One grey pixel: filter byte 0 and value 0x80, deflated.
    const std::string raw("\x00\x80", 2);
    // compressBound gives only an upper limit for the buffer; compress then puts the real length
    // into size, and the resize below cuts off the unused rest, which would otherwise end up in
    // the IDAT chunk.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string idat(size, '\0');
    ::compress(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
               static_cast<uLong>(raw.size()));
    idat.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
           png_chunk("IEND", "");
}

std::string tiny_svg() {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><rect x="1" y="1" width="6" height="6" fill="#27c7b6"/></svg>)";
}

void write_source(const std::filesystem::path& dir, const std::string& manifest,
                  const std::vector<std::string>& icons) {
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next step. Binary mode keeps Windows from turning line feeds into CR LF.
    std::ofstream(dir / "manifest.json", std::ios::binary) << manifest;
    if (!icons.empty()) std::filesystem::create_directories(dir / "icons");
    // Each icon gets SVG content, whatever extension its name has.
    for (const auto& icon : icons) std::ofstream(dir / "icons" / icon, std::ios::binary) << tiny_svg();
}

}  // namespace test_support
