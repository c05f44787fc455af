#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "contract/errors.h"
#include "contract/images.h"
#include "contract/json.h"
#include "contract/zip_archive.h"

// The steps that the widget and the tool package readers share.
namespace contract::package_reading {

using json::Json;

// Runs `steps`; a damaged archive, an unreadable entry, a manifest that is not UTF-8 JSON or an
// image nested too deeply becomes one errors::UserError with `invalid`, keeping the cause. Every
// other failure passes unchanged.
template <typename Steps>
Json guarded(const char* invalid, Steps&& steps) {
    try {
        return steps();
    } catch (const zip_archive::ArchiveError&) {
        std::throw_with_nested(errors::UserError(invalid));
    } catch (const json::DecodeError&) {
        std::throw_with_nested(errors::UserError(invalid));
    } catch (const images::NestingError&) {
        std::throw_with_nested(errors::UserError(invalid));
    }
}

// At least one entry, "manifest.json" exactly once, no name twice, and every other name an image
// path or, when `documents` is set, README.md or LICENSE.txt.
void check_entry_names(const zip_archive::Reader& archive, bool documents, const char* sentence);

// The manifest entry, bounded by its declared size and by the bytes read, then decoded.
json::Document read_manifest(const zip_archive::Reader& archive, const char* too_large);

// The `icon` of the package and of every element of `items` that has one.
std::set<std::string> icon_names(json::Node manifest, const char* items);

// The manifest entry read, decoded and passed through `validate`, as a Json tree, with the icon
// names of the package and of its `items`. The decoded form is let go before the caller reads the
// images.
struct Manifest {
    Json tree;
    std::set<std::string> icons;
};
Manifest read_valid_manifest(const zip_archive::Reader& archive, const char* too_large, void (*validate)(json::Node),
                             const char* items);

// The entry names must be exactly manifest.json, the icon names and `extra`.
void check_entry_set(const zip_archive::Reader& archive, const std::set<std::string>& icons,
                     const std::set<std::string>& extra, const char* sentence);

// iconData appended to the package object, then to every element of `items` with `icon`.
void add_icon_data(Json& manifest, const char* items, std::map<std::string, std::string> uris);

}  // namespace contract::package_reading
