#include "contract/package_reading.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "contract/packages.h"

namespace contract::package_reading {

using packages::MAX_MANIFEST_BYTES;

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
                   !packages::ICON_PATH.matches(name)) {
            ok = false;
        }
    }
    if (!ok || manifests != 1) throw errors::UserError(sentence);
}

json::Document read_manifest(const zip_archive::Reader& archive, const char* too_large) {
    const zip_archive::Entry& entry = *archive.find("manifest.json");
    if (entry.uncompressed_size > MAX_MANIFEST_BYTES) throw errors::UserError(too_large);
    // A stored manifest is decoded in place; the declared size bounds it already.
    if (const auto stored = archive.stored_data(entry)) return json::Document::parse(*stored);
    const std::string bytes = archive.read(entry, MAX_MANIFEST_BYTES + 1);
    if (bytes.size() > MAX_MANIFEST_BYTES) throw errors::UserError(too_large);
    return json::Document::parse(bytes);
}

std::set<std::string> icon_names(json::Node manifest, const char* items) {
    std::set<std::string> names;
    for (const json::Node item : manifest.at(items)) {
        if (const json::Node icon = item.member("icon")) names.emplace(icon.text());
    }
    if (const json::Node icon = manifest.member("icon")) names.emplace(icon.text());
    return names;
}

Manifest read_valid_manifest(const zip_archive::Reader& archive, const char* too_large, void (*validate)(json::Node),
                             const char* items) {
    const json::Document document = read_manifest(archive, too_large);
    validate(document.root());
    return {document.root().to_json(), icon_names(document.root(), items)};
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

namespace {

// Json objects keep member names const, so adding a member to a full object would copy every
// value it holds, whole subtrees included; the members are moved into a larger one first.
void add_member(Json& object, const char* name, std::string value) {
    auto& members = object.get_ref<Json::object_t&>();
    if (members.size() == members.capacity()) {
        Json::object_t larger;
        larger.reserve(members.size() + 1);
        for (auto& [key, member] : members) larger.emplace_back(key, std::move(member));
        members.swap(larger);
    }
    object[name] = std::move(value);
}

}  // namespace

void add_icon_data(Json& manifest, const char* items, std::map<std::string, std::string> uris) {
    // The objects that get a URI, in the order they get it: the package, then each item.
    std::vector<std::pair<Json*, std::string*>> targets;
    if (manifest.contains("icon")) targets.emplace_back(&manifest, &uris.at(manifest.at("icon").get<std::string>()));
    for (auto& item : manifest.at(items)) {
        if (item.contains("icon")) targets.emplace_back(&item, &uris.at(item.at("icon").get<std::string>()));
    }
    // A URI is moved to the last object that uses it and copied for the others.
    for (auto it = targets.begin(); it != targets.end(); ++it) {
        const bool used_later =
            std::any_of(std::next(it), targets.end(), [&](const auto& target) { return target.second == it->second; });
        add_member(*it->first, "iconData", used_later ? *it->second : std::move(*it->second));
    }
}

}  // namespace contract::package_reading
