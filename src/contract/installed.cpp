#include "contract/installed.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "contract/errors.h"
#include "contract/listing_key.h"

namespace contract::installed {

namespace fs = std::filesystem;
using json::Json;

namespace {

constexpr std::string_view SUFFIX = ".json";

// A path in a message: UTF-8 on every system (string() is the ANSI code page on Windows).
std::string shown(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// The whole file: the store is the Studio's own, so no size bound applies. Only regular files are
// opened, so a pipe or device named *.json cannot block the listing.
std::string read_file(const fs::path& file) {
    if (!fs::is_regular_file(file)) throw errors::IoError("not a regular file: " + shown(file));
    std::ifstream in(file, std::ios::binary);
    if (!in) throw errors::IoError("cannot open " + shown(file));
    std::string bytes;
    std::array<char, 1 << 16> chunk;
    while (in) {
        in.read(chunk.data(), chunk.size());
        bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) throw errors::IoError("cannot read " + shown(file));
    return bytes;
}

// The manifest as read when its copy passes; nothing when any step fails.
std::optional<Json> accepted(const fs::path& file, std::string_view items, Validator validate) {
    try {
        json::Document document = json::Document::parse(read_file(file), json::NonFinite::accept);
        Json manifest = document.root().to_json();
        _drop_icon_data(document, items);
        validate(document.root());
        return manifest;
    } catch (const errors::UserError&) {
    } catch (const errors::ShapeError&) {
    } catch (const errors::IoError&) {
    } catch (const fs::filesystem_error&) {}
    return std::nullopt;
}

}  // namespace

std::vector<fs::path> _json_files(const fs::path& directory) {
    std::vector<std::pair<std::string, fs::path>> found;
    std::error_code error;
    fs::directory_iterator it(directory, error);
    // An entry the iteration cannot get past ends the collection; what was found is kept.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        try {
            std::string key = listing_key(path.filename());
            if (key.size() >= SUFFIX.size() && key.compare(key.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) == 0) {
                found.emplace_back(std::move(key), path);
            }
        } catch (const std::system_error&) {
            // A name that does not convert to UTF-8 cannot be ordered; it is skipped.
        }
    }
    // std::string compares bytes as unsigned char; the full name breaks ties of folded keys.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second.native() < b.second.native();
    });
    std::vector<fs::path> files;
    files.reserve(found.size());
    for (auto& entry : found) files.push_back(std::move(entry.second));
    return files;
}

void _drop_icon_data(json::Document& manifest, std::string_view items) {
    const json::Node root = manifest.root();
    if (!root.is_object()) throw errors::ShapeError("stored manifest is no object");
    const json::Node list = root.member(items);
    if (!list.is_array()) throw errors::ShapeError("stored manifest has no " + std::string(items) + " array");
    for (const json::Node element : list) {
        if (!element.is_object()) {
            throw errors::ShapeError("stored manifest has a non-object in " + std::string(items));
        }
        manifest.drop_member(element, "iconData");
    }
    manifest.drop_member(root, "iconData");
}

std::vector<Json> list_manifests(const fs::path& directory, std::string_view items, Validator validate) {
    std::vector<Json> manifests;
    for (const fs::path& file : _json_files(directory)) {
        if (auto manifest = accepted(file, items, validate)) manifests.push_back(std::move(*manifest));
    }
    return manifests;
}

}  // namespace contract::installed
