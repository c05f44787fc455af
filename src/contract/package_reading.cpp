#include "contract/package_reading.h"

#include "contract/widget_packages.h"

namespace package_reading {

using widget_packages::MAX_MANIFEST_BYTES;

void check_entry_names(const zip_archive::Reader& archive, bool documents, const char* sentence) {
    const auto& entries = archive.entries();
    std::set<std::string_view> seen;
    int manifests = 0;
    bool ok = !entries.empty();
    for (const auto& entry : entries) {
        const std::string& name = entry.name;
        if (!seen.insert(name).second) ok = false;
        if (name == "manifest.json") {
            ++manifests;
        } else if (!(documents && (name == "README.md" || name == "LICENSE.txt")) &&
                   !widget_packages::ICON_PATH.matches(name)) {
            ok = false;
        }
    }
    if (!ok || manifests != 1) throw errors::UserError(sentence);
}

Json read_manifest(const zip_archive::Reader& archive, const char* too_large) {
    const zip_archive::Entry& entry = *archive.find("manifest.json");
    if (entry.uncompressed_size > MAX_MANIFEST_BYTES) throw errors::UserError(too_large);
    const std::string bytes = archive.read(entry, MAX_MANIFEST_BYTES + 1);
    if (bytes.size() > MAX_MANIFEST_BYTES) throw errors::UserError(too_large);
    return json::decode_manifest(bytes);
}

std::set<std::string> icon_names(const Json& manifest, const char* items) {
    std::set<std::string> names;
    for (const auto& item : manifest.at(items)) {
        if (item.contains("icon")) names.insert(item.at("icon").get<std::string>());
    }
    if (manifest.contains("icon")) names.insert(manifest.at("icon").get<std::string>());
    return names;
}

void check_entry_set(const zip_archive::Reader& archive, const std::set<std::string>& icons,
                     const std::set<std::string>& extra, const char* sentence) {
    std::set<std::string> expected = icons;
    expected.insert(extra.begin(), extra.end());
    expected.insert("manifest.json");
    std::set<std::string> actual;
    for (const auto& entry : archive.entries()) actual.insert(entry.name);
    if (actual != expected) throw errors::UserError(sentence);
}

void add_icon_data(Json& manifest, const char* items, const std::map<std::string, std::string>& uris) {
    if (manifest.contains("icon")) manifest["iconData"] = uris.at(manifest.at("icon").get<std::string>());
    for (auto& item : manifest.at(items)) {
        if (item.contains("icon")) item["iconData"] = uris.at(item.at("icon").get<std::string>());
    }
}

}  // namespace package_reading
